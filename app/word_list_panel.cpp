/*
 * Lists a file's words by dictionary form and part of speech with their frequency and number of
 * lines, in a sortable table. The panel starts the counting through Run: the work runs with copies
 * of its arguments and shared results, and the finishing callback fills the model and writes the
 * status line. Texts are kept in CP932 and converted only for display.
 */
#include "app/word_list_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <algorithm>
#include <memory>
#include <tuple>

#include "platform/cp932.h"

namespace tamsel {

namespace {

QString FromCp932(const std::string& Text) {
  return QString::fromStdString(Cp932ToUtf8(Text, true));
}

}  // namespace

TWordListModel::TWordListModel(QObject* Parent)
    : TWordsTableModel({"語 (辞書形)", "品詞", "頻度", "行数"}, FreqColumn, Parent) {}

QVariant TWordListModel::data(const QModelIndex& Index, int Role) const {
  const TWordRow* row = RowAt(Index);
  if (!row) return {};
  // Every column from FreqColumn on holds a number and is right-aligned.
  if (Role == Qt::TextAlignmentRole && Index.column() >= FreqColumn) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (Role != Qt::DisplayRole) return {};
  switch (Index.column()) {
    case WordColumn: return FromCp932(row->Lemma);
    case PosColumn: return FromCp932(row->Pos);
    case FreqColumn: return QLocale().toString(static_cast<qlonglong>(row->Freq));
    // The lines column, and any column not named above, shows the number of lines.
    default: return QLocale().toString(static_cast<qlonglong>(row->Lines));
  }
}

bool TWordListModel::Less(const TWordRow& a, const TWordRow& b, int Column, bool up) const {
  if (Column == WordColumn || Column == PosColumn) {
    const auto x = Column == WordColumn ? std::tie(a.Lemma, a.Pos) : std::tie(a.Pos, a.Lemma);
    const auto y = Column == WordColumn ? std::tie(b.Lemma, b.Pos) : std::tie(b.Pos, b.Lemma);
    return up ? x < y : y < x;
  }
  auto key = [Column](const TWordRow& r) {
    return Column == LinesColumn ? std::make_tuple(r.Lines, r.Freq) : std::make_tuple(r.Freq, r.Lines);
  };
  const auto x = key(a), y = key(b);
  if (x != y) return up ? x < y : y < x;
  return std::tie(a.Lemma, a.Pos) < std::tie(b.Lemma, b.Pos);
}

TWordListPanel::TWordListPanel(QWidget* Parent) : TWordsPanel(Parent), FModel(new TWordListModel(this)) {
  setObjectName(QStringLiteral("WordListPanel"));
  Table()->setModel(FModel);
  Table()->horizontalHeader()->setSortIndicator(TWordListModel::FreqColumn, Qt::DescendingOrder);
  Table()->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Status()->setText(QStringLiteral("ファイルを読みこむと数えます"));
}

void TWordListPanel::Clear() {
  Drop();
  FPath.clear();
  FModel->SetRows({});
  Status()->setText(QStringLiteral("ファイルを読みこむと数えます"));
}

void TWordListPanel::Count(const std::string& Path, TTextEncoding_t Encoding, TReadingMode_t Mode,
                           const QString& Name) {
  FPath = Path;
  FMode = Mode;
  FModel->SetRows({});
  // words and cache are shared so the worker can fill them and the finishing callback can read
  // them after this call has returned.
  auto words = std::make_shared<TFileWords>();
  auto cache = std::make_shared<TCacheReport>();
  Run(
      QStringLiteral("%1 の語を解析しています...").arg(Name),
      [Path, Encoding, Mode, words, cache](TWorkControl& Control) {
        *words = FindFileWords(Path, Encoding, Mode, WordsModel(), Control, cache.get());
      },
      [this, words, cache, Name] {
        FModel->SetRows(WordRows(*words));
        // The first number is words->Words, every word counted; the second is the row count, the
        // distinct forms.
        QString state = QStringLiteral("%1: %2 語 (異なり %3)")
                            .arg(Name, QLocale().toString(static_cast<qlonglong>(words->Words)),
                                 QLocale().toString(FModel->rowCount()));
        // The cache report can add two notes: the file was counted again because it had changed,
        // or the word index could not be saved.
        if (cache->Stale) state += QStringLiteral(" (ファイルが変わったため数え直しました)");
        if (!cache->Warning.empty()) {
          state += QStringLiteral(" (語の索引を保存できませんでした: %1)").arg(QString::fromStdString(cache->Warning));
        }
        Status()->setText(state);
      },
      [this] { FPath.clear(); });  // counted again when asked
}

std::string TWordListPanel::Csv() const {
  return WordListCsv(FModel->Rows());
}

}  // namespace tamsel
