// The panels of words beside the concordance (共起語, 語彙表) share this
// frame: a line of controls with the state of their work, its progress and
// 中止, a CSV export, and a sortable table. Their work runs on a
// TWordsRunner; an error comes out as Failed, for the window to show.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/words_runner.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace tamsel {

// A panel's table: rows held by value under fixed headers, kept sorted by
// the column last asked for (a new set of rows keeps that order). A table
// says how two rows compare for a column (Less) and what a cell shows.
template <class TRow>
class TWordsTableModel : public QAbstractTableModel {
 public:
  TWordsTableModel(std::initializer_list<const char*> Headers, int Column, QObject* Parent)
      : QAbstractTableModel(Parent), FHeaders(Headers), FColumn(Column) {}

  void SetRows(std::vector<TRow> Rows) {
    beginResetModel();
    FRows = std::move(Rows);
    endResetModel();
    sort(FColumn, FOrder);
  }
  const std::vector<TRow>& Rows() const { return FRows; }

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override {
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
  }
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override {
    return Parent.isValid() ? 0 : static_cast<int>(FHeaders.size());
  }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    return Section >= 0 && Section < columnCount() ? QString::fromUtf8(FHeaders[Section])
                                                   : QVariant();
  }
  void sort(int Column, Qt::SortOrder Order) override {
    FColumn = Column;
    FOrder = Order;
    emit layoutAboutToBeChanged();
    const bool up = Order == Qt::AscendingOrder;
    std::stable_sort(FRows.begin(), FRows.end(),
                     [&](const TRow& A, const TRow& B) { return Less(A, B, Column, up); });
    emit layoutChanged();
  }

 protected:
  // Whether A goes before B in Column, ascending (Up) or not.
  virtual bool Less(const TRow& A, const TRow& B, int Column, bool Up) const = 0;
  // The row of a cell, or null outside the table.
  const TRow* RowAt(const QModelIndex& Index) const {
    if (!Index.isValid() || Index.row() >= rowCount()) return nullptr;
    return &FRows[static_cast<size_t>(Index.row())];
  }

 private:
  std::vector<const char*> FHeaders;
  std::vector<TRow> FRows;
  int FColumn;
  Qt::SortOrder FOrder = Qt::DescendingOrder;
};

class TWordsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TWordsPanel(QWidget* Parent = nullptr);

  QTableView* Table() const { return FTable; }
  QLabel* Status() const { return FStatus; }
  QProgressBar* Bar() const { return FBar; }
  QPushButton* CancelButton() const { return FCancel; }
  QPushButton* CsvButton() const { return FCsv; }
  TWordsRunner* Runner() const { return FRunner; }
  bool Running() const;
  void Cancel();
  // Stops the work without a word: what it was for is gone.
  void Drop();

  // The table as CSV (UTF-8) in the order shown.
  virtual std::string Csv() const = 0;

 signals:
  void ExportCsvRequested();
  // The work failed: its message, in code page 932.
  void Failed(const std::string& Message);

 protected:
  // Where a panel adds its own controls, over the state.
  QHBoxLayout* Controls() const { return FControls; }
  // Runs Work off the window's thread; Done follows on the window's thread
  // when it ended well, Otherwise when it was stopped or failed. What the
  // panel showed stays until then.
  void Run(const QString& Doing, TWordsRunner::TWork Work, std::function<void()> Done,
           std::function<void()> Otherwise = {});

 private:
  QHBoxLayout* FControls;
  QLabel* FStatus;
  QProgressBar* FBar;
  QPushButton* FCancel;
  QPushButton* FCsv;
  QTableView* FTable;
  TWordsRunner* FRunner;
  std::function<void()> FDone, FOtherwise;
};

}  // namespace tamsel
