// The chart of one search: hits as points at their lines, the smoothed curve
// one point a pixel column under them, marks only while they can be read.
// It draws only what the current search result holds.

#include "app/chart_panel.h"

#include <QGraphicsObject>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "platform/cp932.h"

namespace tamsel {

QFont JapaneseFont(int PixelSize, bool Bold) {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(PixelSize);
  font.setBold(Bold);
  return font;
}

namespace {

constexpr double kHitTolerancePx = 4;  // how near a hit the pointer must be
const QColor kCurveColour(Qt::green);
const QColor kStaleCurveColour(160, 200, 160);

// A tick step of 1, 2 or 5 times a power of ten, at least 1, giving about
// five intervals over a span: the axes count lines and hits.
double TickStep(double Span) {
  const double raw = Span / 5;
  if (raw <= 1) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
}

// A range of whole lines with whole-number ticks.
void SetLineRange(QValueAxis* Axis, double Min, double Max) {
  Axis->setTickType(QValueAxis::TicksDynamic);
  Axis->setTickAnchor(0);
  // Widen the step before the range grows and narrow it after it shrinks:
  // the axis lays out its ticks at every change, and the old step over the
  // new range could mean thousands of them.
  const double step = TickStep(Max - Min);
  if (step > Axis->tickInterval()) Axis->setTickInterval(step);
  Axis->setRange(Min, Max);
  Axis->setTickInterval(step);
}

// A series drawn as square markers of Size pixels in Colour, with no line
// between them: a line series with no pen and an image marker draws exactly
// that as one item; Qt's scatter series makes a scene item per point, and
// creating those grows quadratically, far too slow for files with many hits.
QLineSeries* MakeMarkerSeries(const QString& Name, const QString& ObjectName, QColor Colour, int Size) {
  auto* series = new QLineSeries();
  series->setName(Name);
  series->setObjectName(ObjectName);
  QPen noLine(Colour);
  noLine.setStyle(Qt::NoPen);
  series->setPen(noLine);
  series->setColor(Colour);
  QImage square(Size, Size, QImage::Format_ARGB32_Premultiplied);
  square.fill(Colour);
  series->setLightMarker(square);
  series->setMarkerSize(Size);
  return series;
}

QString FromCp932(const std::string& Text) {
  return QString::fromStdString(Cp932ToUtf8(Text, true));
}

}  // namespace

// Hits drawn as markers: numbers of lines read from a list that only grows
// (the result's, or the selection's), reduced to the extremes of each pixel
// column as they arrive.
class TChartPanel::THitsLayer {
 public:
  THitsLayer(QLineSeries* Series, bool SizeMarkers)
      : FSeries(Series), FSizeMarkers(SizeMarkers), FReduction(TPlotReduction::TKeep::MinMax) {}

  void SetSource(const std::vector<int64_t>* Lines) {
    FLines = Lines;
    FRestart = true;
  }
  void Grew() { FDirty = true; }
  void SetLayout(double XMin, double XMax, int Columns, double PixelRatio) {
    if (XMin == FXMin && XMax == FXMax && Columns == FColumns) return;
    FXMin = XMin;
    FXMax = XMax;
    FColumns = Columns;
    FPixelRatio = PixelRatio > 0 ? PixelRatio : 1;
    FRestart = true;
  }
  // Points drawn within the range at the last flush.
  int Drawn() const { return FDrawn; }

