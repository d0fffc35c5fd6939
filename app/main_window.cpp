#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QProgressBar>
#include <QShortcut>
#include <QTranslator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "app/analysis.h"
#include "app/comparison_view.h"
#include "app/concordance_view.h"
#include "app/synonym_dialog.h"
#include "app/plot_reduction.h"
#include "grep/grep.h"
#include "platform/component.h"
#include "platform/cp932.h"
#include "platform/events.h"

namespace tamsel {

namespace {

constexpr int kChartLeft = 143;   // the chart takes the window right of this
constexpr int kStartWidth = 628;  // the window's inside at start, also its least size
constexpr int kStartHeight = 365;
// While a search runs, the window handles its events at most this often.
constexpr qint64 kEventIntervalNs = 250000;
// While a search runs, the chart is brought up to date no more often than
// this, and no less often than the maximum, so that a file with many hits is
// not redrawn once per line.
constexpr qint64 kFlushIntervalMs = 100;
constexpr qint64 kMaxFlushIntervalMs = 10000;

// IPA P Gothic at a height in pixels.
QFont JapaneseFont(int pixelSize, bool bold = false) {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// A tick step of 1, 2 or 5 times a power of ten, at least 1, giving about
// five intervals over 0 .. Maximum: the axes count lines and hits.
double TickStep(double Maximum) {
  const double raw = Maximum / 5;
  if (raw <= 1) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
}

// A fixed range from 0 with whole-number ticks.
void SetFixedRange(QValueAxis* Axis, double Maximum) {
  Axis->setTickType(QValueAxis::TicksDynamic);
  Axis->setTickAnchor(0);
  // Widen the step before the range grows and narrow it after it shrinks:
  // the axis lays out its ticks at every change, and the old step over the
  // new range could mean thousands of them.
  const double step = TickStep(Maximum);
  if (step > Axis->tickInterval()) Axis->setTickInterval(step);
  Axis->setRange(0, Maximum);
  Axis->setTickInterval(step);
}

// A series drawn as square markers of Size pixels in Colour, with no line
// between them: a line series with no pen and an image marker draws exactly
// that as one item; Qt's scatter series makes a scene item per point, and
// creating those grows quadratically, far too slow for files with many hits.
QLineSeries* MakeMarkerSeries(const QString& Name, const QString& ObjectName, QColor Colour,
                              int Size) {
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

// A range of whole lines with whole-number ticks.
void SetLineRange(QValueAxis* Axis, double Min, double Max) {
  Axis->setTickType(QValueAxis::TicksDynamic);
  Axis->setTickAnchor(0);
  const double step = TickStep(Max - Min);
  if (step > Axis->tickInterval()) Axis->setTickInterval(step);
  Axis->setRange(Min, Max);
  Axis->setTickInterval(step);
}

constexpr int kConcordanceHeight = 240;  // the concordance panel, when open
constexpr double kHitTolerancePx = 4;    // how near a hit the pointer must be

QString FromCp932(const std::string& text) {
  return QString::fromStdString(Cp932ToUtf8(text, true));
}

// The encodings offered, in the order of the choice box.
constexpr TTextEncoding_t kEncodingChoices[] = {tenc_Auto, tenc_Cp932, tenc_Utf8, tenc_Utf16LE,
                                                tenc_Utf16BE};

QString EncodingCaption(TTextEncoding_t Encoding) {
  switch (Encoding) {
    case tenc_Auto:
      return QStringLiteral("自動判別");
    case tenc_Cp932:
      return QStringLiteral("Shift_JIS");
    default:
      return QString::fromLatin1(EncodingName(Encoding));
  }
}

QString LoadedTitle(const QString& Name, TTextEncoding_t Encoding, int64_t Lines) {
  // Thousands apart by a space: 12 345.
  QString count = QString::number(Lines);
  for (int i = count.size() - 3; i > 0; i -= 3) count.insert(i, QLatin1Char(' '));
  return QStringLiteral("Tamsel — %1 (%2, %3 行)").arg(Name, EncodingCaption(Encoding), count);
}

}  // namespace

bool InstallQtTranslations(QCoreApplication& App) {
  auto* translator = new QTranslator(&App);
  if (!translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void ShowException(const std::string& Message, QWidget* Parent) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tamsel"), FromCp932(Message),
                  QMessageBox::Ok, Parent);
  box.exec();
}

// A chart series fed by the analysis. It keeps every point it is given, and
// draws only what the plot's pixel columns can show of them (see
// app/plot_reduction.h): a file of millions of lines has a curve of millions
// of points, which would take seconds to draw, for a plot a few hundred
// pixels wide. Points are drawn in one go at a flush, since adding them to
// the chart one by one redraws per point.
class TMainWindow::TSeriesAdapter : public TAnalysisSeries {
 public:
  TSeriesAdapter(QXYSeries* Series, TPlotReduction::TKeep Keep, QValueAxis* FollowingAxis = nullptr)
      : FSeries(Series), FFollowingAxis(FollowingAxis), FReduction(Keep) {}

  void Clear() override {
    FPoints.clear();
    FRestart = true;
  }
  void AddXY(double X, double Y) override {
    FPoints.push_back({X, Y});
    FDirty = true;
  }

  const std::vector<TPlotPoint>& Points() const { return FPoints; }

  // The plot now spans XMin .. XMax over Columns pixel columns, PixelRatio
  // of them to a logical pixel.
  void SetLayout(double XMin, double XMax, int Columns, double PixelRatio) {
    if (XMin == FXMin && XMax == FXMax && Columns == FColumns) return;
    FXMin = XMin;
    FXMax = XMax;
    FColumns = Columns;
    FPixelRatio = PixelRatio > 0 ? PixelRatio : 1;
    FRestart = true;
  }
  // The series draws markers, sized to the room its points leave them.
  void SizeMarkers() { FMarkerSized = true; }

  // Reduces the points added since the last flush (all of them after a
  // clear or a new layout) and draws what is kept.
  void Flush() {
    if (!FDirty && !FRestart) return;
    if (FRestart) {
      FReduction.Reset(FXMin, FXMax, FColumns);
      FReduced = 0;
    }
    FDirty = FRestart = false;
    FReduction.Add(FPoints.data() + FReduced, FPoints.size() - FReduced);
    FReduced = FPoints.size();
    const std::vector<TPlotPoint> kept = FReduction.Points();
    QList<QPointF> drawn;
    drawn.reserve(static_cast<qsizetype>(kept.size()));
    for (const TPlotPoint& p : kept) {
      // Markers outside the range show nothing, and Qt Charts leaves out
      // every marker of a series that has some far off the plot (a zoom into
      // a long file).
      if (FMarkerSized && (p.X < FXMin || p.X > FXMax)) continue;
      drawn.append(QPointF(p.X, p.Y));
    }
    if (FMarkerSized) {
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
    // Every column keeps its lowest and highest point, so the kept points
    // have the extremes of all of them.
    // The axis is set only when the extremes change: rounding its range to
    // nice numbers changes its labels, their width the plot's, and a new
    // plot width brings the points here again.
    if (FFollowingAxis && !drawn.isEmpty()) {
      auto [lo, hi] = std::minmax_element(drawn.cbegin(), drawn.cend(),
                                          [](QPointF a, QPointF b) { return a.y() < b.y(); });
      double min = lo->y(), max = hi->y();
      if (max <= min) max = min + 1;
      if (min != FAxisMin || max != FAxisMax) {
        FAxisMin = min;
        FAxisMax = max;
        FFollowingAxis->setRange(min, max);
        FFollowingAxis->applyNiceNumbers();
      }
    }
  }

 private:
  QXYSeries* FSeries;
  QValueAxis* FFollowingAxis;  // an axis whose range follows the points
  double FAxisMin = 0, FAxisMax = 0;  // the extremes it was last given
  std::vector<TPlotPoint> FPoints;
  TPlotReduction FReduction;
  size_t FReduced = 0;    // FPoints[0 .. FReduced) are in FReduction
  bool FDirty = false;    // points were added since the last flush
  bool FRestart = false;  // the reduction must start over
  double FXMin = 0, FXMax = 1;
  int FColumns = 1;
  double FPixelRatio = 1;
  bool FMarkerSized = false;
};

class TMainWindow::TGrepAdapter : public TGrepPort {
 public:
  explicit TGrepAdapter(TGrep& Grep) : FGrep(Grep) {}
  void SetRegExp(const std::string& Pattern) override { FGrep.SetRegExp(Pattern); }
  void Grep(const std::string& FileName) override { FGrep.Grep(FileName); }
  void Cancel() override { FGrep.Cancel = true; }
  void SetDictionaries(bool Fuzzy, bool Synonyms) override {
    FGrep.SetUseFuzzyCharDic(Fuzzy);
    FGrep.SetUseSynonymDic(Synonyms);
  }
  void SetEncoding(TTextEncoding_t Encoding) override { FGrep.ReadOptions.Encoding = Encoding; }

 private:
  TGrep& FGrep;
};

// The window's controls as the analysis sees them.
class TMainWindow::TView : public TAnalysisView {
 public:
  explicit TView(TMainWindow& Window) : W(Window) {}

  bool ExecuteOpenDialog() override {
    const QString path = W.FGivenPath.isEmpty() ? W.FFileChooser(&W) : W.FGivenPath;
    if (path.isEmpty()) return false;
    W.FFileName = QFile::encodeName(path).toStdString();
    return true;
  }
  std::string OpenDialogFileName() override { return W.FFileName; }
  std::string PatternText() override { return TypedPatternToCp932(W.FEdit1->text().toStdString()); }
  int RatioItemIndex() override { return W.FRatioButtons->checkedId(); }
  void SetGrepButtonEnabled(bool Enabled) override { W.FGrepButton->setEnabled(Enabled); }
  void SetFlatBottonEnabled(bool Enabled) override { W.FFlatBotton->setEnabled(Enabled); }
  void SetHitLabelCaption(const std::string& Caption) override {
    W.SetHitLabelText(FromCp932(Caption));
  }
  TAnalysisSeries& Series1() override { return *W.FSeries1Adapter; }
  TAnalysisSeries& Series2() override { return *W.FSeries2Adapter; }
  void SetBottomAxisMaximum(double Maximum) override {
    // An empty file gives 0; the axis still needs a span to draw.
    SetFixedRange(W.FBottomAxis, Maximum > 0 ? Maximum : 1);
  }
  void Close() override { W.close(); }
  void ReportError(const std::string& Message) override {
    W.FlushSeries();  // what the handler did before it failed is shown behind the box
    ShowException(Message, &W);
  }
  void SearchRunning(bool Running) override {
    if (Running) {
      W.FConcordance->Model()->StartSearch(W.FFileName, *W.FGrep);
      W.ShowSelectedHits();
      W.FSearchFileSize = QFileInfo(QFile::decodeName(QByteArray::fromStdString(W.FFileName))).size();
      W.FProgress->setValue(0);
      W.UpdateProgress();
    }
    W.FProgressPanel->setVisible(Running);
  }
  void StartPause(int Milliseconds) override { W.FPauseTimer->start(Milliseconds); }
  void ShowLiveState(const std::string& Error, int32_t ErrorCharacter,
                     const std::string& ShownPattern) override {
    if (Error.empty()) {
      W.FLiveStatus->clear();
      W.FLiveStatus->hide();
      return;
    }
    QString text = FromCp932(Error);
    if (ErrorCharacter > 0) text += QStringLiteral("（%1文字目）").arg(ErrorCharacter);
    if (!ShownPattern.empty()) {
      text += QStringLiteral("　表示中の点:「%1」").arg(FromCp932(ShownPattern));
    }
    W.FLiveStatus->setToolTip(text);
    W.FitLiveStatus();
    W.FLiveStatus->show();
  }
  void SetSmoothingStale(bool Stale) override {
    // Greyed, with a word on why, while the points belong to a later search.
    W.FSeries2->setColor(Stale ? QColor(160, 200, 160) : QColor(Qt::green));
    QPalette pal = W.FHitLabel->palette();
    pal.setColor(QPalette::WindowText, Stale ? QColor(Qt::gray) : W.palette().color(QPalette::WindowText));
    W.FHitLabel->setPalette(pal);
    W.FHitLabel->setToolTip(Stale ? QStringLiteral("前の検索の値です。スムージング解析で更新します。")
                                  : QString());
  }
  void FileLoaded(const std::string& Path, const TTextSourceInfo& Info, int64_t Lines) override {
    W.setWindowTitle(LoadedTitle(QFileInfo(QFile::decodeName(QByteArray::fromStdString(Path))).fileName(),
                                 Info.Encoding, Lines));
  }
  void ShowNotice(const std::string& Message) override {
    W.FlushSeries();
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tamsel"), FromCp932(Message),
                    QMessageBox::Ok, &W);
    box.exec();
  }
  char DecimalSeparator() override {
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point[0].unicode() < 0x80) return point[0].toLatin1();
    return '.';
  }

 private:
  TMainWindow& W;
};

TMainWindow::TMainWindow(QWidget* Parent) : QWidget(Parent) {
  // The caption bar carries the title only: no system menu, no minimise,
  // maximise or close button; the quit button closes the window.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Tamsel"));
  // 636 x 388 pixels outside; inside a 4-pixel frame and a 19-pixel caption
  // that leaves 628 x 365, the chart's height.
  move(192, 103);
  resize(kStartWidth, kStartHeight);
  // The window may grow (the chart takes the room), never shrink under the
  // controls.
  setMinimumSize(kStartWidth, kStartHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(JapaneseFont(12));

  FFileChooser = [](QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(OpenDialogFilter());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
  };

  FSaveChooser = [](QWidget* parent, const QString& caption, const QString& filter) {
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(filter.contains(QStringLiteral("*.csv")) ? QStringLiteral("csv")
                                                                     : QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    QString path = dialog.selectedFiles().constFirst();
    // The filter chosen decides the ending when none was typed.
    if (dialog.selectedNameFilter().contains(QStringLiteral("*.svg")) &&
        !path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
      path += QStringLiteral(".svg");
    }
    return path;
  };

  CreateControls();

  // The file grep, as the form creates it: both dictionary switches off,
  // which sets the (empty) pattern and chooses the search procedure.
  FOwner = std::make_unique<TComponent>(nullptr);
  FGrep = new TGrep(FOwner.get());
  FGrep->SetUseFuzzyCharDic(false);
  FGrep->SetUseSynonymDic(false);
  // The pattern is typed as characters: find each under every code page 932
  // code it has.
  FGrep->SetUseEquivalentCodes(true);
  // The window searches on one thread: a UTF-8 file is checked on another.
  FGrep->ReadOptions.CheckAside = true;
  // The chart and the concordance take only the numbers of the lines.
  FGrep->ReportText = false;
  FGrep->Cancel = false;

  FSeries1Adapter = std::make_unique<TSeriesAdapter>(FSeries1, TPlotReduction::TKeep::MinMax);
  FSeries1Adapter->SizeMarkers();
  // Its rows are the hits of the point series.
  CreateConcordance();
  FGrep->GetListOfSynonymDic().push_back(&FSynonyms);
  FSeries2Adapter = std::make_unique<TSeriesAdapter>(
      FSeries2, TPlotReduction::TKeep::FirstMinMaxLast, FRightAxis);
  UpdatePlotLayout();
  // A new range of lines or a new plot width changes what each pixel column
  // holds: reduce again, once the chart has settled.
  connect(FBottomAxis, &QValueAxis::rangeChanged, this, &TMainWindow::UpdatePlotLayout);
  connect(FChart, &QChart::plotAreaChanged, this, &TMainWindow::UpdatePlotLayout);
  FGrepAdapter = std::make_unique<TGrepAdapter>(*FGrep);
  FView = std::make_unique<TView>(*this);
  FForm = std::make_unique<TForm1>(*FView, *FGrepAdapter);
  FGrep->OnMatch = [this](TGrep&, RE_LineInfo_t& LineInfo) { FForm->GrepMatch(LineInfo); };

  connect(FLoadButton, &QPushButton::clicked, this, [this] { Dispatch(&TForm1::LoadButtonClick); });
  connect(FGrepButton, &QPushButton::clicked, this, [this] { Dispatch(&TForm1::GrepButtonClick); });
  connect(FFlatBotton, &QPushButton::clicked, this, [this] { Dispatch(&TForm1::FlatBottonClick); });
  connect(FQuitButton, &QPushButton::clicked, this, [this] { Dispatch(&TForm1::QuitButtonClick); });
  // Return in the pattern field analyses, once there is a file to search.
  connect(FEdit1, &QLineEdit::returnPressed, this, [this] {
    if (FGrepButton->isEnabled()) Dispatch(&TForm1::GrepButtonClick);
  });
  connect(FCancelButton, &QPushButton::clicked, this, [this] { FForm->CancelSearch(); });
  connect(FLiveSearchBox, &QCheckBox::toggled, this, [this](bool On) {
    FPauseTimer->stop();
    FForm->SetLiveSearch(On);
  });
  connect(FEdit1, &QLineEdit::textEdited, this, [this] { FForm->PatternChanged(); });
  connect(FPauseTimer, &QTimer::timeout, this, [this] { Dispatch(&TForm1::PauseEnded); });
  CreateDictionaryMenu();
  connect(FEdit1, &QLineEdit::textChanged, this, &TMainWindow::UpdateExpandedTip);
  UpdateExpandedTip();
  // A text file dropped on the window is loaded as ファイル読みこみ loads it.
  setAcceptDrops(true);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { FForm->CancelSearch(); });

  // The reader calls this at every fill and every reported line of a search.
  // Asking Qt for events costs about a microsecond even when none are
  // pending, a third of the search's time on a file with hundreds of
  // thousands of hits, so events are handled at most every
  // kEventIntervalNs; nobody notices a wait that short. The chart is brought
  // up to date at most every kFlushIntervalMs, and at least four times as
  // long as its last update took apart, so a search spends most of its time
  // searching, not redrawing.
  FClock.start();
  FPreviousHook = SetProcessMessagesHook([this] {
    const qint64 now = FClock.nsecsElapsed();
    if (now - FLastEvents < kEventIntervalNs) return;
    if (now >= FNextFlush) {
      FlushSeries();
      UpdateProgress();
      QCoreApplication::processEvents();
      const qint64 cost = FClock.nsecsElapsed() - now;
      FNextFlush = FClock.nsecsElapsed() +
                   std::clamp(4 * cost, kFlushIntervalMs * 1000000, kMaxFlushIntervalMs * 1000000);
    } else {
      QCoreApplication::processEvents();
    }
    FLastEvents = FClock.nsecsElapsed();
  });
}

TMainWindow::~TMainWindow() {
  // The concordance reads the hits the series adapters own; the comparison
  // searches with a grep the owner frees.
  delete FConcordance;
  FConcordance = nullptr;
  delete FComparison;
  FComparison = nullptr;
  SetProcessMessagesHook(std::move(FPreviousHook));
  // The grep's handler refers to the analysis; drop it before either goes.
  if (FGrep) FGrep->OnMatch = nullptr;
}

QString TMainWindow::OpenDialogFilter() {
  return QStringLiteral("テキストファイル (*.txt)");
}

void TMainWindow::CreateControls() {
  FLabel1 = new QLabel(QStringLiteral("検索単語"), this);
  FLabel1->setObjectName(QStringLiteral("Label1"));
  FLabel1->setGeometry(16, 40, 64, 16);
  FLabel1->setFont(JapaneseFont(16));

  FHitLabel = new QLabel(QStringLiteral("0"), this);
  FHitLabel->setObjectName(QStringLiteral("HitLabel"));
  FHitLabel->setGeometry(32, 344, 8, 16);
  FHitLabel->setFont(JapaneseFont(16));
  SetHitLabelText(FHitLabel->text());  // 8 pixels clip the "0" itself

  FLabel3 = new QLabel(QStringLiteral("出現平均値"), this);
  FLabel3->setObjectName(QStringLiteral("Label3"));
  FLabel3->setGeometry(16, 320, 80, 16);
  FLabel3->setFont(JapaneseFont(16));

  CreateChart();
  CreateProgressPanel();
  CreateLiveSearch();
  CreateEncodingBox();

  FRatioRadioGroup = new QGroupBox(QStringLiteral("回数"), this);
  FRatioRadioGroup->setObjectName(QStringLiteral("RatioRadioGroup"));
  FRatioRadioGroup->setGeometry(16, 208, 97, 105);
  FRatioButtons = new QButtonGroup(FRatioRadioGroup);
  auto* layout = new QVBoxLayout(FRatioRadioGroup);
  layout->setContentsMargins(6, 2, 2, 2);
  layout->setSpacing(0);
  const QString items[] = {QStringLiteral("x 5.000"), QStringLiteral("x 10.00"),
                           QStringLiteral("x 15.00"), QStringLiteral("x 20.00"),
                           QStringLiteral("x 25.00")};
  for (int i = 0; i < 5; ++i) {
    auto* radio = new QRadioButton(items[i], FRatioRadioGroup);
    radio->setObjectName(QStringLiteral("RatioItem%1").arg(i));
    FRatioButtons->addButton(radio, i);
    layout->addWidget(radio);
  }
  FRatioButtons->button(0)->setChecked(true);

  auto makeButton = [this](const char* name, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
  };
  FLoadButton = makeButton("LoadButton", QStringLiteral("ファイル読みこみ"), {8, 8, 105, 25});
  FQuitButton = makeButton("QuitButton", QStringLiteral("終了"), {8, 136, 105, 25});
  FGrepButton = makeButton("GrepButton", QStringLiteral("解析"), {8, 96, 105, 25});
  FGrepButton->setEnabled(false);

  FEdit1 = new QLineEdit(QStringLiteral("日本語"), this);
  FEdit1->setObjectName(QStringLiteral("Edit1"));
  FEdit1->setGeometry(8, 64, 121, 24);
  FEdit1->setFont(JapaneseFont(16));

  FFlatBotton = makeButton("FlatBotton", QStringLiteral("スムージング解析"), {8, 176, 105, 25});
  FFlatBotton->setEnabled(false);

  QWidget* order[] = {FRatioButtons->button(0),
                      FRatioButtons->button(1),
                      FRatioButtons->button(2),
                      FRatioButtons->button(3),
                      FRatioButtons->button(4),
                      FLoadButton,
                      FQuitButton,
                      FGrepButton,
                      FEdit1,
                      FFlatBotton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TMainWindow::CreateChart() {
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
    axis->setLabelFormat(QStringLiteral("%g"));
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
  SetFixedRange(FBottomAxis, 25);
  FLeftAxis = makeAxis(QStringLiteral("単語の出現"), Qt::AlignLeft);
  FLeftAxis->setLabelFormat(QStringLiteral("%.0f"));
  SetFixedRange(FLeftAxis, 10);
  FRightAxis = makeAxis(QStringLiteral("スムージング後"), Qt::AlignRight);
  FRightAxis->setLabelFormat(QStringLiteral("%.3g"));
  FRightAxis->setRange(0, 1);
  FRightAxis->setGridLineVisible(false);  // the grid belongs to the left axis

  // The point series: red squares with their value above.
  FSeries1 = MakeMarkerSeries(QStringLiteral("Data"), QStringLiteral("Series1"), Qt::red,
                              kLargestMarker);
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
  FSeries2->setColor(Qt::green);
  FSeries2->setPointsVisible(false);
  FSeries2->setPointLabelsVisible(false);
  FChart->addSeries(FSeries2);
  FSeries2->attachAxis(FBottomAxis);
  FSeries2->attachAxis(FRightAxis);

  FChartView = new QChartView(FChart, this);
  FChartView->setObjectName(QStringLiteral("Chart"));
  // The chart is no tab stop: neither the view nor its viewport takes focus.
  FChartView->setFocusPolicy(Qt::NoFocus);
  FChartView->viewport()->setFocusPolicy(Qt::NoFocus);
  FChartView->setRenderHint(QPainter::Antialiasing);
  // Point labels and markers reach past the bounds Qt Charts gives their
  // series, so a partial update leaves stale ones behind (and drops new
  // ones) after a zoom: repaint the whole plot, which is small.
  FChartView->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  FChartView->setGeometry(kChartLeft, 0, kStartWidth - kChartLeft, kStartHeight);
}

void TMainWindow::CreateProgressPanel() {
  FProgressPanel = new QWidget(this);
  FProgressPanel->setObjectName(QStringLiteral("ProgressPanel"));
  FProgressPanel->setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(FProgressPanel);
  layout->setContentsMargins(4, 2, 4, 2);
  FProgress = new QProgressBar(FProgressPanel);
  FProgress->setObjectName(QStringLiteral("Progress"));
  FProgress->setRange(0, 1000);
  FProgress->setTextVisible(true);
  FCancelButton = new QPushButton(QStringLiteral("中止"), FProgressPanel);
  FCancelButton->setObjectName(QStringLiteral("CancelButton"));
  FCancelButton->setToolTip(QStringLiteral("検索を中止します (Esc)"));
  FCancelButton->setFocusPolicy(Qt::NoFocus);
  FCancelButton->setAutoDefault(false);
  layout->addWidget(FProgress, 1);
  layout->addWidget(FCancelButton);
  FProgressPanel->hide();
  LayOutChart();
}

void TMainWindow::CreateEncodingBox() {
  // Over the chart's empty bottom left corner, so that no control moves.
  FEncodingBox = new QComboBox(FChartView);
  FEncodingBox->setObjectName(QStringLiteral("EncodingBox"));
  for (TTextEncoding_t e : kEncodingChoices) FEncodingBox->addItem(EncodingCaption(e));
  FEncodingBox->setToolTip(QStringLiteral("ファイルの文字コード（変えると読みこみ直します）"));
  FEncodingBox->setFocusPolicy(Qt::NoFocus);
  FEncodingBox->resize(FEncodingBox->sizeHint());
  connect(FEncodingBox, &QComboBox::activated, this, [this](int Index) {
    try {
      FForm->HandleEvent([&] { FForm->SetEncoding(kEncodingChoices[Index]); });
      FlushSeries();
    } catch (...) {
      // Reporting itself failed (out of memory); nothing may reach Qt's loop.
    }
    // A reading that failed took the choice back.
    const auto* at = std::find(std::begin(kEncodingChoices), std::end(kEncodingChoices),
                               FForm->Encoding());
    FEncodingBox->setCurrentIndex(static_cast<int>(at - std::begin(kEncodingChoices)));
  });
}

void TMainWindow::CreateLiveSearch() {
  // Over the chart's empty top left corner, so that no control moves.
  FLiveSearchBox = new QCheckBox(QStringLiteral("入力しながら検索"), FChartView);
  FLiveSearchBox->setObjectName(QStringLiteral("LiveSearchBox"));
  FLiveSearchBox->setToolTip(
      QStringLiteral("検索単語を入力するたびに、少し間をおいて解析します。"));
  FLiveSearchBox->setFocusPolicy(Qt::NoFocus);
  FLiveSearchBox->move(6, 3);
  FLiveSearchBox->resize(FLiveSearchBox->sizeHint());
  FLiveStatus = new QLabel(FChartView);
  FLiveStatus->setObjectName(QStringLiteral("LiveStatus"));
  QPalette pal = FLiveStatus->palette();
  pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
  FLiveStatus->setPalette(pal);
  FLiveStatus->hide();
  FPauseTimer = new QTimer(this);
  FPauseTimer->setSingleShot(true);
  LayOutChart();
}

void TMainWindow::LayOutChart() {
  const bool concordance = FConcordance && FConcordance->isVisibleTo(this);
  const int chartHeight = concordance ? height() - kConcordanceHeight : height();
  FChartView->setGeometry(kChartLeft, 0, std::max(1, width() - kChartLeft), chartHeight);
  if (FConcordance) FConcordance->setGeometry(0, chartHeight, width(), height() - chartHeight);
  constexpr int kPanelHeight = 28;
  FProgressPanel->setGeometry(kChartLeft, chartHeight - kPanelHeight, width() - kChartLeft,
                              kPanelHeight);
  if (FConcordanceButton) {
    FConcordanceButton->move(FChartView->width() - FConcordanceButton->width() - 6, 3);
  }
  if (FComparisonButton && FConcordanceButton) {
    FComparisonButton->move(FConcordanceButton->x() - FComparisonButton->width() - 4, 3);
  }
  if (FDictionaryButton && FComparisonButton) {
    FDictionaryButton->move(FComparisonButton->x() - FDictionaryButton->width() - 4, 3);
  }
  FProgressPanel->raise();
  if (FEncodingBox) {
    FEncodingBox->move(6, FChartView->height() - FEncodingBox->height() - 4);
  }
  if (!FLiveSearchBox) return;  // not made yet
  const int statusLeft = FLiveSearchBox->geometry().right() + 12;
  const int statusRight = FDictionaryButton    ? FDictionaryButton->x() - 6
                          : FConcordanceButton ? FConcordanceButton->x() - 6
                                               : FChartView->width() - 6;
  FLiveStatus->setGeometry(statusLeft, 3, std::max(1, statusRight - statusLeft),
                           FLiveSearchBox->height());
  FitLiveStatus();
}

void TMainWindow::FitLiveStatus() {
  // The whole text is the tooltip; the line shows what fits, cut with "…".
  const QString text = FLiveStatus->toolTip();
  FLiveStatus->setText(
      FLiveStatus->fontMetrics().elidedText(text, Qt::ElideRight, FLiveStatus->width()));
}

void TMainWindow::UpdateProgress() {
  if (!FForm || !FForm->Searching()) return;
  const double read = static_cast<double>(BytesRead());
  const double size = static_cast<double>(std::max<qint64>(FSearchFileSize, 1));
  FProgress->setValue(static_cast<int>(std::min(1.0, read / size) * 1000));
  FProgress->setFormat(QStringLiteral("%1 / %2 MB")
                           .arg(read / 1e6, 0, 'f', 1)
                           .arg(static_cast<double>(FSearchFileSize) / 1e6, 0, 'f', 1));
}

void TMainWindow::closeEvent(QCloseEvent* Event) {
  if (FForm) FForm->CancelSearch();
  QWidget::closeEvent(Event);
}

void TMainWindow::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  LayOutChart();
}

void TMainWindow::SetHitLabelText(const QString& Text) {
  FHitLabel->setText(Text);
  // The label grows with its text from its left edge.
  FHitLabel->resize(std::max(8, FHitLabel->sizeHint().width()), FHitLabel->height());
}

void TMainWindow::Dispatch(void (TForm1::*Handler)()) {
  try {
    FForm->HandleEvent([&] { (FForm.get()->*Handler)(); });
    FlushSeries();
  } catch (...) {
    // Reporting itself failed (out of memory); nothing may reach Qt's loop.
  }
}

void TMainWindow::LoadFile(const QString& Path) {
  FGivenPath = Path;
  Dispatch(&TForm1::LoadButtonClick);
  FGivenPath.clear();
}

void TMainWindow::CreateConcordance() {
  FConcordance = new TConcordancePanel(FSeries1Adapter->Points(), this);
  FConcordance->hide();
  FConcordanceButton = new QToolButton(FChartView);
  FConcordanceButton->setObjectName(QStringLiteral("ConcordanceButton"));
  FConcordanceButton->setText(QStringLiteral("用例一覧"));
  FConcordanceButton->setToolTip(QStringLiteral("ヒットした行を文脈つきで一覧します (Ctrl+L)"));
  FConcordanceButton->setCheckable(true);
  FConcordanceButton->setFocusPolicy(Qt::NoFocus);
  FConcordanceButton->resize(FConcordanceButton->sizeHint());
  connect(FConcordanceButton, &QToolButton::toggled, this, &TMainWindow::SetConcordanceOpen);
  auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
  connect(key, &QShortcut::activated, FConcordanceButton, &QToolButton::toggle);
  connect(FConcordance, &TConcordancePanel::SelectionChanged, this, &TMainWindow::ShowSelectedHits);
  connect(FConcordance, &TConcordancePanel::ExportCsvRequested, this,
          &TMainWindow::ExportConcordanceCsv);

  // The hits selected in the concordance, over the others.
  FSelectedSeries = MakeMarkerSeries(QStringLiteral("選択"), QStringLiteral("SelectedSeries"),
                                     Qt::blue, kLargestMarker + 2);
  FChart->addSeries(FSelectedSeries);
  FSelectedSeries->attachAxis(FBottomAxis);
  FSelectedSeries->attachAxis(FLeftAxis);
  // Only while something is selected: the legend of the start window stays.
  FChart->legend()->markers(FSelectedSeries).constFirst()->setVisible(false);
  FSelectedAdapter = std::make_unique<TSeriesAdapter>(FSelectedSeries, TPlotReduction::TKeep::MinMax);

  FRubberBand = new QRubberBand(QRubberBand::Rectangle, FChartView->viewport());
  FChartView->viewport()->installEventFilter(this);
  FChartView->viewport()->setMouseTracking(true);
  FChartView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FChartView, &QWidget::customContextMenuRequested, this, &TMainWindow::ShowChartMenu);
  connect(FBottomAxis, &QValueAxis::rangeChanged, this, [this](qreal Min, qreal Max) {
    FConcordance->SetVisibleRange({Min, Max});
  });
}

void TMainWindow::CreateDictionaryMenu() {
  // One menu for the dictionaries: two switches and the synonym dictionary,
  // in the chart's free top corner, so that no control moves and the start
  // window stays as it was.
  FDictionaryButton = new QToolButton(FChartView);
  FDictionaryButton->setObjectName(QStringLiteral("DictionaryButton"));
  FDictionaryButton->setPopupMode(QToolButton::InstantPopup);
  FDictionaryButton->setFocusPolicy(Qt::NoFocus);
  FDictionaryButton->setToolTip(QStringLiteral("あいまい検索と同義語辞書"));
  auto* menu = new QMenu(FDictionaryButton);
  FFuzzyAction = menu->addAction(QStringLiteral("あいまい検索"));
  FFuzzyAction->setToolTip(QStringLiteral("全角と半角、ひらがなとカタカナ、濁点の違いを問わずに探します"));
  menu->setToolTipsVisible(true);
  FFuzzyAction->setObjectName(QStringLiteral("FuzzyAction"));
  FFuzzyAction->setCheckable(true);
  FSynonymAction = menu->addAction(QStringLiteral("同義語辞書"));
  FSynonymAction->setObjectName(QStringLiteral("SynonymAction"));
  FSynonymAction->setCheckable(true);
  menu->addSeparator();
  QAction* edit = menu->addAction(QStringLiteral("同義語辞書を編集..."));
  FDictionaryButton->setMenu(menu);
  connect(FFuzzyAction, &QAction::toggled, this, &TMainWindow::ApplyDictionaries);
  connect(FSynonymAction, &QAction::toggled, this, &TMainWindow::ApplyDictionaries);
  connect(edit, &QAction::triggered, this, &TMainWindow::EditSynonyms);

  FComparisonButton = new QToolButton(FChartView);
  FComparisonButton->setObjectName(QStringLiteral("ComparisonButton"));
  FComparisonButton->setText(QStringLiteral("比較"));
  FComparisonButton->setToolTip(
      QStringLiteral("いくつかの語やファイルの出現分布を並べて比べます (Ctrl+M)"));
  FComparisonButton->setFocusPolicy(Qt::NoFocus);
  FComparisonButton->resize(FComparisonButton->sizeHint());
  connect(FComparisonButton, &QToolButton::clicked, this, [this] { OpenComparison(); });
  auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
  connect(key, &QShortcut::activated, this, [this] { OpenComparison(); });
  ApplyDictionaries();
}

TComparisonWindow* TMainWindow::OpenComparison(const QStringList& Files) {
  if (!FComparison) {
    // Its own grep: a comparison never disturbs the window's search.
    FCompareGrep = new TGrep(FOwner.get());
    FCompareGrep->GetListOfSynonymDic().push_back(&FSynonyms);
    FCompareGrep->SetUseEquivalentCodes(true);
    FCompareGrep->ReadOptions.CheckAside = true;
    FCompareGrep->ReportText = false;  // it counts lines
    FComparison = new TComparisonWindow(*FCompareGrep, FFileChooser, FSaveChooser, this);
    connect(FComparison, &TComparisonWindow::Failed, this,
            [this](const std::string& Message) { ShowException(Message, FComparison); });
  }
  FComparison->Suggest(FEdit1->text(), QFile::decodeName(QByteArray::fromStdString(FFileName)),
                       FFuzzyAction->isChecked(), FSynonymAction->isChecked());
  for (const QString& file : Files) {
    FComparison->AddRow(FEdit1->text(), file, FFuzzyAction->isChecked(), FSynonymAction->isChecked());
  }
  FComparison->show();
  FComparison->raise();
  return FComparison;
}

void TMainWindow::ApplyDictionaries() {
  const bool fuzzy = FFuzzyAction->isChecked(), synonyms = FSynonymAction->isChecked();
  FDictionaryButton->setText(fuzzy && synonyms ? QStringLiteral("辞書: あいまい+同義語")
                             : fuzzy           ? QStringLiteral("辞書: あいまい")
                             : synonyms        ? QStringLiteral("辞書: 同義語")
                                               : QStringLiteral("辞書"));
  FDictionaryButton->resize(FDictionaryButton->sizeHint());
  FForm->SetDictionaries(fuzzy, synonyms);
  UpdateExpandedTip();
  LayOutChart();
}

void TMainWindow::EditSynonyms() {
  TSynonymDialog dialog(
      FSynonyms,
      [](QWidget* parent, bool save) {
        const QString filter = QStringLiteral("同義語辞書 (*.txt *.csv);;すべてのファイル (*)");
        return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("同義語辞書を保存"),
                                                   QString(), filter)
                    : QFileDialog::getOpenFileName(parent, QStringLiteral("同義語辞書を読みこむ"),
                                                   QString(), filter);
      },
      this);
  if (dialog.exec() != QDialog::Accepted) return;
  FSynonyms = dialog.Dictionary();
  // A dictionary is of use only switched on.
  if (!FSynonyms.empty() && !FSynonymAction->isChecked()) {
    FSynonymAction->setChecked(true);  // applies and follows
  } else {
    FForm->DictionariesChanged();
    UpdateExpandedTip();
  }
}

void TMainWindow::UpdateExpandedTip() {
  QString tip;
  try {
    const std::string typed = TypedPatternToCp932(FEdit1->text().toStdString());
    const std::string expanded = FGrep->ExpandedRegExp(typed);
    tip = expanded == typed ? QStringLiteral("辞書による展開: なし")
                            : QStringLiteral("辞書で展開したパターン:\n") + FromCp932(expanded);
  } catch (const Exception& e) {
    tip = FromCp932(e.Message());
  } catch (const std::exception&) {
    tip.clear();
  }
  FEdit1->setToolTip(tip);
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* Event) {
  for (const QUrl& url : Event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      Event->acceptProposedAction();
      return;
    }
  }
}

void TMainWindow::dropEvent(QDropEvent* Event) {
  QStringList files;
  for (const QUrl& url : Event->mimeData()->urls()) {
    if (url.isLocalFile()) files << url.toLocalFile();
  }
  if (files.isEmpty()) return;
  Event->acceptProposedAction();
  // One file is loaded as the dialog would; several become rows of the
  // comparison, each searched for the pattern of the field.
  if (files.size() == 1) {
    LoadFile(files.constFirst());
  } else {
    OpenComparison(files);
  }
}

void TMainWindow::SetConcordanceOpen(bool Open) {
  if (Open == FConcordance->isVisibleTo(this)) return;
  {
    const QSignalBlocker block(FConcordanceButton);
    FConcordanceButton->setChecked(Open);
  }
  // The panel comes below what was there: the window grows by its height,
  // and the controls and the chart keep theirs.
  const int target = height() + (Open ? kConcordanceHeight : -kConcordanceHeight);
  FConcordance->setVisible(Open);
  setMinimumHeight(kStartHeight + (Open ? kConcordanceHeight : 0));  // may resize already
  resize(width(), target);
  LayOutChart();
  if (Open) FConcordance->Table()->setFocus();
}

void TMainWindow::ShowSelectedHits() {
  FSelectedAdapter->Clear();
  const std::vector<int> rows = FConcordance->SelectedRows();
  std::vector<double> lines;
  lines.reserve(rows.size());
  for (int row : rows) lines.push_back(static_cast<double>(FConcordance->Model()->LineOfRow(row)));
  std::sort(lines.begin(), lines.end());
  for (double line : lines) FSelectedAdapter->AddXY(line, 1);
  FSelectedAdapter->SetLayout(FBottomAxis->min(), FBottomAxis->max(),
                              FSeries1Adapter ? std::max(1, int(FChart->plotArea().width())) : 1, 1);
  FSelectedAdapter->Flush();
}

void TMainWindow::ShowLines(double Min, double Max) {
  const double last = std::max(1, FForm ? FForm->LineCount() : 1);
  TXRange range = PanBy({std::floor(Min), std::ceil(Max)}, 0, {0, last});
  if (range.Max - range.Min < 2) range = ZoomAround(range, range.Min, 1, {0, last}, 2);
  SetLineRange(FBottomAxis, range.Min, range.Max);
}

void TMainWindow::ShowWholeFile() {
  SetFixedRange(FBottomAxis, FForm && FForm->LineCount() > 0 ? FForm->LineCount() : 1);
}

double TMainWindow::LineAt(const QPointF& ViewPoint) const {
  const QPointF scene = FChartView->mapToScene(ViewPoint.toPoint());
  return FChart->mapToValue(FChart->mapFromScene(scene), FSeries1).x();
}

int64_t TMainWindow::HitAt(const QPointF& ViewPoint) const {
  const double perPixel =
      (FBottomAxis->max() - FBottomAxis->min()) / std::max(1.0, FChart->plotArea().width());
  return NearestPoint(FSeries1Adapter->Points(), LineAt(ViewPoint), kHitTolerancePx * perPixel);
}

bool TMainWindow::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != FChartView->viewport()) return QWidget::eventFilter(Watched, Event);
  const QRectF plot = FChartView->mapFromScene(FChart->mapToScene(FChart->plotArea())).boundingRect();
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(Event);
      if (e->button() != Qt::LeftButton && e->button() != Qt::MiddleButton) return false;
      if (!plot.contains(e->position())) return false;
      FPressAt = e->position();
      FDragButton = e->button();
      FPanning = e->button() == Qt::MiddleButton || (e->modifiers() & Qt::ShiftModifier);
      FDragged = false;
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(Event);
      if (FDragButton == Qt::NoButton) {
        // Hover: which line is this point?
        const int64_t hit = plot.contains(e->position()) ? HitAt(e->position()) : -1;
        if (hit < 0) {
          QToolTip::hideText();
        } else {
          const int64_t line = static_cast<int64_t>(FSeries1Adapter->Points()[static_cast<size_t>(hit)].X);
          QString text = FConcordance->Model()->LineText(line);
          if (text.size() > 60) text = text.left(60) + QStringLiteral("…");
          QToolTip::showText(e->globalPosition().toPoint(),
                             QStringLiteral("%1 行目: %2").arg(QLocale().toString(line), text),
                             FChartView->viewport());
        }
        return false;
      }
      if (std::abs(e->position().x() - FPressAt.x()) > 4) FDragged = true;
      if (!FDragged) return true;
      if (FPanning) {
        const double delta = LineAt(FPressAt) - LineAt(e->position());
        const double last = std::max(1, FForm->LineCount());
        const TXRange moved = PanBy({FBottomAxis->min(), FBottomAxis->max()}, delta, {0, last});
        SetLineRange(FBottomAxis, moved.Min, moved.Max);
        FPressAt = e->position();
      } else {
        const double left = std::clamp(std::min(FPressAt.x(), e->position().x()), plot.left(), plot.right());
        const double right = std::clamp(std::max(FPressAt.x(), e->position().x()), plot.left(), plot.right());
        FRubberBand->setGeometry(QRectF(left, plot.top(), right - left, plot.height()).toRect());
        FRubberBand->show();
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(Event);
      if (e->button() != FDragButton) return false;
      FDragButton = Qt::NoButton;
      FRubberBand->hide();
      if (FDragged && !FPanning) {
        const double a = LineAt(FPressAt), b = LineAt(e->position());
        ShowLines(std::min(a, b), std::max(a, b));
      } else if (!FDragged && e->button() == Qt::LeftButton) {
        const int64_t hit = HitAt(e->position());
        if (hit >= 0) {
          SetConcordanceOpen(true);
          FConcordance->ShowHit(static_cast<size_t>(hit));
        }
      }
      return true;
    }
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(Event);
      if (!plot.contains(e->position()) || e->angleDelta().y() == 0) return false;
      const double last = std::max(1, FForm->LineCount());
      const double factor = e->angleDelta().y() > 0 ? 0.8 : 1.25;
      const TXRange zoomed = ZoomAround({FBottomAxis->min(), FBottomAxis->max()},
                                        LineAt(e->position()), factor, {0, last}, 2);
      ShowLines(zoomed.Min, zoomed.Max);
      return true;
    }
    default:
      return false;
  }
}

