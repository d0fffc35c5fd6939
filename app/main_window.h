// TMainWindow: the program's one window on Qt Widgets and Qt Charts. It lays
// out the controls and the chart with their captions, fonts and start states,
// owns the file grep, and hands every command to TForm1 (app/analysis.h)
// through an adapter of its controls.
//
// No exception crosses Qt's event loop: each command runs under
// TForm1::HandleEvent, which shows an error box titled "Tamsel" for whatever
// leaves it. While a search runs, the reader's ProcessMessages hook lets Qt
// handle the window's events, so the window stays live.
//
// Each series keeps every point the analysis gives it, but the chart draws
// only what its pixel columns can show of them (app/plot_reduction.h), so a
// file of millions of lines draws as fast as a short one.
//
// The Japanese captions use IPA P Gothic, the usual Linux stand-in for the
// proportional Gothic font of Japanese Windows; font heights are pixels.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/plot_reduction.h"
#include "platform/events.h"
#include "regex/front/preprocessor.h"

class QAction;
class QButtonGroup;
class QDragEnterEvent;
class QDropEvent;
class QCheckBox;
class QCoreApplication;
class QChart;
class QChartView;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QRubberBand;
class QTimer;
class QToolButton;
class QValueAxis;

namespace tamsel {

class TComparisonWindow;
class TConcordancePanel;
class TForm1;
class TGrep;
class TComponent;

// Shows an error message (code page 932) the way the event loop shows an
// exception: a modal error box titled "Tamsel".
void ShowException(const std::string& Message, QWidget* Parent = nullptr);

// Installs Qt's own translations (file dialogs, message box buttons) for the
// system's language, where Qt has them; true when one was installed.
bool InstallQtTranslations(QCoreApplication& App);

class TMainWindow : public QWidget {
  Q_OBJECT

 public:
  // Asks for a text file; returns its path, or an empty string for cancel.
  using TFileChooser = std::function<QString(QWidget* Parent)>;
  // Asks where to save: returns a path, or an empty string for cancel.
  using TSaveChooser =
      std::function<QString(QWidget* Parent, const QString& Caption, const QString& Filter)>;

  explicit TMainWindow(QWidget* Parent = nullptr);
  ~TMainWindow() override;

  // The one filter of the file-open dialog.
  static QString OpenDialogFilter();
  // Replaces the file-open dialog (the default runs a QFileDialog).
  void SetFileChooser(TFileChooser Chooser) { FFileChooser = std::move(Chooser); }
  void SetSaveChooser(TSaveChooser Chooser) { FSaveChooser = std::move(Chooser); }
  // Loads Path as ファイル読みこみ does after the dialog confirmed it (a
  // file named on the command line); errors are shown like the command's.
  void LoadFile(const QString& Path);

  // The parts, for inspection.
  TForm1& Form() { return *FForm; }
  TGrep& Grep() { return *FGrep; }
  QChartView* ChartView() const { return FChartView; }
  QChart* Chart() const { return FChart; }
  QLineSeries* Series1() const { return FSeries1; }
  QLineSeries* Series2() const { return FSeries2; }
  QValueAxis* BottomAxis() const { return FBottomAxis; }
  QValueAxis* LeftAxis() const { return FLeftAxis; }
  QValueAxis* RightAxis() const { return FRightAxis; }
  QButtonGroup* RatioButtons() const { return FRatioButtons; }
  // Shown only while a search runs, over the foot of the chart.
  QWidget* ProgressPanel() const { return FProgressPanel; }
  QProgressBar* Progress() const { return FProgress; }
  // Search as you type: the switch over the chart's top left corner, and the
  // line beside it that shows a pattern not valid yet.
  QCheckBox* LiveSearchBox() const { return FLiveSearchBox; }
  QLabel* LiveStatus() const { return FLiveStatus; }
  // The concordance, below the chart once opened (用例一覧).
  TConcordancePanel* Concordance() const { return FConcordance; }
  QToolButton* ConcordanceButton() const { return FConcordanceButton; }
  void SetConcordanceOpen(bool Open);
  // The dictionaries: the menu button over the chart (辞書), its switches,
  // and the synonym dictionary the window searches with.
  QToolButton* DictionaryButton() const { return FDictionaryButton; }
  QAction* FuzzyAction() const { return FFuzzyAction; }
  QAction* SynonymAction() const { return FSynonymAction; }
  const REDictionary_t& Synonyms() const { return FSynonyms; }
  // Runs the synonym dictionary dialog; the dictionary changes on OK.
  void EditSynonyms();
  // Opens the comparison window (比較), suggesting the pattern and file of
  // the window; Files, when given, become rows at once.
  TComparisonWindow* OpenComparison(const QStringList& Files = {});
  // The points of the hits selected in the concordance.
  QLineSeries* SelectedSeries() const { return FSelectedSeries; }
  // Shows lines Min .. Max of the file (whole numbers), or the whole file.
  void ShowLines(double Min, double Max);
  void ShowWholeFile();
  // Writes the chart as a PNG or SVG picture of Size pixels (by the file
  // name's ending); false with nothing written when it cannot.
  bool SaveChart(const QString& Path, QSize Size);
  // Asks for a file and writes the concordance's hits as CSV.
  void ExportConcordanceCsv();
  // The encoding files are read in, over the chart's bottom left corner.
  QComboBox* EncodingBox() const { return FEncodingBox; }
  // Every point the analysis gave the two series; the chart draws of them
  // only what its pixel columns can show.
  const std::vector<TPlotPoint>& Series1Points() const;
  const std::vector<TPlotPoint>& Series2Points() const;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  // However the window is closed (終了, the window manager), a running
  // search ends with it.
  void closeEvent(QCloseEvent* Event) override;