  // Reduces the hits added since the last flush (all of them after a new
  // source or layout) and draws what is kept; false when nothing changed.
  bool Flush() {
    if (!FDirty && !FRestart) return false;
    if (FRestart) {
      FReduction.Reset(FXMin, FXMax, FColumns);
      FFed = 0;
      FLastLine = -1;
      FRun = 0;
    }
    FDirty = FRestart = false;
    const size_t count = FLines ? FLines->size() : 0;
    // Millions of hits come here: they are reduced a block at a time, with
    // the reduction's step inlined in its loop.
    TPlotPoint block[1024];
    while (FFed < count) {
      const size_t n = std::min(count - FFed, std::size(block));
      const int64_t* lines = FLines->data() + FFed;
      // Lines that rise, each its first hit (a search's usual hits), are
      // reduced a column at a time.
      bool rising = lines[0] > FLastLine;
      for (size_t i = 1; i < n; ++i) rising &= lines[i] > lines[i - 1];
      if (rising) {
        FReduction.AddLevel(std::span<const int64_t>(lines, n), 1);
        FLastLine = lines[n - 1];
        FRun = 1;
      } else {
        for (size_t i = 0; i < n; ++i) {
          const int64_t line = lines[i];
          // The ordinal on its line, as the analysis counts it.
          FRun = line == FLastLine ? FRun + 1 : 1;
          FLastLine = line;
          block[i] = {static_cast<double>(line), static_cast<double>(FRun)};
        }
        FReduction.Add(block, n);
      }
      FFed += n;
    }
    QList<QPointF> drawn;
    for (const TPlotPoint& p : FReduction.Points()) {
      // Markers outside the range show nothing, and Qt Charts leaves out
      // every marker of a series that has some far off the plot (a zoom into
      // a long file).
      if (p.X < FXMin || p.X > FXMax) continue;
      drawn.append(QPointF(p.X, p.Y));
    }
    FDrawn = static_cast<int>(drawn.size());
    if (FSizeMarkers) {
      // Markers share the plot's width: as many hits as columns would melt
      // into a band, so they shrink to the room each has.
      const int size = MarkerSize(FReduction.UsedColumns(), FColumns / FPixelRatio);
      if (size != FSeries->markerSize()) {
        QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
        square.fill(FSeries->color());
        FSeries->setLightMarker(square);
        FSeries->setMarkerSize(size);
      }
    }
    FSeries->replace(drawn);
    return true;
  }

 private:
  QLineSeries* FSeries;
  bool FSizeMarkers;
  TPlotReduction FReduction;
  const std::vector<int64_t>* FLines = nullptr;
  size_t FFed = 0;  // (*FLines)[0 .. FFed) are in FReduction
  int64_t FLastLine = -1;
  int32_t FRun = 0;
  bool FDirty = false;
  bool FRestart = true;
  double FXMin = 0, FXMax = 1;
  int FColumns = 1;
  double FPixelRatio = 1;
  int FDrawn = 0;
};

// The smoothed curve: one float a line, drawn one point a pixel column.
class TChartPanel::TCurveLayer : public TAnalysisSeries {
 public:
  TCurveLayer(QLineSeries* Series, QValueAxis* Axis) : FSeries(Series), FAxis(Axis) {}

  void Clear() override {
    FY.clear();
    FX0 = 0;
    FDirty = true;
  }
  // The analysis gives the curve in line order, one x after another from
  // the first (0, or a work's first line of body).
  void AddXY(double X, double Y) override {
    if (FY.empty()) FX0 = static_cast<int64_t>(X);
    if (X != static_cast<double>(FX0) + static_cast<double>(FY.size())) return;
    FY.push_back(static_cast<float>(Y));
    FDirty = true;
  }
  const std::vector<float>& Values() const { return FY; }

  void SetLayout(double XMin, double XMax, int Columns) {
    if (XMin == FXMin && XMax == FXMax && Columns == FColumns) return;
    FXMin = XMin;
    FXMax = XMax;
    FColumns = Columns;
    FDirty = true;
  }

  bool Flush() {
    if (!FDirty) return false;
    FDirty = false;
    QList<QPointF> drawn;
    const double x0 = static_cast<double>(FX0);
    for (const TPlotPoint& p : CurveByColumns(FY, FXMin - x0, FXMax - x0, FColumns)) {
      drawn.append(QPointF(p.X + x0, p.Y));
    }
    FSeries->replace(drawn);
    // The right axis follows what is drawn, and is set only when the
    // extremes change: rounding its range to nice numbers changes its
    // labels, their width the plot's, and a new plot width brings the curve
    // here again.
    if (!drawn.isEmpty()) {
      auto [lo, hi] = std::minmax_element(drawn.cbegin(), drawn.cend(),
                                          [](QPointF a, QPointF b) { return a.y() < b.y(); });
      double min = lo->y(), max = hi->y();
      if (max <= min) max = min + 1;
      if (min != FAxisMin || max != FAxisMax) {
        FAxisMin = min;
        FAxisMax = max;
        FAxis->setRange(min, max);
        FAxis->applyNiceNumbers();
      }
    }
    return true;
  }