void TMainWindow::ShowChartMenu(const QPoint& At) {
  QMenu menu(this);
  QAction* concordance = menu.addAction(QStringLiteral("用例一覧"));
  concordance->setCheckable(true);
  concordance->setChecked(FConcordance->isVisibleTo(this));
  QAction* whole = menu.addAction(QStringLiteral("全体を表示"));
  QAction* compare = menu.addAction(QStringLiteral("比較..."));
  menu.addSeparator();
  QAction* picture = menu.addAction(QStringLiteral("グラフを画像で保存..."));
  QAction* csv = menu.addAction(QStringLiteral("用例をCSVで保存..."));
  QAction* chosen = menu.exec(FChartView->mapToGlobal(At));
  if (chosen == concordance) SetConcordanceOpen(concordance->isChecked());
  if (chosen == whole) ShowWholeFile();
  if (chosen == compare) OpenComparison();
  if (chosen == picture) SaveChartAs();
  if (chosen == csv) ExportConcordanceCsv();
}

bool TMainWindow::SaveChart(const QString& Path, QSize Size) {
  if (Size.isEmpty()) return false;
  // The chart laid out anew at the size asked for, then as it was.
  const QSizeF before = FChart->size();
  FChart->resize(Size);
  UpdatePlotLayout();
  FlushSeries();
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
      ok = painter.end() && QFileInfo(Path).size() > 0;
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
  FlushSeries();
  return ok;
}

