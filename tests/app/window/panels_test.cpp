// The window's panels each on their own, fed by hand: the dictionary menu,
// the encoding box, the live-search bar, the progress bar, the chart and the
// concordance on a result made up in the test, and the search runner.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtCharts/QLineSeries>
#include <QtTest/QtTest>

#include "app/chart_panel.h"
#include "app/concordance_view.h"
#include "app/dictionary_menu.h"
#include "app/encoding_box.h"
#include "app/live_search_bar.h"
#include "app/progress_panel.h"
#include "app/search_runner.h"
#include "platform/cp932.h"

using namespace tamsel;

namespace {

// A result of Lines lines with hits on the given lines, for a file that
// need not exist.
std::shared_ptr<TSearchResult> MadeUp(int64_t Lines, std::vector<int64_t> Hits, const std::string& Path = "none",
                                      const std::string& Pattern = "x") {
  TSearchRequest request;
  request.File = IdentifyFile(Path);
  request.Pattern = Pattern;
  auto result = std::make_shared<TSearchResult>(request, Lines);
  result->AddHits(Hits);
  return result;
}

}  // namespace

class PanelsTest : public QObject {
  Q_OBJECT

 private slots:
  void dictionaryMenuKeepsTheSwitchesAndTheDictionary() {
    TDictionaryMenu menu;
    QSignalSpy changed(&menu, &TDictionaryMenu::Changed);
    QCOMPARE(menu.text(), QStringLiteral("辞書"));
    menu.FuzzyAction()->setChecked(true);
    QCOMPARE(menu.text(), QStringLiteral("辞書: あいまい"));
    menu.SynonymAction()->setChecked(true);
    QCOMPARE(menu.text(), QStringLiteral("辞書: あいまい+同義語"));
    menu.FuzzyAction()->setChecked(false);
    QCOMPARE(menu.text(), QStringLiteral("辞書: 同義語"));
    QCOMPARE(changed.size(), 3);
    QVERIFY(!menu.Fuzzy() && menu.Synonyms());

    // A new dictionary is a new snapshot: one a search took stays as it was.
    menu.SynonymAction()->setChecked(false);
    const auto before = menu.Dictionary();
    menu.SetDictionary({TStringList{Utf8ToCp932("ガイド"), Utf8ToCp932("案内")}});
    QVERIFY(before->empty());
    QCOMPARE(menu.Dictionary()->size(), size_t{1});
    QVERIFY(menu.Synonyms());  // a dictionary is switched on with it
    QCOMPARE(changed.size(), 5);
  }

  void encodingBoxOffersEachEncodingUnderALabel() {
    TEncodingBox box;
    QCOMPARE(box.Label()->text(), QStringLiteral("文字コード"));
    QCOMPARE(box.Label()->buddy(), static_cast<QWidget*>(box.Box()));
    const std::pair<QString, TTextEncoding_t> choices[] = {
        {QStringLiteral("自動判別"), tenc_Auto},   {QStringLiteral("Shift_JIS"), tenc_Cp932},
        {QStringLiteral("UTF-8"), tenc_Utf8},       {QStringLiteral("UTF-16LE"), tenc_Utf16LE},
        {QStringLiteral("UTF-16BE"), tenc_Utf16BE}, {QStringLiteral("EUC-JP"), tenc_EucJp},
        {QStringLiteral("ISO-2022-JP"), tenc_Iso2022Jp}};
    QCOMPARE(box.Box()->count(), static_cast<int>(std::size(choices)));
    QSignalSpy chosen(&box, &TEncodingBox::Chosen);
    for (const auto& [caption, encoding] : choices) {
      const int index = box.Box()->findText(caption);
      QVERIFY2(index >= 0, qPrintable(caption));
      emit box.Box()->activated(index);
      QCOMPARE(chosen.takeLast()[0].value<TTextEncoding_t>(), encoding);
      box.SetEncoding(tenc_Auto);
      box.SetEncoding(encoding);
      QCOMPARE(box.Box()->currentText(), caption);
    }
  }