 private:
  QLineSeries* FSeries;
  QValueAxis* FAxis;
  std::vector<float> FY;  // from x = FX0 on
  int64_t FX0 = 0;
  bool FDirty = false;
  double FXMin = 0, FXMax = 1;
  int FColumns = 1;
  double FAxisMin = 0, FAxisMax = 0;
};

TChartPanel::TChartPanel(QWidget* Parent) : QChartView(Parent) {
  CreateChart();
  // The view made a chart of its own, which it lets go of (not deletes) when
  // given ours.
  std::unique_ptr<QChart> made(chart());
  setChart(FChart);
  setObjectName(QStringLiteral("Chart"));
  // No tab stop, but a click gives it the keys: the arrows walk the hits.
  // (The viewport's policy passes on to the view, so the view's comes last.)
  viewport()->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::ClickFocus);
  setRenderHint(QPainter::Antialiasing);
  // Point labels and markers reach past the bounds Qt Charts gives their
  // series, so a partial update leaves stale ones behind (and drops new
  // ones) after a zoom: repaint the whole plot, which is small.
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  viewport()->setMouseTracking(true);
  FRubberBand = new QRubberBand(QRubberBand::Rectangle, viewport());

  FHits = std::make_unique<THitsLayer>(FSeries1, true);
  FSelectedHits = std::make_unique<THitsLayer>(FSelected, false);
  FSelectedHits->SetSource(&FSelectedLines);
  FCurve = std::make_unique<TCurveLayer>(FSeries2, FRightAxis);

  FHitStatus = new QLabel(this);
  FHitStatus->setObjectName(QStringLiteral("HitStatus"));
  FHitStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
  FHitStatus->hide();

  UpdatePlotLayout();
  // A new range of lines or a new plot width changes what each pixel column
  // holds: reduce again, once the chart has settled.
  connect(FBottomAxis, &QValueAxis::rangeChanged, this, [this](qreal Min, qreal Max) {
    UpdatePlotLayout();
    emit RangeChanged({Min, Max});
  });
  connect(FChart, &QChart::plotAreaChanged, this, &TChartPanel::UpdatePlotLayout);
}

TChartPanel::~TChartPanel() = default;

