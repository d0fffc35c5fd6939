// TChartPanel: the chart "キーワードの出現分布" with its two series, read from
// the window's search result. It draws the hits of the result (Series1, red
// squares), the smoothed curve the analysis gives it (Series2, green, on the
// right axis) and the hits selected elsewhere (blue, over the others).
//
// Every series draws only what the plot's pixel columns can show
// (app/plot_reduction.h): the hits keep each column's extremes, the curve is
// one point a column at its mean, so a file of millions of lines draws as
// fast as a short one, in memory that follows the plot's width. The marks
// over the hits are shown while they can be read (a few hundred in view).
//
// The mouse and keys: hovering a hit names its line, a click chooses it, a
// drag zooms into lines, the wheel zooms, a middle or Shift drag pans; once
// the chart has the focus (a click), the arrow keys walk the hits.
#pragma once

#include <QtCharts/QChartView>
#include <functional>
#include <memory>
#include <vector>

#include "app/analysis.h"
#include "app/plot_reduction.h"
#include "app/search_result.h"

class QLabel;
class QLineSeries;
class QRubberBand;
class QValueAxis;

namespace tamsel {

// IPA P Gothic, the usual Linux stand-in for the proportional Gothic font of
// Japanese Windows, at a height in pixels.
QFont JapaneseFont(int PixelSize, bool Bold = false);

class TChartPanel : public QChartView {
  Q_OBJECT

 public:
  explicit TChartPanel(QWidget* Parent = nullptr);
  ~TChartPanel() override;

  QChart* Chart() const { return FChart; }
  QLineSeries* Series1() const { return FSeries1; }
  QLineSeries* Series2() const { return FSeries2; }
  QLineSeries* SelectedSeries() const { return FSelected; }
  QValueAxis* BottomAxis() const { return FBottomAxis; }
  QValueAxis* LeftAxis() const { return FLeftAxis; }
  QValueAxis* RightAxis() const { return FRightAxis; }
  // The line under the hit counts, over the chart's bottom right corner.
  QLabel* HitStatus() const { return FHitStatus; }

  // The result whose hits are drawn; a new one is drawn afresh.
  void SetResult(std::shared_ptr<const TSearchResult> Result);
  const std::shared_ptr<const TSearchResult>& Result() const { return FResult; }
  // The result has more hits than when it was last drawn.
  void HitsAdded();
  // The smoothed curve as the analysis gives it, one value per line.
  TAnalysisSeries& Curve();
  const std::vector<float>& CurveValues() const;
  // The curve and the hit rate belong to an earlier search than the points.
  void SetCurveStale(bool Stale);
  // The hits chosen in the concordance, drawn over the others.
  void SetSelectedLines(std::vector<int64_t> Lines);

  // The range of lines of the loaded file, Lines of them: the whole file.
  void SetLineCount(double Lines);
  // Shows lines Min .. Max (whole numbers) or the whole file.
  void ShowLines(double Min, double Max);
  void ShowWholeFile();
  // The hit chosen by a click or the keys (-1: none).
  int64_t CurrentHit() const { return FCurrentHit; }
  void SetCurrentHit(int64_t Hit);
  // The hit nearest to a point of the viewport within a few pixels, or -1.
  int64_t HitAt(const QPointF& ViewPoint) const;
  // Whether the marks over the hits are drawn.
  bool MarksShown() const;

  // Writes the chart as a PNG or SVG picture of Size pixels (by the file
  // name's ending); false with nothing written when it cannot.
  bool SaveChart(const QString& Path, QSize Size);

  // Draws what changed since the last time (the window calls it after a
  // command; a layout change queues it).
  void Flush();

  static constexpr int kMaxMarks = 300;  // marks over more hits than this melt into a band

 signals:
  // A hit was clicked (Clicked) or reached with the keys.
  void HitChosen(size_t Hit, bool Clicked);
  void RangeChanged(TXRange Range);
  void Resized();

 protected:
  bool viewportEvent(QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  class THitsLayer;
  class TCurveLayer;

  void CreateChart();
  // The bottom axis' range and the plot's width as the layout the series are
  // reduced to; queues a flush.
  void UpdatePlotLayout();
  double LineAt(const QPointF& ViewPoint) const;
  QRectF PlotInView() const;
  QPoint ViewPointOf(int64_t Hit) const;
  // The line of a hit and how it starts, for a tooltip.
  QString HitText(int64_t Hit) const;
  void UpdateHitStatus();
  double LastLine() const;

  QChart* FChart = nullptr;
  QLineSeries* FSeries1 = nullptr;  // drawn as points only
  QLineSeries* FSeries2 = nullptr;
  QLineSeries* FSelected = nullptr;
  QValueAxis* FBottomAxis = nullptr;
  QValueAxis* FLeftAxis = nullptr;
  QValueAxis* FRightAxis = nullptr;
  QLabel* FHitStatus = nullptr;
  QRubberBand* FRubberBand = nullptr;
  std::unique_ptr<THitsLayer> FHits;
  std::unique_ptr<THitsLayer> FSelectedHits;
  std::unique_ptr<TCurveLayer> FCurve;
  std::shared_ptr<const TSearchResult> FResult;
  std::vector<int64_t> FSelectedLines;
  double FLineCount = 25;
  int64_t FCurrentHit = -1;
  QPointF FPressAt;
  Qt::MouseButton FDragButton = Qt::NoButton;
  bool FPanning = false;
  bool FDragged = false;
  bool FFlushQueued = false;
};

}  // namespace tamsel
