// 共起語: the words near the hits of the window's search, within a span of
// words left and right on the same line, with their association measures
// (words/collocates.h). The table sorts by any column; the spans ask for a
// new count, the floor of span_freq only filters the rows. Choosing a row
// tells which hit lines have that word near them, so that the concordance
// shows those alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/words_panel.h"
#include "words/collocates.h"

class QSpinBox;

namespace tamsel {

class TCollocatesModel : public TWordsTableModel<TCollocateRow> {
  Q_OBJECT

 public:
  enum TColumn { WordColumn, SpanFreqColumn, TotalFreqColumn, MIColumn, TScoreColumn, LLColumn,
                 LogDiceColumn, ColumnCount };
  explicit TCollocatesModel(QObject* Parent = nullptr);

  QVariant data(const QModelIndex& Index, int Role) const override;

 protected:
  // Ties keep the higher span_freq first, then the word.
  bool Less(const TCollocateRow& A, const TCollocateRow& B, int Column, bool Up) const override;
};

class TCollocatesPanel : public TWordsPanel {
  Q_OBJECT

 public:
  explicit TCollocatesPanel(QWidget* Parent = nullptr);

  TCollocatesModel* Model() const { return FModel; }
  QSpinBox* SpanLeft() const { return FLeft; }
  QSpinBox* SpanRight() const { return FRight; }
  QSpinBox* MinFreq() const { return FMinFreq; }

  // Counts the collocates of Result's hits (a search that has ended).
  void Count(std::shared_ptr<const TSearchResult> Result);
  // Forgets the table (a new search or file).
  void Clear();
  const std::shared_ptr<const TSearchResult>& Result() const { return FResult; }
  std::string Csv() const override;

 signals:
  // A row was chosen: the hit lines with Word (code page 932) near them;
  // an empty Word: all hits again.
  void Chosen(const std::string& Word, const std::vector<int64_t>& Lines);

 private:
  void ShowTable();

  TCollocatesModel* FModel;
  QSpinBox* FLeft;
  QSpinBox* FRight;
  QSpinBox* FMinFreq;
  QPushButton* FAll;
  std::shared_ptr<const TSearchResult> FResult;
  std::shared_ptr<const TCollocatesAnswer> FAnswer;
};

}  // namespace tamsel