void TChartPanel::CreateChart() {
  FChart = new QChart();
  FChart->setAnimationOptions(QChart::NoAnimation);
  FChart->setTitle(QStringLiteral("キーワードの出現分布"));
  FChart->setTitleFont(JapaneseFont(16, true));
  FChart->setTitleBrush(QBrush(Qt::blue));
  FChart->setBackgroundBrush(QBrush(Qt::white));
  FChart->setPlotAreaBackgroundVisible(false);  // the back wall is not filled
  FChart->legend()->setFont(JapaneseFont(12));
  FChart->legend()->setLabelColor(Qt::black);

  auto makeAxis = [this](const QString& title, Qt::Alignment alignment) {
    auto* axis = new QValueAxis();
    axis->setTitleText(title);
    axis->setTitleFont(JapaneseFont(16));
    axis->setTitleBrush(QBrush(Qt::black));
    axis->setLabelsFont(JapaneseFont(12));
    axis->setLabelsBrush(QBrush(Qt::black));
    FChart->addAxis(axis, alignment);
    return axis;
  };
  // Line numbers and hit counts are whole numbers, written with the
  // locale's thousands separators (2,000,000, not 2e+06). Localised labels
  // take only formats with a precision ("%.0f", never "%d" or "%g").
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  FChart->setLocale(locale);
  FChart->setLocalizeNumbers(true);
  FBottomAxis = makeAxis(QStringLiteral("行数"), Qt::AlignBottom);
  FBottomAxis->setLabelFormat(QStringLiteral("%.0f"));
  SetLineRange(FBottomAxis, 0, 25);
  FLeftAxis = makeAxis(QStringLiteral("単語の出現"), Qt::AlignLeft);
  FLeftAxis->setLabelFormat(QStringLiteral("%.0f"));
  SetLineRange(FLeftAxis, 0, 10);
  FRightAxis = makeAxis(QStringLiteral("スムージング後"), Qt::AlignRight);
  FRightAxis->setLabelFormat(QStringLiteral("%.3g"));
  FRightAxis->setRange(0, 1);
  FRightAxis->setGridLineVisible(false);  // the grid belongs to the left axis

  // The point series: red squares with their value above.
  FSeries1 = MakeMarkerSeries(QStringLiteral("Data"), QStringLiteral("Series1"), Qt::red, kLargestMarker);
  FSeries1->setPointLabelsVisible(true);
  FSeries1->setPointLabelsFormat(QStringLiteral("@yPoint"));
  FSeries1->setPointLabelsFont(JapaneseFont(12));
  FSeries1->setPointLabelsColor(Qt::black);
  FChart->addSeries(FSeries1);
  FSeries1->attachAxis(FBottomAxis);
  FSeries1->attachAxis(FLeftAxis);

  FSeries2 = new QLineSeries();
  FSeries2->setName(QStringLiteral("Average"));
  FSeries2->setObjectName(QStringLiteral("Series2"));
  FSeries2->setColor(kCurveColour);
  // A thin line, so that it never hides the hits it runs over.
  QPen thin = FSeries2->pen();
  thin.setWidthF(1);
  FSeries2->setPen(thin);
  FSeries2->setPointsVisible(false);
  FSeries2->setPointLabelsVisible(false);
  FChart->addSeries(FSeries2);
  FSeries2->attachAxis(FBottomAxis);
  FSeries2->attachAxis(FRightAxis);

  // The hits selected in the concordance, over the others.
  FSelected = MakeMarkerSeries(QStringLiteral("選択"), QStringLiteral("SelectedSeries"), Qt::blue,
                               kLargestMarker + 2);
  FChart->addSeries(FSelected);
  FSelected->attachAxis(FBottomAxis);
  FSelected->attachAxis(FLeftAxis);
  // Only while something is selected: the legend of the start window stays.
  FChart->legend()->markers(FSelected).constFirst()->setVisible(false);

  // Qt Charts stacks series in the order they were added, and the start
  // window's order puts the hits first: the curve's item goes under theirs.
  // It is the one item that hides with the curve.
  QList<QGraphicsItem*> seriesItems;
  std::function<void(QGraphicsItem*)> walk = [&](QGraphicsItem* item) {
    for (QGraphicsItem* child : item->childItems()) {
      if (QGraphicsObject* o = child->toGraphicsObject();
          o && QByteArray(o->metaObject()->className()).endsWith("LineChartItem")) {
        seriesItems.append(o);
      }
      walk(child);
    }
  };
  walk(FChart);
  FSeries2->setVisible(false);
  for (QGraphicsItem* item : seriesItems) {
    if (!item->isVisible()) item->setZValue(item->zValue() - 0.5);
  }
  FSeries2->setVisible(true);
}

void TChartPanel::SetResult(std::shared_ptr<const TSearchResult> Result) {
  FResult = std::move(Result);
  FHits->SetSource(FResult ? &FResult->HitLines() : nullptr);
  FCurrentHit = -1;
  FSelectedLines.clear();
  FSelectedHits->SetSource(&FSelectedLines);
  if (FResult) FLineCount = std::max<double>(1, static_cast<double>(FResult->LineCount()));
  QToolTip::hideText();
  UpdateHitStatus();
  Flush();
}

void TChartPanel::HitsAdded() {
  FHits->Grew();
  UpdateHitStatus();
}

