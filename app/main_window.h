// TMainWindow: the program's one window. It lays out the controls of the
// start window with their captions, fonts and start states, assembles the
// panels (the chart, the concordance beside it in a splitter, the bars and
// buttons over the chart's corners, the progress over its foot), defines
// the commands once as QActions, and hands every command to TForm1
// (app/analysis.h) through an adapter of its controls.
//
// What a search found is one TSearchResult (app/search_result.h) that the
// chart, the concordance, the comparison and the exports read; ReplaceResult
// is the one place it changes, at a load and at the start of a search.
//
// Searches run on a worker thread (app/search_runner.h) whose hits arrive in
// batches through the event loop, so no handler ever runs inside a search.
// No exception crosses Qt's event loop: each command runs under
// TForm1::HandleEvent, which shows an error box titled "Tamsel" for whatever
// leaves it.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/plot_reduction.h"
#include "app/search_result.h"
#include "platform/text_encoding.h"

class QAction;
class QTimer;
class QButtonGroup;
class QChart;
class QChartView;
class QComboBox;
class QCheckBox;
class QCoreApplication;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolButton;
class QValueAxis;

namespace tamsel {

class TChartPanel;
class TCollocatesPanel;
class TComparisonWindow;
class TConcordancePanel;
class TCorpusWindow;
class TDictionaryMenu;
class TEncodingBox;
class TForm1;
class TGrep;
class TLiveSearchBar;
class TProgressPanel;
class TSearchRunner;
class TWordListPanel;
class TWordsPanel;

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
  // The grep the pattern is checked with (and expanded, for the tooltip):
  // the pattern and switches the next search takes.
  TGrep& Grep();
  TSearchRunner* Runner() const { return FRunner; }
  // What the last search found (or the loaded file, before one).
  const std::shared_ptr<TSearchResult>& Result() const { return FResult; }
  TChartPanel* ChartPanel() const { return FChart; }
  QChartView* ChartView() const;
  QChart* Chart() const;
  QLineSeries* Series1() const;
  QLineSeries* Series2() const;
  QLineSeries* SelectedSeries() const;
  QValueAxis* BottomAxis() const;
  QValueAxis* LeftAxis() const;
  QValueAxis* RightAxis() const;
  QButtonGroup* RatioButtons() const { return FRatioButtons; }
  QSplitter* Splitter() const { return FSplitter; }
  // Shown only while a search runs, over the foot of the chart.
  QWidget* ProgressPanel() const;
  QProgressBar* Progress() const;
  QCheckBox* LiveSearchBox() const;
  QLabel* LiveStatus() const;
  TConcordancePanel* Concordance() const { return FConcordance; }
  QToolButton* ConcordanceButton() const { return FConcordanceButton; }
  void SetConcordanceOpen(bool Open);
  TDictionaryMenu* Dictionaries() const { return FDictionaries; }
  QToolButton* DictionaryButton() const;
  QAction* FuzzyAction() const;
  QAction* SynonymAction() const;
  // 語彙素で検索: the pattern is a word, found by its dictionary form.
  QAction* LemmaAction() const;
  // The panels of words beside the concordance, opened on demand.
  TCollocatesPanel* Collocates() const { return FCollocates; }
  TWordListPanel* WordList() const { return FWordList; }
  void SetCollocatesOpen(bool Open);
  void SetWordListOpen(bool Open);
  // Runs the synonym dictionary dialog; the dictionary changes on OK.
  void EditSynonyms();
  // Opens the comparison window (比較), suggesting the pattern and file of
  // the window; Files, when given, become rows.
  TComparisonWindow* OpenComparison(const QStringList& Files = {});
  // Opens the corpus window (コーパス), suggesting the pattern of the
  // window; Paths, when given (a folder, or files), become its corpus.
  TCorpusWindow* OpenCorpus(const QStringList& Paths = {});
  void ShowLines(double Min, double Max);
  void ShowWholeFile();
  bool SaveChart(const QString& Path, QSize Size);
  // Asks for a size and a file and saves the chart there.
  void SaveChartAs();
  // Asks for a file and writes the concordance's rows as CSV.
  void ExportConcordanceCsv();
  QComboBox* EncodingBox() const;
  TEncodingBox* EncodingPanel() const { return FEncoding; }
  // The commands, each defined once: buttons, menus and keys share them.
  QAction* ConcordanceAction() const { return FConcordanceAction; }
  QAction* ComparisonAction() const { return FComparisonAction; }
  QAction* CorpusAction() const { return FCorpusAction; }
  QAction* WholeFileAction() const { return FWholeFileAction; }
  QAction* SaveChartAction() const { return FSaveChartAction; }
  QAction* SaveCsvAction() const { return FSaveCsvAction; }
  QAction* CancelAction() const { return FCancelAction; }
  QAction* CollocatesAction() const { return FCollocatesAction; }
  QAction* WordListAction() const { return FWordListAction; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  // However the window is closed (終了, the window manager), a running
  // search ends with it.
  void closeEvent(QCloseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  class TView;
  class TGrepAdapter;
  class THitSink;

  void CreateControls();
  void CreatePanels();
  void CreateActions();
  void Connect();
  // The one place the result changes: every view reads the new one.
  void ReplaceResult(std::shared_ptr<TSearchResult> Result);
  // An empty result for the loaded file: no pattern, no hits.
  void ClearResult();
  // A result for Request over the loaded file's lines.
  std::shared_ptr<TSearchResult> MakeResult(const TSearchRequest& Request) const;
  // How the loaded file is read, in the read-mode box and the title.
  void ShowReadMode();
  void HitsFound(const std::vector<int64_t>& Lines);
  // Draws (and lists, where the concordance is open) the hits taken since
  // the last time.
  void ShowHits();
  // Brings the concordance's rows up to the hits taken.
  void ListHits();
  // The bars and buttons over the chart's corners.
  void LayOutOverlays();
  // The pattern field's tooltip: what the pattern becomes after the
  // dictionaries.
  void UpdateExpandedTip();
  void ShowSelectedHits();
  // Runs one command of the window under TForm1::HandleEvent, then draws.
  void Dispatch(const std::function<void()>& Command);
  void SetHitLabelText(const QString& Text);
  // Shows or hides a panel of the pane under the chart; the pane opens with
  // its first panel and closes with its last.
  void ShowPanel(QWidget* Panel, bool Open);
  // A panel's table, as CSV, where the user chooses.
  void ExportPanelCsv(const TWordsPanel& Panel, const QString& Caption);
  // The collocates of the result, once its search has ended.
  void CountCollocates();

  QLabel* FLabel1 = nullptr;
  QLabel* FHitLabel = nullptr;
  QLabel* FLabel3 = nullptr;
  QGroupBox* FRatioRadioGroup = nullptr;
  QButtonGroup* FRatioButtons = nullptr;
  QPushButton* FLoadButton = nullptr;
  QPushButton* FQuitButton = nullptr;
  QPushButton* FGrepButton = nullptr;
  QLineEdit* FEdit1 = nullptr;
  QPushButton* FFlatBotton = nullptr;

  QSplitter* FSplitter = nullptr;
  TChartPanel* FChart = nullptr;
  TConcordancePanel* FConcordance = nullptr;
  QSplitter* FPane = nullptr;  // under the chart: the concordance and the panels of words
  TCollocatesPanel* FCollocates = nullptr;
  TWordListPanel* FWordList = nullptr;
  TProgressPanel* FProgress = nullptr;
  TLiveSearchBar* FLiveSearch = nullptr;
  TDictionaryMenu* FDictionaries = nullptr;
  TEncodingBox* FEncoding = nullptr;
  QToolButton* FConcordanceButton = nullptr;
  QToolButton* FComparisonButton = nullptr;
  TComparisonWindow* FComparison = nullptr;
  TCorpusWindow* FCorpus = nullptr;
  QToolButton* FCorpusButton = nullptr;

  QAction* FConcordanceAction = nullptr;
  QAction* FComparisonAction = nullptr;
  QAction* FCorpusAction = nullptr;
  QAction* FWholeFileAction = nullptr;
  QAction* FSaveChartAction = nullptr;
  QAction* FSaveCsvAction = nullptr;
  QAction* FCancelAction = nullptr;
  QAction* FCollocatesAction = nullptr;
  QAction* FWordListAction = nullptr;

  TFileChooser FFileChooser;
  TSaveChooser FSaveChooser;
  QString FGivenPath;     // a path LoadFile hands to the load command instead of the dialog
  std::string FFileName;  // the last confirmed path, as file-system bytes
  TTextEncoding_t FReadEncoding = tenc_Cp932;  // as the last load read the file
  TReadMode FReadMode = TReadMode::Stored;     // as searches read it
  QString FLoadedName;                         // for the title
  int64_t FLoadedLines = 0;
  int FGrownBy = 0;  // how much the window grew for the pane under the chart
  int FGrownTo = 0;  // and the height it grew to

  TSearchRunner* FRunner = nullptr;
  QTimer* FShowHitsTimer = nullptr;  // a show of hits put off until it is due
  QElapsedTimer FHitsShown;          // since the last show; invalid before a search's first
  std::shared_ptr<TSearchResult> FResult;
  std::unique_ptr<THitSink> FHitSink;
  std::unique_ptr<TGrepAdapter> FPort;
  std::unique_ptr<TView> FView;
  std::unique_ptr<TForm1> FForm;
};

}  // namespace tamsel
