// The comparison window (比較): rows of ticks, one per (pattern, file), each
// hit at its place relative to its file's length, labelled with the pattern,
// the file's name and the counts, over a table of the dispersion measures.
// Rows are added from the fields at the top and removed from the table; the
// picture is saved as PNG or SVG, the measures as CSV.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/comparison.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tamsel {

// The rows of ticks.
class TTickRows : public QWidget {
  Q_OBJECT

 public:
  TTickRows(const std::vector<TComparisonRow>& Rows, QWidget* Parent = nullptr);
  QSize sizeHint() const override;
  // Where the ticks of a row lie: x from TickArea().left(), width
  // TickArea().width(); row r spans RowTop(r) to RowTop(r) + kRowHeight.
  QRect TickArea() const;
  int RowTop(int Row) const;
  static constexpr int kRowHeight = 34;
  static constexpr int kLabelWidth = 220;
  // Draws the rows on Painter over Size (the widget, a PNG or an SVG).
  void Draw(QPainter& Painter, QSize Size) const;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  const std::vector<TComparisonRow>& FRows;
};

class TComparisonWindow : public QWidget {
  Q_OBJECT

 public:
  // Asks where to save: a path, or an empty string for cancel.
  using TSaveChooser =
      std::function<QString(QWidget* Parent, const QString& Caption, const QString& Filter)>;
  // Asks for a text file to compare: a path, or empty for cancel.
  using TFileChooser = std::function<QString(QWidget* Parent)>;

  // Grep: the one searches run with (its synonym dictionaries are the
  // window's).
  TComparisonWindow(TGrep& Grep, TFileChooser Files, TSaveChooser Save, QWidget* Parent = nullptr);

  // Suggests the next row: a pattern (UTF-8) and a file.
  void Suggest(const QString& Pattern, const QString& FileName, bool Fuzzy, bool Synonyms);
  // Searches and adds a row; false (the error shown) when the pattern or the
  // file fails.
  bool AddRow(const QString& Pattern, const QString& FileName, bool Fuzzy, bool Synonyms);
  void RemoveRow(int Row);
  const std::vector<TComparisonRow>& Rows() const { return FRows; }
  QTableWidget* Measures() const { return FMeasures; }
  TTickRows* Ticks() const { return FTicks; }
  // Writes the rows as a PNG or SVG picture (by the name's ending), the
  // measures as CSV; false when it cannot.
  bool SavePicture(const QString& Path, QSize Size) const;
  bool SaveCsv(const QString& Path) const;

 signals:
  // An error to show (code page 932), as the main window shows them.
  void Failed(const std::string& Message);

 private:
  void Refresh();

  TGrep& FGrep;
  TFileChooser FFiles;
  TSaveChooser FSave;
  std::vector<TComparisonRow> FRows;
  QLineEdit* FPattern;
  QLineEdit* FFile;
  QCheckBox* FFuzzy;
  QCheckBox* FSynonyms;
  QPushButton* FAdd;
  QSpinBox* FParts;
  TTickRows* FTicks;
  QTableWidget* FMeasures;
};

}  // namespace tamsel