TAnalysisSeries& TChartPanel::Curve() {
  return *FCurve;
}

const std::vector<float>& TChartPanel::CurveValues() const {
  return FCurve->Values();
}

void TChartPanel::SetCurveStale(bool Stale) {
  // Greyed while the points belong to a later search.
  FSeries2->setColor(Stale ? kStaleCurveColour : kCurveColour);
}

void TChartPanel::SetSelectedLines(std::vector<int64_t> Lines) {
  std::sort(Lines.begin(), Lines.end());
  FSelectedLines = std::move(Lines);
  FSelectedHits->SetSource(&FSelectedLines);
  FSelectedHits->Flush();
}

void TChartPanel::SetLineCount(double Lines) {
  // An empty file gives 0; the axis still needs a span to draw.
  FLineCount = Lines > 0 ? Lines : 1;
  SetLineRange(FBottomAxis, 0, FLineCount);
}

double TChartPanel::LastLine() const {
  return std::max(1.0, FLineCount);
}

void TChartPanel::ShowLines(double Min, double Max) {
  TXRange range = PanBy({std::floor(Min), std::ceil(Max)}, 0, {0, LastLine()});
  if (range.Max - range.Min < 2) range = ZoomAround(range, range.Min, 1, {0, LastLine()}, 2);
  SetLineRange(FBottomAxis, range.Min, range.Max);
}

void TChartPanel::ShowWholeFile() {
  SetLineRange(FBottomAxis, 0, LastLine());
}

void TChartPanel::UpdatePlotLayout() {
  const qreal ratio = devicePixelRatioF();
  qreal width = FChart->plotArea().width();
  if (width <= 0) width = this->width();  // not laid out yet
  const int columns = std::max(1, static_cast<int>(std::ceil(width * ratio)));
  FHits->SetLayout(FBottomAxis->min(), FBottomAxis->max(), columns, ratio);
  FSelectedHits->SetLayout(FBottomAxis->min(), FBottomAxis->max(), columns, ratio);
  FCurve->SetLayout(FBottomAxis->min(), FBottomAxis->max(), columns);
  if (!FFlushQueued) {
    FFlushQueued = true;
    QTimer::singleShot(0, this, [this] {
      FFlushQueued = false;
      Flush();
    });
  }
}

void TChartPanel::Flush() {
  if (FHits->Flush()) {
    // Marks over the hits while they can be read: few enough, with room.
    const double width = std::max(1.0, FChart->plotArea().width());
    const bool marks = FHits->Drawn() <= std::min<double>(kMaxMarks, width / 4);
    if (marks != FSeries1->pointLabelsVisible()) FSeries1->setPointLabelsVisible(marks);
  }
  FSelectedHits->Flush();
  FCurve->Flush();
}

bool TChartPanel::MarksShown() const {
  return FSeries1->pointLabelsVisible();
}

void TChartPanel::UpdateHitStatus() {
  if (!FResult || FResult->Request().Pattern.empty()) {
    FHitStatus->hide();
    return;
  }
  QLocale locale;
  FHitStatus->setText(QStringLiteral("%1 件 / %2 行")
                          .arg(locale.toString(static_cast<qlonglong>(FResult->HitCount())),
                               locale.toString(static_cast<qlonglong>(FResult->MeasuredLineCount()))));
  FHitStatus->setToolTip(QStringLiteral("「%1」の出現する行の数 / ファイルの行数")
                             .arg(FromCp932(FResult->Request().Pattern)));
  FHitStatus->resize(FHitStatus->sizeHint());
  FHitStatus->move(width() - FHitStatus->width() - 8, height() - FHitStatus->height() - 6);
  FHitStatus->show();
}

void TChartPanel::resizeEvent(QResizeEvent* Event) {
  QChartView::resizeEvent(Event);
  UpdateHitStatus();
  emit Resized();
}

QRectF TChartPanel::PlotInView() const {
  return mapFromScene(FChart->mapToScene(FChart->plotArea())).boundingRect();
}