void TMainWindow::SaveChartAs() {
  // The size first, then the file.
  QDialog ask(this);
  ask.setWindowTitle(QStringLiteral("グラフを画像で保存"));
  auto* form = new QFormLayout(&ask);
  auto* w = new QSpinBox(&ask);
  auto* h = new QSpinBox(&ask);
  w->setRange(100, 10000);
  h->setRange(100, 10000);
  w->setValue(FChart->size().width() >= 100 ? int(FChart->size().width()) * 2 : 1200);
  h->setValue(FChart->size().height() >= 100 ? int(FChart->size().height()) * 2 : 800);
  form->addRow(QStringLiteral("幅 (ピクセル)"), w);
  form->addRow(QStringLiteral("高さ (ピクセル)"), h);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
  if (ask.exec() != QDialog::Accepted) return;
  const QString path = FSaveChooser(this, QStringLiteral("グラフを画像で保存"),
                                    QStringLiteral("PNG 画像 (*.png);;SVG 画像 (*.svg)"));
  if (path.isEmpty()) return;
  if (!SaveChart(path, QSize(w->value(), h->value()))) {
    ShowException(Utf8ToCp932((path + QStringLiteral(": 保存できませんでした")).toStdString()), this);
  }
}

void TMainWindow::ExportConcordanceCsv() {
  const QString path = FSaveChooser(this, QStringLiteral("用例をCSVで保存"),
                                    QStringLiteral("CSV ファイル (*.csv)"));
  if (path.isEmpty()) return;
  FForm->HandleEvent([&] { FConcordance->Model()->WriteCsv(path); });
}

