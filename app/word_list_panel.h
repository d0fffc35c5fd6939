// 語彙表: the words of the loaded file by dictionary form and part of
// speech, with how often each occurs and on how many lines; sortable by any
// column and exported as CSV. The file's table is kept in the user's cache,
// so a second look at an unchanged file costs no analysis.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "app/words_panel.h"

namespace tamsel {

class TWordListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { WordColumn, PosColumn, FreqColumn, LinesColumn, ColumnCount };
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<TWordRow> Rows);
  const std::vector<TWordRow>& Rows() const { return FRows; }

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  void sort(int Column, Qt::SortOrder Order) override;

 private:
  std::vector<TWordRow> FRows;
  int FColumn = FreqColumn;
  Qt::SortOrder FOrder = Qt::DescendingOrder;
};

class TWordListPanel : public TWordsPanel {
  Q_OBJECT

 public:
  explicit TWordListPanel(QWidget* Parent = nullptr);

  TWordListModel* Model() const { return FModel; }
  // Counts the words of the file (Path as the file system takes it), read
  // in Encoding; Name is what the user calls it.
  void Count(const std::string& Path, TTextEncoding_t Encoding, const QString& Name);
  void Clear();
  // The file whose words are shown or being counted (empty: none).
  const std::string& Path() const { return FPath; }
  std::string Csv() const override;

 private:
  TWordListModel* FModel;
  std::string FPath;
};

}  // namespace tamsel
