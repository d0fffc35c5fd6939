// The 辞書 menu's actions and the synonym editor. The switches and the
// dictionary live here alone; a search copies them when it starts, so an
// edit made during a search changes the next one, never the running one.

#include "app/dictionary_menu.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QSignalBlocker>

#include "app/synonym_dialog.h"

namespace tamsel {

QString TDictionaryMenu::Caption(bool Fuzzy, bool Synonyms, bool Lemma) {
  // A word searched by its dictionary form takes no character dictionary.
  if (Lemma) return QStringLiteral("辞書: 語彙素");
  return Fuzzy && Synonyms ? QStringLiteral("辞書: あいまい+同義語")
         : Fuzzy           ? QStringLiteral("辞書: あいまい")
         : Synonyms        ? QStringLiteral("辞書: 同義語")
                           : QStringLiteral("辞書");
}

TDictionaryMenu::TDictionaryMenu(QWidget* Parent) : QToolButton(Parent) {
  setObjectName(QStringLiteral("DictionaryButton"));
  setPopupMode(QToolButton::InstantPopup);
  setFocusPolicy(Qt::NoFocus);
  setToolTip(QStringLiteral("あいまい検索、同義語辞書、語彙素で検索"));
  auto* menu = new QMenu(this);
  menu->setToolTipsVisible(true);
  FFuzzy = menu->addAction(QStringLiteral("あいまい検索"));
  FFuzzy->setObjectName(QStringLiteral("FuzzyAction"));
  FFuzzy->setToolTip(QStringLiteral("全角と半角、ひらがなとカタカナ、濁点の違いを問わずに探します"));
  FFuzzy->setCheckable(true);
  FSynonym = menu->addAction(QStringLiteral("同義語辞書"));
  FSynonym->setObjectName(QStringLiteral("SynonymAction"));
  FSynonym->setCheckable(true);
  menu->addSeparator();
  FEdit = menu->addAction(QStringLiteral("同義語辞書を編集..."));
  menu->addSeparator();
  FLemma = menu->addAction(QStringLiteral("語彙素で検索"));
  FLemma->setObjectName(QStringLiteral("LemmaAction"));
  FLemma->setToolTip(
      QStringLiteral("検索単語を語の辞書形として、活用したすべての形を探します (見る: 見た, 見て, 見ない...)"));
  FLemma->setCheckable(true);
  setMenu(menu);
  auto changed = [this] {
    setText(Caption(Fuzzy(), Synonyms(), Lemma()));
    resize(sizeHint());
    emit Changed();
  };
  connect(FFuzzy, &QAction::toggled, this, changed);
  connect(FSynonym, &QAction::toggled, this, changed);
  connect(FLemma, &QAction::toggled, this, changed);
  connect(FEdit, &QAction::triggered, this, &TDictionaryMenu::EditSynonyms);
  setText(Caption(false, false));
  resize(sizeHint());
}

bool TDictionaryMenu::Fuzzy() const {
  return FFuzzy->isChecked();
}

bool TDictionaryMenu::Synonyms() const {
  return FSynonym->isChecked();
}

bool TDictionaryMenu::Lemma() const {
  return FLemma->isChecked();
}

void TDictionaryMenu::SetDictionary(REDictionary_t Dictionary) {
  FDictionary = std::make_shared<const REDictionary_t>(std::move(Dictionary));
  // A dictionary is of use only switched on.
  if (!FDictionary->empty() && !FSynonym->isChecked()) {
    FSynonym->setChecked(true);  // tells of the change
  } else {
    emit Changed();
  }
}

void TDictionaryMenu::EditSynonyms() {
  TSynonymDialog dialog(
      *FDictionary,
      [](QWidget* parent, bool save) {
        const QString filter = QStringLiteral("同義語辞書 (*.txt *.csv);;すべてのファイル (*)");
        return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("同義語辞書を保存"),
                                                   QString(), filter)
                    : QFileDialog::getOpenFileName(parent, QStringLiteral("同義語辞書を読みこむ"),
                                                   QString(), filter);
      },
      window());
  if (dialog.exec() != QDialog::Accepted) return;
  SetDictionary(dialog.Dictionary());
}

}  // namespace tamsel
