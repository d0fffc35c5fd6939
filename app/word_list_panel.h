// 語彙表: the words of the loaded file by dictionary form and part of
// speech, with how often each occurs and on how many lines; sortable by any
// column and exported as CSV. The file's table is kept in the user's cache,
// so a second look at an unchanged file costs no analysis.
#pragma once

#include <string>
#include <vector>

#include "app/words_panel.h"

namespace tamsel {

class TWordListModel : public TWordsTableModel<TWordRow> {
  Q_OBJECT

 public:
  enum TColumn { WordColumn, PosColumn, FreqColumn, LinesColumn, ColumnCount };
  explicit TWordListModel(QObject* Parent = nullptr);

  QVariant data(const QModelIndex& Index, int Role) const override;

 protected:
  bool Less(const TWordRow& A, const TWordRow& B, int Column, bool Up) const override;
};

class TWordListPanel : public TWordsPanel {
  Q_OBJECT

 public:
  explicit TWordListPanel(QWidget* Parent = nullptr);

  TWordListModel* Model() const { return FModel; }
  // Counts the words of the file (Path as the file system takes it), read
  // in Encoding and Mode; Name is what the user calls it.
  void Count(const std::string& Path, TTextEncoding_t Encoding, TReadingMode_t Mode,
             const QString& Name);
  void Clear();
  // The file whose words are shown or being counted (empty: none), and how
  // it is read.
  const std::string& Path() const { return FPath; }
  TReadingMode_t Mode() const { return FMode; }
  std::string Csv() const override;

 private:
  TWordListModel* FModel;
  std::string FPath;
  TReadingMode_t FMode = rdm_Stored;
};

}  // namespace tamsel
