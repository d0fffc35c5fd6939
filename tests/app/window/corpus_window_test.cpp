// The corpus window on small folders made in the test: opening (a folder
// with a name filter, files, a list file, the recent list, a dropped
// folder), the status it gives, the search over every file with its plot
// rows, measures and concordance, cancel, files that vanish before the
// search, and the way to a file's chart in the main window.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "app/corpus_view.h"
#include "app/main_window.h"
#include "platform/cp932.h"

using namespace tamsel;

namespace {

// Tests write their texts as code page 932 bytes, the form the corpus reads in its CP932 files,
// rather than the UTF-8 of the source.
QByteArray Cp932(const char* Utf8) {
  return QByteArray::fromStdString(Utf8ToCp932(Utf8));
}

}  // namespace

// QtTest runs these private slots in the order they are declared, each between init and cleanup
// with a fresh corpus window. The temporary folders, and the files written into them, last for the
// whole run, so a later slot can open a folder an earlier one wrote.
class CorpusWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FDir;
  // User-scope INI settings are sent here, so the recent list the tests store stays in this run's
  // folder and carries over from slot to slot.
  QTemporaryDir FSettings;
  // Empty until the CSV test sets it; the chooser given in init returns it whatever it is asked.
  QString FSaved;  // where the save chooser says to save
  // Made anew in init and destroyed in cleanup, so every slot starts with no corpus and no result.
  std::unique_ptr<TCorpusWindow> window;

  // Parent folders are made first so names such as "corpus/sub/b.txt" can be written. Truncate
  // replaces an earlier file of the same name. A file that cannot be opened ends the whole run
  // through qFatal. The QFile closes when it leaves scope, so the bytes are on disk before the
  // caller uses the path.
  QString Write(const QString& Name, const QByteArray& Bytes) {
    const QString path = FDir.filePath(Name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(Bytes);
    return path;
  }

  // The small corpus: two texts in two encodings, one in a subfolder, a
  // file the filter leaves out and a binary one that is skipped.
  void MakeCorpus() {
    Write("corpus/a.txt", Cp932("猫がいる\n犬がいる\n猫と犬\n"));
    // The literal is UTF-8 in the source, so this file is stored as UTF-8. It has one line and one
    // 猫.
    Write("corpus/sub/b.txt", QByteArray("白い猫\n"));  // UTF-8 source
    // Left out by the "*.txt" filter; its three 猫 would change every count if it were let in.
    Write("corpus/notes.md", Cp932("猫猫猫\n"));
    // The length is given because the NUL would end a C string at 猫. The tests expect this file to
    // be counted as excluded and named in the status tooltip. That leaves 2 files and 3 + 1 = 4
    // lines.
    Write("corpus/bin.txt", QByteArray("猫\0\1\2", 6));
  }

  // Built anew on each call; the recent-list test compares two such values for equality.
  TCorpusSource Folder() const {
    TCorpusSource source;
    source.Kind = TCorpusSource::Folder;
    source.Paths << FDir.filePath("corpus");
    source.Filter = QStringLiteral("*.txt");
    return source;
  }

  // QSignalSpy::wait counts only signals that come while it waits, so this expects Opened from the
  // event loop after OpenSource returns.
  void Open(const TCorpusSource& Source) {
    QSignalSpy opened(window.get(), &TCorpusWindow::Opened);
    window->OpenSource(Source);
    QVERIFY(opened.wait(10000));
    QVERIFY(!window->Busy());
  }

  // Goes through the button, as a user would. A Searched already emitted during the click is
  // accepted, since a wait would not count it.
  void SearchFor(const QString& Pattern) {
    QSignalSpy searched(window.get(), &TCorpusWindow::Searched);
    window->SetPattern(Pattern, false, false);
    QVERIFY(window->SearchButton()->isEnabled());
    QTest::mouseClick(window->SearchButton(), Qt::LeftButton);
    QVERIFY(searched.size() == 1 || searched.wait(10000));
    QVERIFY(!window->Busy());
  }

  // Gives the index that Result's per-file arrays use, looked up by the name relative to the
  // corpus folder. qFatal does not return, so nothing follows the loop.
  size_t FileIndex(const std::string& Name) const {
    const auto& files = window->Corpus()->Files();
    for (size_t f = 0; f < files.size(); ++f) {
      if (files[f].Name == Name) return f;
    }
    qFatal("no file %s", Name.c_str());
  }

  // Reads the model as shown, so after a sort or a filter, row numbers are those of the table.
  QString Cell(int Row, int Column) const {
    return window->Concordance()->index(Row, Column).data().toString();
  }

 private slots:
  // Runs once before any slot. The settings path must be set before any window reads QSettings.
  void initTestCase() {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettings.path());
    MakeCorpus();
  }

  // The window is shown and sized so the plot has a real width for the click positions used later.
  void init() {
    window = std::make_unique<TCorpusWindow>(nullptr, [this](QWidget*, const QString&, const QString&) { return FSaved; });
    window->resize(900, 700);
    window->show();
  }

  void cleanup() { window.reset(); }

  void folderOpensWithItsCountsEncodingsAndSkips() {
    Open(Folder());
    const TCorpus& corpus = *window->Corpus();
    QCOMPARE(corpus.Files().size(), size_t{2});
    const QString status = window->Status()->text();
    QVERIFY2(status.contains(QStringLiteral("2 ファイル・4 行")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("CP932 1")) && status.contains(QStringLiteral("UTF-8 1")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("除外 1 件")), qPrintable(status));
    QVERIFY(window->Status()->toolTip().contains(QStringLiteral("bin.txt")));
    QVERIFY(window->windowTitle().contains(QStringLiteral("2 ファイル, 4 行")));
    // A row per file before any search: its lines, no hits yet.
    QCOMPARE(window->Plot()->Rows().size(), size_t{2});
    // Before any search the rows are in name order, so a.txt comes first.
    QCOMPARE(window->Plot()->Rows()[0].Name, std::string("a.txt"));
    QCOMPARE(window->Plot()->Rows()[0].Lines, int64_t{3});
  }

  // The folder is opened first, then the files, so the newest entry, the files, is at 0. Settings
  // persist across slots, so the list may hold more than these two.
  void recentListReopensACorpus() {
    TCorpusSource files;
    files.Kind = TCorpusSource::Files;
    files.Paths << FDir.filePath("corpus/a.txt");
    Open(Folder());
    Open(files);
    const QList<TCorpusSource> recent = RecentCorpora();
    QVERIFY(recent.size() >= 2);
    QCOMPARE(recent[0], files);
    QCOMPARE(recent[1], Folder());
    QCOMPARE(window->Corpus()->Files().size(), size_t{1});
    // The menu lists them newest first; choosing one opens it again.
    emit window->RecentMenu()->aboutToShow();
    const QList<QAction*> actions = window->RecentMenu()->actions();
    QCOMPARE(actions[1]->text(), Folder().Label());
    QSignalSpy opened(window.get(), &TCorpusWindow::Opened);
    actions[1]->trigger();
    QVERIFY(opened.wait(10000));
    QCOMPARE(window->Corpus()->Files().size(), size_t{2});
  }

  void listFileNamesTheFiles() {
    // The # line and the blank line name no file. missing.txt does not exist, so only two files
    // load and the absent one is named in the tooltip.
    const QString list = Write("list.txt", QByteArray("# the texts\ncorpus/a.txt\n\ncorpus/sub/b.txt\nmissing.txt\n"));
    // The chooser keeps the kind it is asked for and returns the list. The action is found by its
    // object name.
    window->SetSourceChooser([&](QWidget*, TCorpusSource::TKind Kind) {
      TCorpusSource source;
      source.Kind = Kind;
      source.Paths << list;
      return source;
    });
    QSignalSpy opened(window.get(), &TCorpusWindow::Opened);
    window->findChild<QAction*>(QStringLiteral("OpenListAction"))->trigger();
    QVERIFY(opened.wait(10000));
    QCOMPARE(window->Corpus()->Files().size(), size_t{2});
    QVERIFY(window->Status()->toolTip().contains(QStringLiteral("missing.txt")));
  }

  void unreadableListFileIsReported() {
    QSignalSpy failed(window.get(), &TCorpusWindow::Failed);
    TCorpusSource source;
    source.Kind = TCorpusSource::ListFile;
    source.Paths << FDir.filePath("no-such-list.txt");
    window->OpenSource(source);
    QVERIFY(failed.wait(10000));
    // Failed carries a std::string in code page 932, so it is converted before the file name is
    // looked for.
    QVERIFY(Cp932ToUtf8(failed[0][0].value<std::string>(), true).find("no-such-list.txt") != std::string::npos);
    QVERIFY(!window->Busy());
    QVERIFY(!window->Corpus());
  }

  void searchGivesRowsMeasuresAndConcordance() {
    Open(Folder());
    SearchFor(QStringLiteral("猫"));
    const size_t a = FileIndex("a.txt"), b = FileIndex("sub/b.txt");
    QCOMPARE(window->Result().HitLines[a], (std::vector<int64_t>{1, 3}));
    QCOMPARE(window->Result().HitLines[b], (std::vector<int64_t>{1}));
    QVERIFY(window->Status()->text().contains(QStringLiteral("「猫」: 3 件、2 / 2 ファイルに出現")));

    // Rows by hits: a (2) before b (1); by rate: b (1 in 1 line) first.
    window->OrderBox()->setCurrentIndex(1);
    QCOMPARE(window->Plot()->Rows()[0].File, a);
    QCOMPARE(window->Plot()->Rows()[0].Hits, int64_t{2});
    window->OrderBox()->setCurrentIndex(2);
    QCOMPARE(window->Plot()->Rows()[0].File, b);

    // The measures over the files, as the corpus model gives them.
    const Dispersion_t d = CorpusDispersion(*window->Corpus(), window->Result());
    QCOMPARE(window->Measures()->item(0, 0)->text(), QStringLiteral("2"));
    QCOMPARE(window->Measures()->item(0, 2)->text(), QStringLiteral("3"));
    QCOMPARE(window->Measures()->item(0, 4)->text(), QString::number(*d.DP, 'f', 3));
    QCOMPARE(window->Measures()->item(0, 6)->text(), QString::number(*d.JuillandD, 'f', 3));
    QCOMPARE(window->Measures()->item(0, 7)->text(), QString::number(d.ARF, 'f', 1));

    // The concordance: by file, each row's text read from its file.
    TCorpusConcordanceModel* model = window->Concordance();
    // By file and then by line: a:1, a:3, b:1.
    QCOMPARE(model->rowCount(), 3);
    using C = TCorpusConcordanceModel;
    QCOMPARE(Cell(0, C::FileColumn), QStringLiteral("a.txt"));
    QCOMPARE(Cell(1, C::LineColumn), QStringLiteral("3"));
    QCOMPARE(Cell(1, C::MatchColumn), QStringLiteral("猫"));
    QCOMPARE(Cell(1, C::RightColumn), QStringLiteral("と犬"));
    QCOMPARE(Cell(2, C::FileColumn), QStringLiteral("sub/b.txt"));
    QCOMPARE(Cell(2, C::LeftColumn), QStringLiteral("白い"));
    // Sorted by line, then filtered by file.
    window->ConcordanceTable()->sortByColumn(C::LineColumn, Qt::AscendingOrder);
    QCOMPARE(Cell(0, C::LineColumn), QStringLiteral("1"));
    QCOMPARE(Cell(1, C::FileColumn), QStringLiteral("sub/b.txt"));
    // "SUB" still keeps sub/b.txt, so the file filter ignores case.
    window->FileFilter()->setText(QStringLiteral("SUB"));
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(Cell(0, C::FileColumn), QStringLiteral("sub/b.txt"));
    window->FileFilter()->clear();
    // By what follows the match: nothing (b:1), がいる (a:1), と犬 (a:3).
    window->ConcordanceTable()->sortByColumn(C::RightColumn, Qt::AscendingOrder);
    QCOMPARE(Cell(0, C::FileColumn) + Cell(0, C::LineColumn), QStringLiteral("sub/b.txt1"));
    QCOMPARE(Cell(1, C::RightColumn), QStringLiteral("がいる"));
    QCOMPARE(Cell(2, C::RightColumn), QStringLiteral("と犬"));
    window->ConcordanceTable()->sortByColumn(C::FileColumn, Qt::DescendingOrder);
    QCOMPARE(Cell(0, C::FileColumn), QStringLiteral("sub/b.txt"));
    QCOMPARE(Cell(1, C::LineColumn), QStringLiteral("3"));

    // The CSV carries the file, in the order shown.
    FSaved = FDir.filePath("rows.csv");
    window->ExportCsv();
    QFile csv(FSaved);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(csv.readAll()),
             QStringLiteral("file,line,match,text\nsub/b.txt,1,猫,白い猫\na.txt,3,猫,猫と犬\na.txt,1,猫,猫がいる\n"));
  }

  void clicksLeadToAFileChartAndAHitRow() {
    Open(Folder());
    SearchFor(QStringLiteral("猫"));
    TCorpusPlot* plot = window->Plot();
    // The plot's geometry is only known once it is laid out and shown, so the clicks wait for
    // that.
    QTRY_VERIFY(plot->isVisible() && plot->width() > 300);
    // Row 0 is a.txt (by name): its label asks for its chart.
    QSignalSpy chart(window.get(), &TCorpusWindow::FileChartRequested);
    // x 20 lies in the label area; half a row height down is row 0.
    QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(20, TCorpusPlot::kRowHeight / 2));
    QCOMPARE(chart.size(), 1);
    QCOMPARE(chart[0][0].toString(), FDir.filePath("corpus/a.txt"));
    QCOMPARE(chart[0][1].toString(), QStringLiteral("猫"));
    // Its hit on line 3 of 3 lies two thirds along the strip; a filter that
    // would hide its row is cleared.
    window->FileFilter()->setText(QStringLiteral("sub"));
    const int x = plot->LabelWidth() + plot->StripWidth() * 2 / 3 + 1;
    QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(x, TCorpusPlot::kRowHeight / 2));
    QVERIFY(window->FileFilter()->text().isEmpty());
    const int row = window->ConcordanceTable()->currentIndex().row();
    QCOMPARE(Cell(row, TCorpusConcordanceModel::FileColumn), QStringLiteral("a.txt"));
    QCOMPARE(Cell(row, TCorpusConcordanceModel::LineColumn), QStringLiteral("3"));
  }

  void badPatternIsReportedWithoutASearch() {
    Open(Folder());
    QSignalSpy failed(window.get(), &TCorpusWindow::Failed);
    window->SetPattern(QStringLiteral("猫("), false, false);
    // "猫(" leaves a group open. Failed is counted at once, without a wait, so the error comes
    // before any search starts and the window stays idle.
    window->Search();
    QCOMPARE(failed.size(), 1);
    QVERIFY(!window->Busy());
    QVERIFY(window->SearchButton()->isEnabled());
  }

  void fileThatVanishedIsSkippedWithWhy() {
    const QString gone = Write("corpus2/gone.txt", Cp932("猫\n"));
    Write("corpus2/kept.txt", Cp932("猫\n猫\n"));
    TCorpusSource source;
    source.Paths << FDir.filePath("corpus2");
    source.Filter = QStringLiteral("*.txt");
    Open(source);
    // The file is removed after the corpus is opened, so it is only found missing at search time.
    // It is skipped with a reason after its name, and the 2 hits of kept.txt remain.
    QVERIFY(QFile::remove(gone));
    SearchFor(QStringLiteral("猫"));
    const size_t g = FileIndex("gone.txt");
    QCOMPARE(window->Result().Files[g].State, TCorpusFileState::Skipped);
    QCOMPARE(window->Result().Hits, int64_t{2});
    QCOMPARE(window->Concordance()->rowCount(), 2);
    QVERIFY(window->Status()->toolTip().contains(QStringLiteral("gone.txt: ")));
    QVERIFY(window->Status()->text().contains(QStringLiteral("除外 1 件")));
  }

  void cancelEndsTheSearchAndFreesTheWindow() {
    // Enough text that the search is still under way when 中止 comes.
    QByteArray text;
    // 40 files of 20000 lines each keep the worker busy long enough for the cancel click.
    for (int i = 0; i < 20000; ++i) text += Cp932("吾輩は猫である。名前はまだ無い。\n");
    for (int f = 0; f < 40; ++f) Write(QStringLiteral("big/%1.txt").arg(f), text);
    TCorpusSource source;
    source.Paths << FDir.filePath("big");
    Open(source);
    QSignalSpy searched(window.get(), &TCorpusWindow::Searched);
    window->SetPattern(QStringLiteral("猫"), false, false);
    window->Search();
    QVERIFY(window->Busy());
    QVERIFY(window->CancelButton()->isEnabled());
    QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    QVERIFY(searched.wait(10000));
    QVERIFY(!window->Busy());
    QVERIFY(window->SearchButton()->isEnabled());
    QVERIFY(!window->CancelButton()->isEnabled());
    // Whatever was searched before it stopped is shown, and nothing more.
    int64_t counted = 0;
    // The hits kept per file must sum to the total and give one concordance row each, however far
    // the search got.
    for (const auto& lines : window->Result().HitLines) counted += static_cast<int64_t>(lines.size());
    QCOMPARE(counted, window->Result().Hits);
    QCOMPARE(window->Concordance()->rowCount(), static_cast<int>(counted));
  }

  void closingDuringASearchStopsIt() {
    TCorpusSource source;
    // This uses the "big" folder the cancel slot wrote just above.
    source.Paths << FDir.filePath("big");
    Open(source);
    window->SetPattern(QStringLiteral("猫"), false, false);
    window->Search();
    window->close();  // joins the worker: returns, does not hang
    QVERIFY(!window->Busy());
  }

  void mainWindowOpensADroppedFolderAndShowsAFileChart() {
    // With the test's own window gone, findChild finds only the one the drop makes inside the main
    // window.
    window.reset();
    TMainWindow main;
    main.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(FDir.filePath("corpus"))});
    QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &enter);
    // The drag must be accepted on entering, or the drop would not be delivered as a user's would.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(300, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &drop);
    TCorpusWindow* corpus = main.findChild<TCorpusWindow*>();
    QVERIFY(corpus);
    QTRY_VERIFY_WITH_TIMEOUT(corpus->Corpus() && !corpus->Busy(), 10000);
    QCOMPARE(corpus->Corpus()->Files().size(), size_t{2});
    QSignalSpy searched(corpus, &TCorpusWindow::Searched);
    corpus->SetPattern(QStringLiteral("猫"), false, false);
    corpus->Search();
    QVERIFY(searched.wait(10000));
    // The file's chart in the main window, searched for the same pattern.
    emit corpus->FileChartRequested(FDir.filePath("corpus/a.txt"), QStringLiteral("猫"));
    QTRY_VERIFY_WITH_TIMEOUT(main.Result()->State() == TSearchResult::TState::Done, 10000);
    QCOMPARE(main.Result()->HitLines(), (std::vector<int64_t>{1, 3}));
    // The request keeps the path as local-encoded bytes, so the expected path is encoded the same
    // way.
    QCOMPARE(main.Result()->Request().File.Path, QFile::encodeName(FDir.filePath("corpus/a.txt")).toStdString());
  }
};

int RunCorpusTests(int argc, char* argv[]);
bool NamesNoneOf(const QObject& Test, int argc, char* argv[]);

int RunCorpusTests(int argc, char* argv[]) {
  CorpusWindowTest test;
  // When NamesNoneOf returns true, this object's tests are not run and 0 is returned; otherwise
  // qExec's result is returned.
  return NamesNoneOf(test, argc, argv) ? 0 : QTest::qExec(&test, argc, argv);
}

#include "corpus_window_test.moc"
