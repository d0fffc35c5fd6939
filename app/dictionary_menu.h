// The dictionaries (辞書): a menu button over the chart with the switches
// あいまい検索 and 同義語辞書 and the synonym dictionary's editor. It is the one
// place the switches and the dictionary are kept; a search takes a snapshot
// of them when it starts.
#pragma once

#include <QToolButton>
#include <memory>

#include "regex/front/preprocessor.h"

class QAction;

namespace tamsel {

class TDictionaryMenu : public QToolButton {
  Q_OBJECT

 public:
  explicit TDictionaryMenu(QWidget* Parent = nullptr);

  QAction* FuzzyAction() const { return FFuzzy; }
  QAction* SynonymAction() const { return FSynonym; }
  QAction* EditAction() const { return FEdit; }
  bool Fuzzy() const;
  bool Synonyms() const;
  // The synonym dictionary as it is now; a later edit makes a new one.
  std::shared_ptr<const REDictionary_t> Dictionary() const { return FDictionary; }
  // Replaces the dictionary; one that is not empty switches 同義語辞書 on.
  void SetDictionary(REDictionary_t Dictionary);
  // Runs the synonym dictionary dialog; the dictionary changes on OK.
  void EditSynonyms();

  // The caption for the switches: 辞書, 辞書: あいまい, ...
  static QString Caption(bool Fuzzy, bool Synonyms);

 signals:
  // A switch or the dictionary changed: the same pattern means something else.
  void Changed();

 private:
  QAction* FFuzzy;
  QAction* FSynonym;
  QAction* FEdit;
  std::shared_ptr<const REDictionary_t> FDictionary = std::make_shared<REDictionary_t>();
};

}  // namespace tamsel
