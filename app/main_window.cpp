#include "app/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <chrono>

#include "app/analysis.h"
#include "app/chart_panel.h"
#include "app/collocates_panel.h"
#include "app/comparison_view.h"
#include "app/concordance_view.h"
#include "app/corpus_view.h"
#include "app/dictionary_menu.h"
#include "app/encoding_box.h"
#include "app/live_search_bar.h"
#include "app/progress_panel.h"
#include "app/save_dialog.h"
#include "app/search_runner.h"
#include "app/word_list_panel.h"
#include "app/word_tables.h"
#include "grep/grep.h"
#include "platform/component.h"
#include "platform/cp932.h"
#include "regex/front/dbchar.h"

namespace tamsel {

namespace {

constexpr int kChartLeft = 143;   // the chart takes the window right of this
constexpr int kStartWidth = 628;  // the window's inside at start, also its least size
constexpr int kStartHeight = 365;
constexpr std::chrono::milliseconds kShowHitsEvery{50};  // hits drawn at most this often
constexpr int kConcordanceGrowth = 240;  // the table's room, where the screen has it

QString FromCp932(const std::string& Text) {
  return QString::fromStdString(Cp932ToUtf8(Text, true));
}

QString LoadedTitle(const QString& Name, TTextEncoding_t Encoding, int64_t Lines, bool InNotation,
                    TReadMode Mode) {
  // Thousands apart by a space: 12 345.
  QString count = QString::number(Lines);
  for (int i = count.size() - 3; i > 0; i -= 3) count.insert(i, QLatin1Char(' '));
  const QString title = QStringLiteral("Tamsel — %1 (%2, %3 行").arg(Name, TEncodingBox::Caption(Encoding), count);
  // A work in Aozora Bunko's notation says how it is read.
  return InNotation ? title + QStringLiteral(", %1)").arg(TEncodingBox::Caption(Mode)) : title + QLatin1Char(')');
}

QToolButton* OverlayButton(QAction* Action, const char* Name, QWidget* Parent) {
  auto* button = new QToolButton(Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setDefaultAction(Action);
  button->setFocusPolicy(Qt::NoFocus);
  button->resize(button->sizeHint());
  return button;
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
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tamsel"), FromCp932(Message), QMessageBox::Ok,
                  Parent);
  box.exec();
}

// The hits the analysis plots go into the window's result.
class TMainWindow::THitSink : public TAnalysisSeries {
 public:
  explicit THitSink(TMainWindow& Window) : W(Window) {}
  void Clear() override { W.ClearResult(); }
  void AddXY(double X, double /*Y: the ordinal, which the result counts itself*/) override {
    W.FResult->AddHit(static_cast<int64_t>(X));
  }
  void AddFirstHits(std::span<const int64_t> Lines) override { W.FResult->AddHits(Lines); }

 private:
  TMainWindow& W;
};

// The grep as the analysis sees it: the pattern is checked here, on the
// window's thread, and searched on the runner's.
class TMainWindow::TGrepAdapter : public TGrepPort {
 public:
  explicit TGrepAdapter(TMainWindow& Window) : W(Window), FOwner(nullptr) {
    // As the form creates it: both dictionary switches off, which sets the
    // (empty) pattern. A typed character finds every code page 932 code it
    // has.
    FChecker = new TGrep(&FOwner);
    FChecker->SetUseFuzzyCharDic(false);
    FChecker->SetUseSynonymDic(false);
    FChecker->SetUseEquivalentCodes(true);
  }

  TGrep& Checker() { return *FChecker; }

  void SetRegExp(const std::string& Pattern) override {
    const TSearchRequest request = Request(Pattern);
    // The checker's list points at the dictionary: it is kept alive here.
    FCheckerDic = request.SynonymDic;
    ApplyRequest(*FChecker, request);
    FPattern = Pattern;
  }
  void Grep(const std::string& FileName) override {
    TSearchRequest request = Request(FPattern);
    request.File = IdentifyFile(FileName);
    W.ReplaceResult(W.MakeResult(request));
    W.FRunner->Start(request);
  }
  void Cancel() override { W.FRunner->Cancel(); }
  void SetDictionaries(bool Fuzzy, bool Synonyms) override {
    FFuzzy = Fuzzy;
    FSynonyms = Synonyms;
    // The dictionary may be a new one too: the pattern field's tooltip
    // expands with it.
    FCheckerDic = W.FDictionaries->Dictionary();
    FChecker->GetListOfSynonymDic() = {FCheckerDic.get()};
    FChecker->SetUseFuzzyCharDic(Fuzzy);
    FChecker->SetUseSynonymDic(Synonyms);
  }
  void SetEncoding(TTextEncoding_t Encoding) override { W.FReadEncoding = Encoding; }
  void SetReadMode(TReadMode Mode) override { W.FReadMode = Mode; }