 private:
  class TView;
  class TSeriesAdapter;
  class TGrepAdapter;

  void CreateControls();
  void CreateChart();
  void CreateProgressPanel();
  void CreateLiveSearch();
  void CreateConcordance();
  void CreateDictionaryMenu();
  // The switches of the menu to the analysis and the button's caption.
  void ApplyDictionaries();
  // The pattern field's tooltip: what the pattern becomes after the
  // dictionaries.
  void UpdateExpandedTip();
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  // The chart's mouse: hover tooltips, a click selects a hit, a drag zooms
  // into lines, the wheel zooms, a middle or Shift drag pans.
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void ShowChartMenu(const QPoint& At);
  // The line number under a point of the chart view.
  double LineAt(const QPointF& ViewPoint) const;
  // The hit nearest to a point of the chart view within a few pixels, or -1.
  int64_t HitAt(const QPointF& ViewPoint) const;
  void ShowSelectedHits();
  void SaveChartAs();
  void CreateEncodingBox();
  // Lays the chart over all the window right of the controls, and the
  // progress panel over the chart's foot.
  void LayOutChart();
  // Shows as much of the live status (its tooltip) as the line holds.
  void FitLiveStatus();
  // Shows how much of the file the running search has read.
  void UpdateProgress();
  // Runs one command of the window under TForm1::HandleEvent.
  void Dispatch(void (TForm1::*Handler)());
  // Puts the points gathered by the analysis on the chart.
  void FlushSeries();
  // Takes the bottom axis' range and the plot's width in pixels as the
  // layout the series are reduced to, and queues a flush.
  void UpdatePlotLayout();
  // Marks the hit-rate label's new text and sizes it to fit.
  void SetHitLabelText(const QString& Text);

  QLabel* FLabel1 = nullptr;
  QLabel* FHitLabel = nullptr;
  QLabel* FLabel3 = nullptr;
  QChartView* FChartView = nullptr;
  QChart* FChart = nullptr;
  QGroupBox* FRatioRadioGroup = nullptr;
  QButtonGroup* FRatioButtons = nullptr;
  QPushButton* FLoadButton = nullptr;
  QPushButton* FQuitButton = nullptr;
  QPushButton* FGrepButton = nullptr;
  QLineEdit* FEdit1 = nullptr;
  QPushButton* FFlatBotton = nullptr;
  QLineSeries* FSeries1 = nullptr;  // drawn as points only
  QLineSeries* FSeries2 = nullptr;
  QValueAxis* FBottomAxis = nullptr;
  QValueAxis* FLeftAxis = nullptr;
  QValueAxis* FRightAxis = nullptr;
  QWidget* FProgressPanel = nullptr;
  QProgressBar* FProgress = nullptr;
  QPushButton* FCancelButton = nullptr;
  qint64 FSearchFileSize = 0;  // of the file the running search reads
  QCheckBox* FLiveSearchBox = nullptr;
  QLabel* FLiveStatus = nullptr;
  QTimer* FPauseTimer = nullptr;
  TConcordancePanel* FConcordance = nullptr;
  QToolButton* FConcordanceButton = nullptr;
  QLineSeries* FSelectedSeries = nullptr;
  std::unique_ptr<TSeriesAdapter> FSelectedAdapter;
  TSaveChooser FSaveChooser;
  QToolButton* FDictionaryButton = nullptr;
  QAction* FFuzzyAction = nullptr;
  QAction* FSynonymAction = nullptr;
  REDictionary_t FSynonyms;  // the grep's synonym dictionary, edited in the dialog
  QToolButton* FComparisonButton = nullptr;
  TGrep* FCompareGrep = nullptr;  // the comparison's searches, owned as the grep is
  TComparisonWindow* FComparison = nullptr;
  QRubberBand* FRubberBand = nullptr;
  QPointF FPressAt;           // where the left or middle button went down; null: none
  Qt::MouseButton FDragButton = Qt::NoButton;
  bool FPanning = false;
  bool FDragged = false;
  QComboBox* FEncodingBox = nullptr;

  TFileChooser FFileChooser;
  QString FGivenPath;  // a path LoadFile hands to the load command instead of the dialog
  std::string FFileName;  // the last confirmed path, as file-system bytes

  std::unique_ptr<TComponent> FOwner;  // owns the grep, like the form does
  TGrep* FGrep = nullptr;
  std::unique_ptr<TSeriesAdapter> FSeries1Adapter;
  std::unique_ptr<TSeriesAdapter> FSeries2Adapter;
  std::unique_ptr<TGrepAdapter> FGrepAdapter;
  std::unique_ptr<TView> FView;
  std::unique_ptr<TForm1> FForm;
  TProcessMessagesHook FPreviousHook;
  QElapsedTimer FClock;
  qint64 FNextFlush = 0;  // FClock time (ns) before which a search does not redraw
  // FClock time (ns) a search last handled the window's events.
  qint64 FLastEvents = std::numeric_limits<qint64>::min() / 2;
  bool FFlushQueued = false;
};

}  // namespace tamsel