double TChartPanel::LineAt(const QPointF& ViewPoint) const {
  const QPointF scene = mapToScene(ViewPoint.toPoint());
  return FChart->mapToValue(FChart->mapFromScene(scene), FSeries1).x();
}

QPoint TChartPanel::ViewPointOf(int64_t Hit) const {
  const double line = static_cast<double>(FResult->HitLines()[static_cast<size_t>(Hit)]);
  const QPointF inChart = FChart->mapToPosition({line, 1}, FSeries1);
  return mapFromScene(FChart->mapToScene(inChart));
}

int64_t TChartPanel::HitAt(const QPointF& ViewPoint) const {
  if (!FResult) return -1;
  const double perPixel =
      (FBottomAxis->max() - FBottomAxis->min()) / std::max(1.0, FChart->plotArea().width());
  return NearestPoint(FResult->HitLines(), LineAt(ViewPoint), kHitTolerancePx * perPixel);
}

QString TChartPanel::HitText(int64_t Hit) const {
  const int64_t line = FResult->HitLines()[static_cast<size_t>(Hit)];
  QString text = QString::fromStdString(FResult->Line(line).ShownUtf8());
  if (text.size() > 60) text = text.left(60) + QStringLiteral("…");
  return QStringLiteral("%1 行目: %2").arg(QLocale().toString(static_cast<qlonglong>(line)), text);
}

bool TChartPanel::viewportEvent(QEvent* Event) {
  // The view would answer the tooltip event with its scene's (none), which
  // hides the hit's line shown on hover: it is answered here instead.
  if (Event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(Event);
    const int64_t hit = PlotInView().contains(help->pos()) ? HitAt(help->pos()) : -1;
    if (hit >= 0) {
      QToolTip::showText(help->globalPos(), HitText(hit), viewport());
    } else {
      QToolTip::hideText();
      Event->ignore();
    }
    return true;
  }
  return QChartView::viewportEvent(Event);
}

void TChartPanel::mousePressEvent(QMouseEvent* Event) {
  if ((Event->button() != Qt::LeftButton && Event->button() != Qt::MiddleButton) ||
      !PlotInView().contains(Event->position())) {
    QChartView::mousePressEvent(Event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  FPressAt = Event->position();
  FDragButton = Event->button();
  FPanning = Event->button() == Qt::MiddleButton || (Event->modifiers() & Qt::ShiftModifier);
  FDragged = false;
  Event->accept();
}

void TChartPanel::mouseMoveEvent(QMouseEvent* Event) {
  const QRectF plot = PlotInView();
  if (FDragButton == Qt::NoButton) {
    // Hover: which line is this point?
    const int64_t hit = plot.contains(Event->position()) ? HitAt(Event->position()) : -1;
    if (hit >= 0) {
      QToolTip::showText(Event->globalPosition().toPoint(), HitText(hit), viewport());
    } else {
      QToolTip::hideText();
    }
    QChartView::mouseMoveEvent(Event);
    return;
  }
  if (std::abs(Event->position().x() - FPressAt.x()) > 4) FDragged = true;
  if (!FDragged) return;
  if (FPanning) {
    const double delta = LineAt(FPressAt) - LineAt(Event->position());
    const TXRange moved = PanBy({FBottomAxis->min(), FBottomAxis->max()}, delta, {0, LastLine()});
    SetLineRange(FBottomAxis, moved.Min, moved.Max);
    FPressAt = Event->position();
  } else {
    const double left = std::clamp(std::min(FPressAt.x(), Event->position().x()), plot.left(), plot.right());
    const double right = std::clamp(std::max(FPressAt.x(), Event->position().x()), plot.left(), plot.right());
    FRubberBand->setGeometry(QRectF(left, plot.top(), right - left, plot.height()).toRect());
    FRubberBand->show();
  }
}

void TChartPanel::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != FDragButton) {
    QChartView::mouseReleaseEvent(Event);
    return;
  }
  FDragButton = Qt::NoButton;
  FRubberBand->hide();
  if (FDragged && !FPanning) {
    const double a = LineAt(FPressAt), b = LineAt(Event->position());
    ShowLines(std::min(a, b), std::max(a, b));
  } else if (!FDragged && Event->button() == Qt::LeftButton) {
    const int64_t hit = HitAt(Event->position());
    if (hit >= 0) {
      FCurrentHit = hit;
      emit HitChosen(static_cast<size_t>(hit), true);
    }
  }
}

