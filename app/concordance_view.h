// The concordance (KWIC) panel: one row per reported line, in file order or
// sorted by its context, the line number, the text left of the first match,
// the match, and the text right of it with every further match marked, the
// matches aligned in one column as KWIC tools show them.
//
// The model keeps no line text: the hits are the window's search result
// (app/search_result.h), whose lines and match spans are read from the file
// when a row is drawn and kept in a small cache, so a million hits cost
// their numbers and a screenful of lines.
#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kwic.h"
#include "app/plot_reduction.h"
#include "app/search_result.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;

namespace tamsel {

class TConcordanceModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { LineColumn, LeftColumn, MatchColumn, RightColumn, ColumnCount };
  // The further matches in the right context: a list of start, length pairs
  // of the displayed text.
  static constexpr int MarksRole = Qt::UserRole + 1;

  explicit TConcordanceModel(QObject* Parent = nullptr);
  ~TConcordanceModel() override;

  // The result whose hits are the rows: all rows anew, in file order.
  void SetResult(std::shared_ptr<const TSearchResult> Result);
  const std::shared_ptr<const TSearchResult>& Result() const { return FResult; }
  // The result has more hits (a search under way).
  void HitsChanged();
  // The order of the rows; sorting by context reads every hit's line once.
  void SetOrder(TConcordanceOrder Order);
  TConcordanceOrder Order() const { return FOrder; }
  // Only the hits on lines within Range (none: all).
  void SetRange(std::optional<TXRange> Range);
  // Only the hits on these lines (ascending; none: all), named by Caption
  // (a collocate the rows hold).
  void SetLineFilter(std::optional<std::vector<int64_t>> Lines, const QString& Caption = QString());
  const QString& FilterCaption() const { return FFilterCaption; }

  // Row <-> index of the hit in the result.
  size_t HitOfRow(int Row) const;
  int RowOfHit(size_t Hit) const;  // -1 when filtered out
  int64_t LineOfRow(int Row) const;

  // The line of a row and its first match, as text: for a tooltip, a copy.
  QString LineText(int64_t LineNo) const;
  // Rows as text, tab-separated: line number, left, match, right.
  QString RowsAsText(const std::vector<int>& Rows) const;
  // Writes the rows as CSV in the order shown (UTF-8, a header row): line
  // number, first match, the whole line. EInOutError on a write error.
  void WriteCsv(const QString& Path) const;

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

 private:
  struct TRowText {
    QString Left, Match, Right, Line;
    QString Stored;  // the line as stored, where it reads otherwise
    QList<int> Marks;  // start, length pairs in Right
  };
  const TRowText* Text(int64_t LineNo) const;
  // Rebuilds the rows from the hits, the order, the range and the filter.
  void Rebuild();
  // The rows are listed in FRows (sorted or filtered), not a run of hits.
  bool Listed() const { return FOrder != TConcordanceOrder::LineNo || FFilter.has_value(); }

  const std::vector<int64_t>& Hits() const;

  std::shared_ptr<const TSearchResult> FResult;
  TConcordanceOrder FOrder = TConcordanceOrder::LineNo;
  std::optional<TXRange> FRange;
  std::optional<std::vector<int64_t>> FFilter;
  QString FFilterCaption;
  std::vector<size_t> FSorted;  // hit indexes in FOrder (empty in file order)
  std::vector<size_t> FRows;    // sorted and within the range
  size_t FFirst = 0, FCount = 0;  // in file order: hits [FFirst, FFirst + FCount)
  size_t FHitsSeen = 0;  // how many hits the rows were last made from
  mutable QCache<qint64, TRowText> FCache{4096};
};

// The panel: a line of controls over the table.
class TConcordancePanel : public QWidget {
  Q_OBJECT

 public:
  explicit TConcordancePanel(QWidget* Parent = nullptr);

  TConcordanceModel* Model() const { return FModel; }
  QTableView* Table() const { return FTable; }
  // Follows the chart's visible range when the user asks for it.
  void SetVisibleRange(TXRange Range);
  // Selects and shows the row of a hit.
  void ShowHit(size_t Hit);
  // The hit rows selected, in row order.
  std::vector<int> SelectedRows() const;
  // Copies the selected rows as text.
  void CopySelection() const;
  // Updates the count shown.
  void UpdateCount();

 signals:
  void SelectionChanged();
  void ExportCsvRequested();

 private:
  TConcordanceModel* FModel;
  QTableView* FTable;
  QComboBox* FOrderBox;
  QCheckBox* FFollowRange;
  QLabel* FCount;
  TXRange FVisible;
};

}  // namespace tamsel