  void liveSearchBarExplainsAndPauses() {
    TLiveSearchBar bar;
    bar.SetStatusRoom(2000);
    bar.show();
    bar.ShowState(QStringLiteral("括弧が足りません"), 3, QStringLiteral("本"));
    QVERIFY(bar.Status()->isVisible());
    QCOMPARE(bar.Status()->toolTip(), QStringLiteral("括弧が足りません（3文字目）　表示中の点:「本」"));
    QCOMPARE(bar.Status()->text(), bar.Status()->toolTip());  // room enough: all of it
    bar.SetStatusRoom(60);
    QVERIFY(bar.Status()->text().endsWith(QStringLiteral("…")));
    bar.ShowState(QString(), 0, QString());
    QVERIFY(!bar.Status()->isVisible());

    QSignalSpy ended(&bar, &TLiveSearchBar::PauseEnded);
    bar.StartPause(1);
    QVERIFY(ended.wait());
    // Switching over stops a pause under way.
    bar.StartPause(10000);
    bar.Switch()->click();
    QVERIFY(!bar.PauseTimer()->isActive());
  }

  void progressPanelShowsTheShareRead() {
    TProgressPanel panel;
    panel.Start(4000000);
    QVERIFY(panel.isVisible());
    panel.SetRead(1000000);
    QCOMPARE(panel.Bar()->value(), 250);
    QCOMPARE(panel.Bar()->format(), QStringLiteral("1.0 / 4.0 MB"));
    QSignalSpy cancel(&panel, &TProgressPanel::CancelRequested);
    panel.CancelButton()->click();
    QCOMPARE(cancel.size(), 1);
    panel.Stop();
    QVERIFY(!panel.isVisible());
  }

  // The chart draws what its result holds, as it grows, and a new result
  // afresh: no hit, no chosen hit of the old one stays.
  void chartDrawsItsResult() {
    TChartPanel chart;
    chart.resize(600, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.SetLineCount(100);
    auto result = MadeUp(100, {10, 20, 20});
    chart.SetResult(result);
    QCOMPARE(chart.Series1()->points(), (QList<QPointF>{{10, 1}, {20, 1}, {20, 2}}));
    QCOMPARE(chart.HitStatus()->text(), QStringLiteral("3 件 / 100 行"));
    result->AddHits({70});
    chart.HitsAdded();
    chart.Flush();
    QCOMPARE(chart.Series1()->count(), 4);
    chart.SetSelectedLines({70});
    QCOMPARE(chart.SelectedSeries()->count(), 1);
    chart.SetResult(MadeUp(100, {}, "none", ""));
    QCOMPARE(chart.Series1()->count(), 0);
    QCOMPARE(chart.SelectedSeries()->count(), 0);
    QVERIFY(!chart.HitStatus()->isVisible());  // no search: no count
  }

  // The concordance's rows follow its result: appended while it grows, all
  // anew (in file order) for a new one.
  void concordanceFollowsItsResult() {
    QTemporaryDir dir;
    QFile file(dir.filePath("t.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(Utf8ToCp932("a日本\nb\nc日本d\n")));
    file.close();
    TConcordanceModel model;
    auto result = MadeUp(3, {1}, QFile::encodeName(file.fileName()).toStdString(), Utf8ToCp932("日本"));
    model.SetResult(result);
    QCOMPARE(model.rowCount(), 1);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    result->AddHits({3});
    model.HitsChanged();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(1, TConcordanceModel::RightColumn), Qt::DisplayRole).toString(),
             QStringLiteral("d"));
    model.SetOrder(TConcordanceOrder::RightContext);
    QCOMPARE(model.LineOfRow(0), int64_t{1});  // "" sorts before "d"
    model.SetResult(MadeUp(5, {}));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.Order(), TConcordanceOrder::LineNo);
  }