void TChartPanel::wheelEvent(QWheelEvent* Event) {
  if (!PlotInView().contains(Event->position()) || Event->angleDelta().y() == 0) {
    QChartView::wheelEvent(Event);
    return;
  }
  const double factor = Event->angleDelta().y() > 0 ? 0.8 : 1.25;
  const TXRange zoomed = ZoomAround({FBottomAxis->min(), FBottomAxis->max()}, LineAt(Event->position()),
                                    factor, {0, LastLine()}, 2);
  ShowLines(zoomed.Min, zoomed.Max);
  Event->accept();
}

void TChartPanel::keyPressEvent(QKeyEvent* Event) {
  const size_t hits = FResult ? FResult->HitCount() : 0;
  int64_t next = -2;
  switch (Event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
      if (FCurrentHit < 0) {
        // From the left of what is shown.
        const auto& lines = FResult ? FResult->HitLines() : std::vector<int64_t>();
        next = std::lower_bound(lines.begin(), lines.end(), static_cast<int64_t>(std::ceil(FBottomAxis->min()))) -
               lines.begin();
      } else {
        next = FCurrentHit + 1;
      }
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
      next = FCurrentHit < 0 ? static_cast<int64_t>(hits) - 1 : FCurrentHit - 1;
      break;
    case Qt::Key_Home:
      next = 0;
      break;
    case Qt::Key_End:
      next = static_cast<int64_t>(hits) - 1;
      break;
    default:
      QChartView::keyPressEvent(Event);
      return;
  }
  Event->accept();
  if (next >= 0 && next < static_cast<int64_t>(hits)) SetCurrentHit(next);
}

void TChartPanel::SetCurrentHit(int64_t Hit) {
  if (!FResult || Hit < 0 || Hit >= static_cast<int64_t>(FResult->HitCount())) return;
  FCurrentHit = Hit;
  // A hit outside the lines shown brings them to it, their span kept.
  const double line = static_cast<double>(FResult->HitLines()[static_cast<size_t>(Hit)]);
  const double min = FBottomAxis->min(), max = FBottomAxis->max();
  if (line < min || line > max) {
    const TXRange moved = PanBy({min, max}, line - (min + max) / 2, {0, LastLine()});
    SetLineRange(FBottomAxis, moved.Min, moved.Max);
  }
  emit HitChosen(static_cast<size_t>(Hit), false);
  QToolTip::showText(viewport()->mapToGlobal(ViewPointOf(Hit)), HitText(Hit), viewport());
}

bool TChartPanel::SaveChart(const QString& Path, QSize Size) {
  if (Size.isEmpty()) return false;
  // The chart laid out anew at the size asked for, then as it was.
  const QSizeF before = FChart->size();
  FChart->resize(Size);
  UpdatePlotLayout();
  Flush();
  bool ok = false;
  if (Path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setFileName(Path);
    svg.setSize(Size);
    svg.setViewBox(QRect(QPoint(0, 0), Size));
    svg.setTitle(FChart->title());
    QPainter painter;
    if (painter.begin(&svg)) {
      FChart->scene()->render(&painter, QRectF(QPointF(0, 0), Size), FChart->sceneBoundingRect());
      ok = painter.end();
    }
  } else {
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    FChart->scene()->render(&painter, QRectF(QPointF(0, 0), Size), FChart->sceneBoundingRect());
    painter.end();
    ok = image.save(Path, "PNG");
  }
  FChart->resize(before);
  UpdatePlotLayout();
  Flush();
  return ok;
}

}  // namespace tamsel