void TMainWindow::UpdatePlotLayout() {
  const qreal ratio = FChartView->devicePixelRatioF();
  qreal width = FChart->plotArea().width();
  if (width <= 0) width = FChartView->width();  // not laid out yet
  const int columns = std::max(1, static_cast<int>(std::ceil(width * ratio)));
  FSeries1Adapter->SetLayout(FBottomAxis->min(), FBottomAxis->max(), columns, ratio);
  FSeries2Adapter->SetLayout(FBottomAxis->min(), FBottomAxis->max(), columns, ratio);
  if (FSelectedAdapter) FSelectedAdapter->SetLayout(FBottomAxis->min(), FBottomAxis->max(), columns, ratio);
  if (!FFlushQueued) {
    FFlushQueued = true;
    QTimer::singleShot(0, this, [this] {
      FFlushQueued = false;
      FlushSeries();
    });
  }
}

const std::vector<TPlotPoint>& TMainWindow::Series1Points() const {
  return FSeries1Adapter->Points();
}

const std::vector<TPlotPoint>& TMainWindow::Series2Points() const {
  return FSeries2Adapter->Points();
}

void TMainWindow::FlushSeries() {
  FSeries1Adapter->Flush();
  FSeries2Adapter->Flush();
  if (FSelectedAdapter) FSelectedAdapter->Flush();
  if (FConcordance) FConcordance->Model()->HitsChanged();
}

}  // namespace tamsel
