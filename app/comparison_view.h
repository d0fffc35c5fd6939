// The comparison window (比較): rows of ticks, one per (pattern, file), each
// pixel column shaded by how many hits fall in it at its place relative to
// its file's length, labelled with the pattern, the file's name and the
// counts, over a table of the dispersion measures. Rows are added from the
// fields at the top (searched on a worker thread, one at a time, and
// cancellable) and removed from the table; the picture is saved as PNG or
// SVG, the measures as CSV.
#pragma once

#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/comparison.h"
#include "app/search_runner.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tamsel {

// Draws a row of hits, each pixel column of Columns (its hits) a vertical
// line from Top to Bottom at Left + its index, shaded by ColumnShade: where
// hits crowd, the darker.
void DrawShadedColumns(QPainter& Painter, int Left, int Top, int Bottom,
                       const std::vector<int64_t>& Columns);

// The rows of ticks.
class TTickRows : public QWidget {
  Q_OBJECT

 public:
  TTickRows(const std::vector<TComparisonRow>& Rows, QWidget* Parent = nullptr);
  QSize sizeHint() const override;
  // Row r spans RowTop(r) to RowTop(r) + kRowHeight; its ticks lie right of
  // LabelWidth() up to the width less kRightMargin.
  int RowTop(int Row) const;
  // Wide enough for every row's label, uncut, up to half of Width.
  int LabelWidth(int Width) const;
  // The height the rows and their scale take: a picture needs no more.
  int ContentHeight() const;
  static constexpr int kRowHeight = 34;
  static constexpr int kRightMargin = 28;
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

  // The synonym dictionary a row is searched with, as it is when the row is
  // asked for.
  using TDictionarySource = std::function<std::shared_ptr<const REDictionary_t>()>;

  TComparisonWindow(TDictionarySource Dictionary, TFileChooser Files, TSaveChooser Save,
                    QWidget* Parent = nullptr);

  // Suggests the next row: a pattern (UTF-8) and a file.
  // With Lemma a row finds the lines holding the pattern as a word's
  // dictionary form.
  void Suggest(const QString& Pattern, const QString& FileName, bool Fuzzy, bool Synonyms,
               bool Lemma = false);
  // Asks for a row: searched after the rows asked for before it, then added
  // (RowAdded) or reported (Failed).
  void AddRow(const QString& Pattern, const QString& FileName, bool Fuzzy, bool Synonyms,
              bool Lemma = false);
  // Ends the running row's search and drops the rows still waiting.
  void CancelRows();
  bool Searching() const;
  void RemoveRow(int Row);
  const std::vector<TComparisonRow>& Rows() const { return FRows; }
  QTableWidget* Measures() const { return FMeasures; }
  TTickRows* Ticks() const { return FTicks; }
  TSearchRunner* Runner() const { return FRunner; }
  // Writes the rows as a PNG or SVG picture (by the name's ending) Width
  // pixels wide and as high as the rows, the measures as CSV; false when it
  // cannot.
  bool SavePicture(const QString& Path, int Width) const;
  bool SaveCsv(const QString& Path) const;

 signals:
  void RowAdded(int Row);
  // An error to show (code page 932), as the main window shows them.
  void Failed(const std::string& Message);

 private:
  struct TAsked {
    QString Pattern, FileName;
    bool Fuzzy, Synonyms, Lemma;
  };
  void Refresh();
  // Starts the next row asked for, if none is being searched.
  void Next();
  void Searched(const TSearchEnd& End);

  TDictionarySource FDictionary;
  TSearchRunner* FRunner;
  std::deque<TAsked> FAsked;
  std::shared_ptr<TSearchResult> FSearching;  // the row being searched
  QLabel* FState;
  QPushButton* FCancel;
  TFileChooser FFiles;
  TSaveChooser FSave;
  std::vector<TComparisonRow> FRows;
  QLineEdit* FPattern;
  QLineEdit* FFile;
  QCheckBox* FFuzzy;
  QCheckBox* FSynonyms;
  QCheckBox* FLemma;
  QPushButton* FAdd;
  QSpinBox* FParts;
  TTickRows* FTicks;
  QTableWidget* FMeasures;
};

}  // namespace tamsel