  // A search of Pattern with the switches and dictionary of now; with
  // 語彙素で検索 on, of the word Pattern (EWordsError when MeCab's
  // dictionary is missing).
  TSearchRequest Request(const std::string& Pattern) const {
    TSearchRequest request;
    request.File.Path = W.FFileName;
    request.Encoding = W.FReadEncoding;
    request.Mode = W.FReadMode;
    request.Pattern = Pattern;
    request.Fuzzy = FFuzzy;
    request.Synonyms = FSynonyms;
    request.SynonymDic = W.FDictionaries->Dictionary();
    if (W.FDictionaries->Lemma() && !Pattern.empty()) MakeLemmaRequest(request, Pattern);
    return request;
  }

 private:
  TMainWindow& W;
  TComponent FOwner;  // owns the checking grep, as the form owns its grep
  TGrep* FChecker;
  std::shared_ptr<const REDictionary_t> FCheckerDic;  // what the checker's synonym list points at
  std::string FPattern;
  bool FFuzzy = false;
  bool FSynonyms = false;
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
  void SetHitLabelCaption(const std::string& Caption) override { W.SetHitLabelText(FromCp932(Caption)); }
  TAnalysisSeries& Series1() override { return *W.FHitSink; }
  TAnalysisSeries& Series2() override { return W.FChart->Curve(); }
  void SetBottomAxisMaximum(double Maximum) override { W.FChart->SetLineCount(Maximum); }
  void Close() override { W.close(); }
  void ReportError(const std::string& Message) override {
    W.FChart->Flush();  // what the handler did before it failed is shown behind the box
    ShowException(Message, &W);
  }
  void SearchRunning(bool Running) override {
    if (Running) {
      W.FProgress->Start(static_cast<uint64_t>(std::max<int64_t>(0, W.FResult->Request().File.Size)));
    } else {
      W.FProgress->Stop();
    }
  }
  void StartPause(int Milliseconds) override { W.FLiveSearch->StartPause(Milliseconds); }
  void ShowLiveState(const std::string& Error, int32_t ErrorCharacter,
                     const std::string& ShownPattern) override {
    W.FLiveSearch->ShowState(FromCp932(Error), ErrorCharacter, FromCp932(ShownPattern));
  }
  void SetSmoothingStale(bool Stale) override {
    // Greyed, with a word on why, while the points belong to a later search.
    W.FChart->SetCurveStale(Stale);
    QPalette pal = W.FHitLabel->palette();
    pal.setColor(QPalette::WindowText, Stale ? QColor(Qt::gray) : W.palette().color(QPalette::WindowText));
    W.FHitLabel->setPalette(pal);
    W.FHitLabel->setToolTip(Stale ? QStringLiteral("前の検索の値です。スムージング解析で更新します。")
                                  : QString());
  }
  void FileLoaded(const std::string& Path, const TTextSourceInfo& Info, int64_t Lines) override {
    W.FLoadedName = QFileInfo(QFile::decodeName(QByteArray::fromStdString(Path))).fileName();
    W.FLoadedLines = Lines;
    W.FReadEncoding = Info.Encoding;
    W.ShowReadMode();
    W.ClearResult();
    // The words of the file that is no longer loaded go with it.
    W.FWordList->Clear();
    if (!W.FWordList->isHidden()) W.SetWordListOpen(true);
  }
  void ShowNotice(const std::string& Message) override {
    W.FChart->Flush();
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
  // A text file dropped on the window is loaded as ファイル読みこみ loads it.
  setAcceptDrops(true);

  FFileChooser = [](QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(OpenDialogFilter());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
  };
  FSaveChooser = &ChooseSavePath;

  FRunner = new TSearchRunner(this);
  FShowHitsTimer = new QTimer(this);
  FShowHitsTimer->setSingleShot(true);
  CreateControls();
  CreateActions();
  CreatePanels();
  FHitSink = std::make_unique<THitSink>(*this);
  FPort = std::make_unique<TGrepAdapter>(*this);
  FView = std::make_unique<TView>(*this);
  FForm = std::make_unique<TForm1>(*FView, *FPort);
  FResult = std::make_shared<TSearchResult>(TSearchRequest{}, 0);
  ReplaceResult(FResult);
  Connect();
  UpdateExpandedTip();
  LayOutOverlays();
}

TMainWindow::~TMainWindow() {
  // The comparison's searches end with it; the window's with its runner,
  // before the analysis they report to.
  delete FComparison;
  FComparison = nullptr;
  delete FRunner;
  FRunner = nullptr;
  // The panels go before the analysis and the result they report to.
  delete FSplitter;
  FSplitter = nullptr;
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

  // The chart first, so that the controls created after it come first in
  // the tab order as they always did.
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->setObjectName(QStringLiteral("ChartSplitter"));
  FSplitter->setChildrenCollapsible(false);
  FSplitter->setGeometry(kChartLeft, 0, kStartWidth - kChartLeft, kStartHeight);
  FChart = new TChartPanel(FSplitter);
  FSplitter->addWidget(FChart);

  FRatioRadioGroup = new QGroupBox(QStringLiteral("回数"), this);
  FRatioRadioGroup->setObjectName(QStringLiteral("RatioRadioGroup"));
  FRatioRadioGroup->setGeometry(16, 208, 97, 105);
  FRatioButtons = new QButtonGroup(FRatioRadioGroup);
  auto* layout = new QVBoxLayout(FRatioRadioGroup);
  layout->setContentsMargins(6, 2, 2, 2);
  layout->setSpacing(0);
  const QString items[] = {QStringLiteral("x 5.000"), QStringLiteral("x 10.00"), QStringLiteral("x 15.00"),
                           QStringLiteral("x 20.00"), QStringLiteral("x 25.00")};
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

  QWidget* order[] = {FRatioButtons->button(0), FRatioButtons->button(1), FRatioButtons->button(2),
                      FRatioButtons->button(3), FRatioButtons->button(4), FLoadButton,
                      FQuitButton,              FGrepButton,              FEdit1,
                      FFlatBotton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TMainWindow::CreateActions() {
  FConcordanceAction = new QAction(QStringLiteral("用例一覧"), this);
  FConcordanceAction->setObjectName(QStringLiteral("ConcordanceAction"));
  FConcordanceAction->setToolTip(QStringLiteral("ヒットした行を文脈つきで一覧します (Ctrl+L)"));
  FConcordanceAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  FConcordanceAction->setCheckable(true);
  FComparisonAction = new QAction(QStringLiteral("比較..."), this);
  FComparisonAction->setObjectName(QStringLiteral("ComparisonAction"));
  FComparisonAction->setIconText(QStringLiteral("比較"));
  FComparisonAction->setToolTip(QStringLiteral("いくつかの語やファイルの出現分布を並べて比べます (Ctrl+M)"));
  FComparisonAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  FCorpusAction = new QAction(QStringLiteral("コーパス..."), this);
  FCorpusAction->setObjectName(QStringLiteral("CorpusAction"));
  FCorpusAction->setIconText(QStringLiteral("コーパス"));
  FCorpusAction->setToolTip(QStringLiteral("フォルダやいくつものファイルをまとめて検索します (Ctrl+Shift+O)"));
  FCorpusAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  FWholeFileAction = new QAction(QStringLiteral("全体を表示"), this);
  FWholeFileAction->setObjectName(QStringLiteral("WholeFileAction"));
  FSaveChartAction = new QAction(QStringLiteral("グラフを画像で保存..."), this);
  FSaveChartAction->setObjectName(QStringLiteral("SaveChartAction"));
  FSaveCsvAction = new QAction(QStringLiteral("用例をCSVで保存..."), this);
  FSaveCsvAction->setObjectName(QStringLiteral("SaveCsvAction"));
  FCancelAction = new QAction(QStringLiteral("検索を中止"), this);
  FCancelAction->setObjectName(QStringLiteral("CancelAction"));
  FCancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
  FCollocatesAction = new QAction(QStringLiteral("共起語"), this);
  FCollocatesAction->setObjectName(QStringLiteral("CollocatesAction"));
  FCollocatesAction->setToolTip(QStringLiteral("ヒットの前後に現れる語を関連の強さで一覧します (Ctrl+K)"));
  FCollocatesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  FCollocatesAction->setCheckable(true);
  FWordListAction = new QAction(QStringLiteral("語彙表"), this);
  FWordListAction->setObjectName(QStringLiteral("WordListAction"));
  FWordListAction->setToolTip(QStringLiteral("ファイルの語を辞書形・品詞・頻度で一覧します (Ctrl+J)"));
  FWordListAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
  FWordListAction->setCheckable(true);
  // The keys work anywhere in the window.
  addActions({FConcordanceAction, FComparisonAction, FCorpusAction, FCancelAction, FCollocatesAction,
              FWordListAction});
}

void TMainWindow::CreatePanels() {
  // Under the chart, side by side: the concordance, the collocates, the
  // word list, each shown on demand.
  FPane = new QSplitter(Qt::Horizontal, FSplitter);
  FPane->setObjectName(QStringLiteral("PaneSplitter"));
  FPane->setChildrenCollapsible(false);
  FSplitter->addWidget(FPane);
  FConcordance = new TConcordancePanel(FPane);
  FCollocates = new TCollocatesPanel(FPane);
  FWordList = new TWordListPanel(FPane);
  for (QWidget* panel : {static_cast<QWidget*>(FConcordance), static_cast<QWidget*>(FCollocates),
                         static_cast<QWidget*>(FWordList)}) {
    FPane->addWidget(panel);
    panel->hide();
  }
  FPane->setStretchFactor(0, 3);
  FPane->setStretchFactor(1, 2);
  FPane->setStretchFactor(2, 2);
  FPane->hide();
  FSplitter->setStretchFactor(0, 3);
  FSplitter->setStretchFactor(1, 2);

  // Over the chart's free corners, so that no control of the start window
  // moves: the live search top left, the buttons top right, the encoding
  // bottom left, the progress over the foot.
  FLiveSearch = new TLiveSearchBar(FChart);
  FLiveSearch->move(6, 3);
  FDictionaries = new TDictionaryMenu(FChart);
  FComparisonButton = OverlayButton(FComparisonAction, "ComparisonButton", FChart);
  FConcordanceButton = OverlayButton(FConcordanceAction, "ConcordanceButton", FChart);
  FCorpusButton = OverlayButton(FCorpusAction, "CorpusButton", FChart);
  FEncoding = new TEncodingBox(FChart);
  FProgress = new TProgressPanel(FChart);

  // The chart's menu: the same commands.
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  FChart->setContextMenuPolicy(Qt::ActionsContextMenu);
  FChart->addActions({FConcordanceAction, FCollocatesAction, FWordListAction, FWholeFileAction,
                      FComparisonAction, FCorpusAction, separator, FSaveChartAction, FSaveCsvAction});
  // The words' commands beside 語彙素で検索 too.
  FDictionaries->menu()->addActions({FCollocatesAction, FWordListAction});
}

void TMainWindow::Connect() {
  connect(FLoadButton, &QPushButton::clicked, this, [this] { Dispatch([this] { FForm->LoadButtonClick(); }); });
  connect(FGrepButton, &QPushButton::clicked, this, [this] { Dispatch([this] { FForm->GrepButtonClick(); }); });
  connect(FFlatBotton, &QPushButton::clicked, this, [this] { Dispatch([this] { FForm->FlatBottonClick(); }); });
  connect(FQuitButton, &QPushButton::clicked, this, [this] { Dispatch([this] { FForm->QuitButtonClick(); }); });
  // Return in the pattern field analyses, once there is a file to search.
  connect(FEdit1, &QLineEdit::returnPressed, this, [this] {
    if (FGrepButton->isEnabled()) Dispatch([this] { FForm->GrepButtonClick(); });
  });
  connect(FEdit1, &QLineEdit::textEdited, this, [this] { FForm->PatternChanged(); });
  connect(FEdit1, &QLineEdit::textChanged, this, &TMainWindow::UpdateExpandedTip);

  // The search on its thread: hits as they come, its progress, its end.
  connect(FRunner, &TSearchRunner::Found, this, &TMainWindow::HitsFound);
  connect(FRunner, &TSearchRunner::Progress, FProgress, [this](uint64_t Read, uint64_t) { FProgress->SetRead(Read); });
  connect(FShowHitsTimer, &QTimer::timeout, this, &TMainWindow::ShowHits);
  connect(FRunner, &TSearchRunner::Finished, this, [this](const TSearchEnd& End) {
    ShowHits();  // what came since the last show
    FResult->SetState(End.Kind == TSearchEnd::Done        ? TSearchResult::TState::Done
                      : End.Kind == TSearchEnd::Cancelled ? TSearchResult::TState::Cancelled
                                                          : TSearchResult::TState::Failed);
    Dispatch([&] { FForm->SearchEnded(End); });
    if (End.Kind == TSearchEnd::Done) CountCollocates();
  });
  connect(FCancelAction, &QAction::triggered, this, [this] { FForm->CancelSearch(); });
  connect(FProgress, &TProgressPanel::CancelRequested, FCancelAction, &QAction::trigger);

  connect(FLiveSearch, &TLiveSearchBar::Toggled, this, [this](bool On) { FForm->SetLiveSearch(On); });
  connect(FLiveSearch, &TLiveSearchBar::PauseEnded, this, [this] { Dispatch([this] { FForm->PauseEnded(); }); });
  connect(FDictionaries, &TDictionaryMenu::Changed, this, [this] {
    FForm->SetDictionaries(FDictionaries->Fuzzy(), FDictionaries->Synonyms());
    UpdateExpandedTip();
    LayOutOverlays();
  });
  connect(FEncoding, &TEncodingBox::Chosen, this, [this](TTextEncoding_t Encoding) {
    Dispatch([&] { FForm->SetEncoding(Encoding); });
    FEncoding->SetEncoding(FForm->Encoding());  // a reading that failed took the choice back
  });
  connect(FEncoding, &TEncodingBox::ReadModeChosen, this, [this](TReadMode Mode) {
    Dispatch([&] { FForm->SetReadMode(Mode); });
    ShowReadMode();
    if (FWordList->isVisible()) SetWordListOpen(true);  // its words as now read
  });

  connect(FConcordanceAction, &QAction::toggled, this, &TMainWindow::SetConcordanceOpen);
  connect(FCollocatesAction, &QAction::toggled, this, &TMainWindow::SetCollocatesOpen);
  connect(FWordListAction, &QAction::toggled, this, &TMainWindow::SetWordListOpen);
  connect(FCollocates, &TCollocatesPanel::Chosen, this, [this](const std::string& Word, const std::vector<int64_t>& Lines) {
    // The concordance shows the hits with the collocate near them.
    if (Word.empty()) {
      FConcordance->Model()->SetLineFilter(std::nullopt);
    } else {
      FConcordance->Model()->SetLineFilter(Lines, QStringLiteral("共起語「%1」").arg(FromCp932(Word)));
      SetConcordanceOpen(true);
    }
    FConcordance->UpdateCount();
  });
  for (TWordsPanel* panel : {static_cast<TWordsPanel*>(FCollocates), static_cast<TWordsPanel*>(FWordList)}) {
    connect(panel, &TWordsPanel::Failed, this, [this](const std::string& Message) { ShowException(Message, this); });
  }
  connect(FCollocates, &TWordsPanel::ExportCsvRequested, this,
          [this] { ExportPanelCsv(*FCollocates, QStringLiteral("共起語をCSVで保存")); });
  connect(FWordList, &TWordsPanel::ExportCsvRequested, this,
          [this] { ExportPanelCsv(*FWordList, QStringLiteral("語彙表をCSVで保存")); });
  connect(FComparisonAction, &QAction::triggered, this, [this] { OpenComparison(); });
  connect(FCorpusAction, &QAction::triggered, this, [this] { OpenCorpus(); });
  connect(FWholeFileAction, &QAction::triggered, this, &TMainWindow::ShowWholeFile);
  connect(FSaveChartAction, &QAction::triggered, this, &TMainWindow::SaveChartAs);
  connect(FSaveCsvAction, &QAction::triggered, this, &TMainWindow::ExportConcordanceCsv);
  connect(FConcordance, &TConcordancePanel::ExportCsvRequested, FSaveCsvAction, &QAction::trigger);

  // The chart and the concordance follow each other.
  connect(FConcordance, &TConcordancePanel::SelectionChanged, this, &TMainWindow::ShowSelectedHits);
  connect(FChart, &TChartPanel::HitChosen, this, [this](size_t Hit, bool Clicked) {
    if (Clicked) SetConcordanceOpen(true);
    ListHits();  // the hit is chosen through its row, the panel open or not
    FConcordance->ShowHit(Hit);
  });
  connect(FChart, &TChartPanel::RangeChanged, FConcordance, &TConcordancePanel::SetVisibleRange);
  connect(FChart, &TChartPanel::Resized, this, &TMainWindow::LayOutOverlays);
}

TGrep& TMainWindow::Grep() {
  return FPort->Checker();
}

QChartView* TMainWindow::ChartView() const {
  return FChart;
}
QChart* TMainWindow::Chart() const {
  return FChart->Chart();
}
QLineSeries* TMainWindow::Series1() const {
  return FChart->Series1();
}
QLineSeries* TMainWindow::Series2() const {
  return FChart->Series2();
}
QLineSeries* TMainWindow::SelectedSeries() const {
  return FChart->SelectedSeries();
}
QValueAxis* TMainWindow::BottomAxis() const {
  return FChart->BottomAxis();
}
QValueAxis* TMainWindow::LeftAxis() const {
  return FChart->LeftAxis();
}
QValueAxis* TMainWindow::RightAxis() const {
  return FChart->RightAxis();
}
QWidget* TMainWindow::ProgressPanel() const {
  return FProgress;
}
QProgressBar* TMainWindow::Progress() const {
  return FProgress->Bar();
}
QCheckBox* TMainWindow::LiveSearchBox() const {
  return FLiveSearch->Switch();
}
QLabel* TMainWindow::LiveStatus() const {
  return FLiveSearch->Status();
}
QToolButton* TMainWindow::DictionaryButton() const {
  return FDictionaries;
}
QAction* TMainWindow::FuzzyAction() const {
  return FDictionaries->FuzzyAction();
}
QAction* TMainWindow::SynonymAction() const {
  return FDictionaries->SynonymAction();
}
QAction* TMainWindow::LemmaAction() const {
  return FDictionaries->LemmaAction();
}
QComboBox* TMainWindow::EncodingBox() const {
  return FEncoding->Box();
}

void TMainWindow::ReplaceResult(std::shared_ptr<TSearchResult> Result) {
  FShowHitsTimer->stop();
  FHitsShown.invalidate();
  FResult = std::move(Result);
  FChart->SetResult(FResult);
  FConcordance->Model()->SetResult(FResult);
  FCollocates->Clear();  // they were of the last question
}

std::shared_ptr<TSearchResult> TMainWindow::MakeResult(const TSearchRequest& Request) const {
  auto result = std::make_shared<TSearchResult>(Request, FForm->LineCount());
  result->SetMeasuredLines(0, FForm->MeasuredLineCount());
  return result;
}

void TMainWindow::ClearResult() {
  TSearchRequest request = FPort->Request(std::string());
  request.File = IdentifyFile(FFileName);
  ReplaceResult(MakeResult(request));
}

void TMainWindow::ShowReadMode() {
  const bool notation = FForm->InNotation();
  FEncoding->SetReadMode(FForm->ReadMode(), notation);
  LayOutOverlays();
  setWindowTitle(LoadedTitle(FLoadedName, FReadEncoding, FLoadedLines, notation, FForm->ReadMode()));
}

void TMainWindow::HitsFound(const std::vector<int64_t>& Lines) {
  FForm->GrepMatches(Lines);
  // A batch comes at least every few thousand hits: a search of millions
  // brings thousands, and drawing and listing each cost more than the
  // search. They are shown as they come, at most every kShowHitsEvery; the
  // first of a search at once, the rest when the search ends.
  if (!FHitsShown.isValid() || FHitsShown.elapsed() >= kShowHitsEvery.count()) {
    ShowHits();
  } else if (!FShowHitsTimer->isActive()) {
    FShowHitsTimer->start(static_cast<int>(kShowHitsEvery.count() - FHitsShown.elapsed()));
  }
}

void TMainWindow::ShowHits() {
  FShowHitsTimer->stop();
  FHitsShown.start();
  FChart->HitsAdded();
  FChart->Flush();
  // Qt's table keeps an item for each row, millions for "." in a big file:
  // a closed concordance takes its rows when something asks for them.
  if (!FConcordance->isHidden()) ListHits();
}

void TMainWindow::ListHits() {
  FConcordance->Model()->HitsChanged();
}

void TMainWindow::Dispatch(const std::function<void()>& Command) {
  try {
    FForm->HandleEvent(Command);
    FChart->Flush();
  } catch (...) {
    // Reporting itself failed (out of memory); nothing may reach Qt's loop.
  }
}

void TMainWindow::LoadFile(const QString& Path) {
  FGivenPath = Path;
  Dispatch([this] { FForm->LoadButtonClick(); });
  FGivenPath.clear();
}

void TMainWindow::SetHitLabelText(const QString& Text) {
  FHitLabel->setText(Text);
  // The label grows with its text from its left edge.
  FHitLabel->resize(std::max(8, FHitLabel->sizeHint().width()), FHitLabel->height());
}

void TMainWindow::SetConcordanceOpen(bool Open) {
  if (FConcordanceAction->isChecked() != Open) {
    FConcordanceAction->setChecked(Open);  // comes back here
    return;
  }
  if (Open) ListHits();
  ShowPanel(FConcordance, Open);
  if (Open) FConcordance->Table()->setFocus();
}

void TMainWindow::SetCollocatesOpen(bool Open) {
  if (FCollocatesAction->isChecked() != Open) {
    FCollocatesAction->setChecked(Open);  // comes back here
    return;
  }
  ShowPanel(FCollocates, Open);
  if (Open) {
    CountCollocates();
  } else {
    FCollocates->Cancel();
    // The filter is the panel's: the concordance shows every hit again.
    FConcordance->Model()->SetLineFilter(std::nullopt);
    FConcordance->UpdateCount();
  }
}

void TMainWindow::SetWordListOpen(bool Open) {
  if (FWordListAction->isChecked() != Open) {
    FWordListAction->setChecked(Open);  // comes back here
    return;
  }
  ShowPanel(FWordList, Open);
  if (!Open) {
    FWordList->Cancel();  // a count cut short is made again when it opens
  } else if (!FFileName.empty() && FForm->TextLines() &&
             (FWordList->Path() != FFileName || FWordList->Mode() != NotationOf(FReadMode))) {
    const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(FFileName))).fileName();
    FWordList->Count(FFileName, FReadEncoding, NotationOf(FReadMode), name);
  }
}

void TMainWindow::CountCollocates() {
  if (FCollocates->isHidden() || FCollocates->Result() == FResult) return;
  if (AskedFor(FResult->Request()).empty() || FResult->State() != TSearchResult::TState::Done) return;
  FCollocates->Count(FResult);
}

void TMainWindow::ShowPanel(QWidget* Panel, bool Open) {
  if (Open == !Panel->isHidden()) return;
  const bool paneWasOpen = !FPane->isHidden();
  Panel->setVisible(Open);
  bool anyOpen = false;
  for (int i = 0; i < FPane->count(); ++i) anyOpen = anyOpen || !FPane->widget(i)->isHidden();
  if (anyOpen == paneWasOpen) return;
  // The chart and the pane share the room right of the controls. Where the
  // screen has room below the window, the window grows into it first (and
  // gives it back when the pane closes), so that a small window keeps a
  // readable chart; it never grows past the screen.
  if (anyOpen) {
    const QRect screenRoom = screen() ? screen()->availableGeometry() : QRect();
    const int below = screenRoom.isValid() ? screenRoom.bottom() - frameGeometry().bottom() : 0;
    FGrownBy = isMaximized() || isFullScreen() ? 0 : std::clamp(below, 0, kConcordanceGrowth);
    if (FGrownBy > 0) resize(width(), height() + FGrownBy);
    FGrownTo = height();
  }
  FPane->setVisible(anyOpen);
  if (anyOpen) {
    const int room = FSplitter->height();
    const int chart = std::max(room - kConcordanceGrowth, room * 3 / 5);
    FSplitter->setSizes({chart, room - chart});
  } else if (FGrownBy > 0 && height() == FGrownTo) {
    resize(width(), height() - FGrownBy);
    FGrownBy = 0;
  }
}

void TMainWindow::ExportPanelCsv(const TWordsPanel& Panel, const QString& Caption) {
  const QString path = FSaveChooser(this, Caption, QStringLiteral("CSV ファイル (*.csv)"));
  if (path.isEmpty()) return;
  QFile file(path);
  const std::string csv = Panel.Csv();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) ||
      !file.flush()) {
    ShowException(Utf8ToCp932((path + QStringLiteral(": ") + file.errorString()).toStdString()), this);
  }
}

void TMainWindow::ShowSelectedHits() {
  std::vector<int64_t> lines;
  for (int row : FConcordance->SelectedRows()) lines.push_back(FConcordance->Model()->LineOfRow(row));
  FChart->SetSelectedLines(std::move(lines));
}

void TMainWindow::ShowLines(double Min, double Max) {
  FChart->ShowLines(Min, Max);
}

void TMainWindow::ShowWholeFile() {
  FChart->ShowWholeFile();
}

bool TMainWindow::SaveChart(const QString& Path, QSize Size) {
  return FChart->SaveChart(Path, Size);
}

void TMainWindow::SaveChartAs() {
  // The size first, then the file.
  QDialog ask(this);
  const QString title = QStringLiteral("グラフを画像で保存");
  ask.setWindowTitle(title);
  auto* form = new QFormLayout(&ask);
  auto* w = new QSpinBox(&ask);
  auto* h = new QSpinBox(&ask);
  w->setObjectName(QStringLiteral("ImageWidth"));
  h->setObjectName(QStringLiteral("ImageHeight"));
  w->setRange(100, 10000);
  h->setRange(100, 10000);
  const QSizeF chart = FChart->Chart()->size();
  w->setValue(chart.width() >= 100 ? int(chart.width()) * 2 : 1200);
  h->setValue(chart.height() >= 100 ? int(chart.height()) * 2 : 800);
  form->addRow(QStringLiteral("幅 (ピクセル)"), w);
  form->addRow(QStringLiteral("高さ (ピクセル)"), h);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
  // Wide enough for its title beside the caption bar's buttons.
  ask.setMinimumWidth(ask.fontMetrics().horizontalAdvance(title) + 160);
  if (ask.exec() != QDialog::Accepted) return;
  const QString path = FSaveChooser(this, title, QStringLiteral("PNG 画像 (*.png);;SVG 画像 (*.svg)"));
  if (path.isEmpty()) return;
  if (!SaveChart(path, QSize(w->value(), h->value()))) {
    ShowException(Utf8ToCp932((path + QStringLiteral(": 保存できませんでした")).toStdString()), this);
  }
}

void TMainWindow::ExportConcordanceCsv() {
  const QString path =
      FSaveChooser(this, QStringLiteral("用例をCSVで保存"), QStringLiteral("CSV ファイル (*.csv)"));
  if (path.isEmpty()) return;
  ListHits();
  FForm->HandleEvent([&] { FConcordance->Model()->WriteCsv(path); });
}

TComparisonWindow* TMainWindow::OpenComparison(const QStringList& Files) {
  if (!FComparison) {
    FComparison = new TComparisonWindow([this] { return FDictionaries->Dictionary(); }, FFileChooser,
                                        FSaveChooser, this);
    connect(FComparison, &TComparisonWindow::Failed, this,
            [this](const std::string& Message) { ShowException(Message, FComparison); });
  }
  const bool fuzzy = FDictionaries->Fuzzy(), synonyms = FDictionaries->Synonyms(),
             lemma = FDictionaries->Lemma();
  FComparison->Suggest(FEdit1->text(), QFile::decodeName(QByteArray::fromStdString(FFileName)), fuzzy,
                       synonyms, lemma);
  for (const QString& file : Files) FComparison->AddRow(FEdit1->text(), file, fuzzy, synonyms, lemma);
  FComparison->show();
  FComparison->raise();
  return FComparison;
}

TCorpusWindow* TMainWindow::OpenCorpus(const QStringList& Paths) {
  if (!FCorpus) {
    FCorpus = new TCorpusWindow([this] { return FDictionaries->Dictionary(); }, FSaveChooser, this);
    connect(FCorpus, &TCorpusWindow::Failed, this,
            [this](const std::string& Message) { ShowException(Message, FCorpus); });
    // A file of the corpus in this window's chart, searched for the
    // corpus's pattern.
    connect(FCorpus, &TCorpusWindow::FileChartRequested, this, [this](const QString& Path, const QString& Pattern) {
      LoadFile(Path);
      if (!FResult || FResult->Request().File.Path != QFile::encodeName(Path).toStdString()) {
        return;  // the load failed, and said why
      }
      FEdit1->setText(Pattern);
      FForm->PatternChanged();
      if (!Pattern.isEmpty() && FGrepButton->isEnabled()) Dispatch([this] { FForm->GrepButtonClick(); });
      raise();
      activateWindow();
    });
  }
  FCorpus->SetPattern(FEdit1->text(), FDictionaries->Fuzzy(), FDictionaries->Synonyms());
  if (!Paths.isEmpty()) {
    TCorpusSource source;
    source.Paths = Paths;
    source.Kind = Paths.size() == 1 && QFileInfo(Paths.constFirst()).isDir() ? TCorpusSource::Folder
                                                                            : TCorpusSource::Files;
    source.Filter = FCorpus->NameFilter()->text().trimmed();
    FCorpus->OpenSource(source);
  }
  FCorpus->show();
  FCorpus->raise();
  return FCorpus;
}

void TMainWindow::EditSynonyms() {
  FDictionaries->EditSynonyms();
}

void TMainWindow::UpdateExpandedTip() {
  QString tip;
  if (FDictionaries->Lemma()) {
    // A word, not a pattern: the dictionaries do not widen it.
    FEdit1->setToolTip(QStringLiteral("語彙素で検索: 辞書形「%1」の語を、活用したどの形でも探します")
                           .arg(FEdit1->text()));
    return;
  }
  try {
    const std::string typed = TypedPatternToCp932(FEdit1->text().toStdString());
    const std::string expanded = Grep().ExpandedRegExp(typed);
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
  // A folder becomes a corpus; one file is loaded as the dialog would;
  // several become rows of the comparison, each searched for the pattern of
  // the field.
  const bool folder = std::any_of(files.cbegin(), files.cend(), [](const QString& f) { return QFileInfo(f).isDir(); });
  if (folder) {
    OpenCorpus(files);
  } else if (files.size() == 1) {
    LoadFile(files.constFirst());
  } else {
    OpenComparison(files);
  }
}

void TMainWindow::LayOutOverlays() {
  const int w = FChart->width(), h = FChart->height();
  FConcordanceButton->resize(FConcordanceButton->sizeHint());
  FComparisonButton->resize(FComparisonButton->sizeHint());
  FConcordanceButton->move(w - FConcordanceButton->width() - 6, 3);
  FComparisonButton->move(FConcordanceButton->x() - FComparisonButton->width() - 4, 3);
  FCorpusButton->resize(FCorpusButton->sizeHint());
  FCorpusButton->move(FComparisonButton->x() - FCorpusButton->width() - 4, 3);
  FDictionaries->move(FCorpusButton->x() - FDictionaries->width() - 4, 3);
  FLiveSearch->SetStatusRoom(FDictionaries->x() - 6 - FLiveSearch->Switch()->width() - 12 - 6);
  FEncoding->resize(FEncoding->sizeHint());
  FEncoding->move(6, h - FEncoding->height() - 4);
  FProgress->setGeometry(0, h - TProgressPanel::kHeight, w, TProgressPanel::kHeight);
  FProgress->raise();
}

void TMainWindow::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FSplitter->setGeometry(kChartLeft, 0, std::max(1, width() - kChartLeft), height());
}

void TMainWindow::closeEvent(QCloseEvent* Event) {
  if (FForm) FForm->CancelSearch();
  QWidget::closeEvent(Event);
}

}  // namespace tamsel