  // The runner hands hits over in file order; a search started over a
  // running one replaces it (nothing of the old arrives); a cancelled one
  // ends Cancelled.
  void runnerHandsOverHitsOfTheCurrentSearchOnly() {
    QTemporaryDir dir;
    QFile file(dir.filePath("t.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3000; ++i) file.write(i % 2 ? "ab\n" : "xy\n");
    file.close();
    TSearchRequest request;
    request.File = IdentifyFile(QFile::encodeName(file.fileName()).toStdString());
    request.Pattern = "ab";
    TSearchRunner runner;
    std::vector<int64_t> found;
    connect(&runner, &TSearchRunner::Found, this,
            [&](const std::vector<int64_t>& Lines) { found.insert(found.end(), Lines.begin(), Lines.end()); });
    QSignalSpy ended(&runner, &TSearchRunner::Finished);
    QSignalSpy held(&runner, &TSearchRunner::Held);

    runner.HoldAt(10);
    runner.Start(request);
    QVERIFY(held.wait());
    QVERIFY(found.size() < 10);  // the tenth waits with its search
    request.Pattern = "xy";
    runner.HoldAt(0);
    const size_t first = found.size();
    runner.Start(request);  // the held one is cancelled and dropped
    QVERIFY(ended.wait());
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].value<TSearchEnd>().Kind, TSearchEnd::Done);
    QCOMPARE(found.size(), first + 1500);
    for (size_t i = first; i < found.size(); ++i) QCOMPARE(found[i], int64_t(2 * (i - first) + 1));

    found.clear();
    runner.HoldAt(5);
    runner.Start(request);
    QVERIFY(held.wait());
    const size_t before = found.size();
    runner.Cancel();
    QVERIFY(ended.wait());
    QCOMPARE(ended.last()[0].value<TSearchEnd>().Kind, TSearchEnd::Cancelled);
    QCOMPARE(found.size(), before);  // nothing after the cancel
    QVERIFY(!runner.Running());
  }

  // A file big enough to be searched in parts on both cores: the hits
  // still arrive in file order, every one once, the lines are counted, the
  // progress reaches the end; held in a later part, a cancel ends it there.
  void runnerSearchesABigFileInPartsInOrder() {
    QTemporaryDir dir;
    QFile file(dir.filePath("big.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const int lines = 700000;  // about 9 MB: three parts or more
    for (int i = 1; i <= lines; ++i) file.write(i % 3 ? "an ordinary line\n" : "a line with ab\n");
    file.close();
    TSearchRequest request;
    request.File = IdentifyFile(QFile::encodeName(file.fileName()).toStdString());
    request.Pattern = "ab";
    TSearchRunner runner;
    std::vector<int64_t> found;
    uint64_t read = 0;
    connect(&runner, &TSearchRunner::Found, this,
            [&](const std::vector<int64_t>& Lines) { found.insert(found.end(), Lines.begin(), Lines.end()); });
    connect(&runner, &TSearchRunner::Progress, this, [&](uint64_t Read, uint64_t) { read = Read; });
    QSignalSpy ended(&runner, &TSearchRunner::Finished);
    QSignalSpy held(&runner, &TSearchRunner::Held);

    runner.Start(request, true);
    QVERIFY(ended.wait(20000));
    const TSearchEnd end = ended[0][0].value<TSearchEnd>();
    QCOMPARE(end.Kind, TSearchEnd::Done);
    QCOMPARE(end.Lines, int64_t{lines});
    QCOMPARE(found.size(), size_t{lines / 3});
    for (size_t i = 0; i < found.size(); ++i) QCOMPARE(found[i], int64_t(3 * (i + 1)));
    QCOMPARE(read, static_cast<uint64_t>(file.size()));

    found.clear();
    runner.HoldAt(lines / 3 - 10);  // in the last part
    runner.Start(request);
    QVERIFY(held.wait(20000));
    const size_t before = found.size();
    runner.Cancel();
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.last()[0].value<TSearchEnd>().Kind, TSearchEnd::Cancelled);
    QCOMPARE(found.size(), before);
    QVERIFY(before < size_t{lines / 3 - 10});
    for (size_t i = 0; i < found.size(); ++i) QCOMPARE(found[i], int64_t(3 * (i + 1)));
  }
};

bool NamesNoneOf(const QObject& Test, int argc, char* argv[]);

int RunPanelsTests(int argc, char* argv[]) {
  PanelsTest test;
  return NamesNoneOf(test, argc, argv) ? 0 : QTest::qExec(&test, argc, argv);
}

#include "panels_test.moc"
