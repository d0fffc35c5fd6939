// The analysis behind the window, on a fake view and a fake grep: the fake
// grep reports the lines of the file that contain the pattern as bytes, in
// order and once each, as TGrep does for a plain-string pattern.
#include "app/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "platform/cp932.h"
#include "platform/string_list.h"
#include "regex/front/dbchar.h"
#include "tests/support/test_util.h"

namespace tamsel {
namespace {

using test::J;
using Points = std::vector<std::pair<double, double>>;

class FakeSeries : public TAnalysisSeries {
 public:
  void Clear() override {
    points.clear();
    ++clears;
  }
  void AddXY(double X, double Y) override { points.emplace_back(X, Y); }
  void AddFirstHits(std::span<const int64_t> Lines) override {
    for (const int64_t line : Lines) points.emplace_back(static_cast<double>(line), 1);
    if (!Lines.empty()) ++runs;
  }
  Points points;
  int clears = 0;
  int runs = 0;  // AddFirstHits calls with points
};

class FakeView : public TAnalysisView {
 public:
  bool ExecuteOpenDialog() override {
    ++dialogRuns;
    if (answers.empty() || !answers.front()) {
      if (!answers.empty()) answers.pop_front();
      return false;
    }
    fileName = *answers.front();
    answers.pop_front();
    return true;
  }
  std::string OpenDialogFileName() override { return fileName; }
  std::string PatternText() override { return Utf8ToCp932(pattern); }
  int RatioItemIndex() override { return itemIndex; }
  void SetGrepButtonEnabled(bool Enabled) override { grepEnabled = Enabled; }
  void SetFlatBottonEnabled(bool Enabled) override { flatEnabled = Enabled; }
  void SetHitLabelCaption(const std::string& Caption) override { hitLabel = Caption; }
  TAnalysisSeries& Series1() override { return series1; }
  TAnalysisSeries& Series2() override { return series2; }
  void SetBottomAxisMaximum(double Maximum) override { bottomMaximum = Maximum; }
  void Close() override { ++closes; }
  void ReportError(const std::string& Message) override { errors.push_back(Message); }
  void StartPause(int Milliseconds) override { pauses.push_back(Milliseconds); }
  void ShowLiveState(const std::string& Error, int32_t ErrorCharacter,
                     const std::string& ShownPattern) override {
    liveError = Error;
    liveErrorCharacter = ErrorCharacter;
    liveShown = ShownPattern;
  }
  void SetSmoothingStale(bool Stale) override { smoothingStale = Stale; }
  void FileLoaded(const std::string& Path, const TTextSourceInfo& Info, int64_t Lines) override {
    loaded.push_back({Path, Info.Encoding, Lines});
  }
  void ShowNotice(const std::string& Message) override { notices.push_back(Message); }

  // Answers of the open dialog, in order: a path, or nullopt for cancel.
  std::deque<std::optional<std::string>> answers;
  int dialogRuns = 0;
  std::string fileName;
  std::string pattern = "日本語";  // UTF-8, as typed
  int itemIndex = 0;
  bool grepEnabled = false;  // the window's start state
  bool flatEnabled = false;
  std::string hitLabel = "0";
  FakeSeries series1, series2;
  double bottomMaximum = 25;
  int closes = 0;
  std::vector<std::string> errors;
  std::vector<int> pauses;
  std::string liveError, liveShown;
  int32_t liveErrorCharacter = 0;
  bool smoothingStale = false;
  struct Loaded {
    std::string path;
    TTextEncoding_t encoding;
    int64_t lines;
    bool operator==(const Loaded&) const = default;
  };
  std::vector<Loaded> loaded;
  std::vector<std::string> notices;
};

class FakeGrep : public TGrepPort {
 public:
  void SetRegExp(const std::string& Pattern) override {
    if (badPatterns.count(Pattern)) {
      // Where the parser would stop: at the last byte.
      throw ERegExpParser(J("右(閉じ)括弧が必要です"), static_cast<uint16_t>(Pattern.size()));
    }
    pattern = Pattern;
  }
  // Searches before it returns, then tells the form the search is over, as
  // a port whose search ran to its end, failed or was cancelled.
  void Grep(const std::string& FileName) override {
    searched.push_back(FileName);
    cancelled = false;  // as TGrep, each search starts uncancelled
    TSearchEnd end;
    try {
      Search(FileName);
    } catch (const EGrepCancel&) {
      end.Kind = TSearchEnd::Cancelled;
    } catch (const Exception& e) {
      end.Kind = TSearchEnd::Failed;
      end.Message = e.Message();
    }
    form->SearchEnded(end);
  }
  void Search(const std::string& FileName) {
    if (script) return script();
    TStringList lines;
    try {
      lines.LoadFromFile(FileName);
    } catch (const EInOutError& e) {
      throw EFileNotFound(e.Message());
    }
    if (pattern.empty()) return;
    for (int i = 0; i < lines.Count(); ++i) {
      if (lines[i].find(pattern) == std::string::npos) continue;
      RE_LineInfo_t info{lines[i], i + 1};
      form->GrepMatch(info);
    }
  }

  void Cancel() override { cancelled = true; }
  void SetDictionaries(bool Fuzzy, bool Synonyms) override {
    dictionaries.emplace_back(Fuzzy, Synonyms);
  }
  std::vector<std::pair<bool, bool>> dictionaries;
  void SetEncoding(TTextEncoding_t Encoding) override { encoding = Encoding; }
  // What the reader does after it handed the window its events.
  void CheckCancel() const {
    if (cancelled) throw EGrepCancel();
  }

  TForm1* form = nullptr;
  bool cancelled = false;
  std::set<std::string> badPatterns;
  std::string pattern;
  std::vector<std::string> searched;
  std::function<void()> script;  // replaces the file search when set
  TTextEncoding_t encoding = tenc_Auto;
};

// Lines joined with CR LF, the last one ended too.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// A file of n lines in which the given lines (1-based) hold "日本語".
std::string LinesWithHits(int n, std::initializer_list<int> hitLines) {
  std::set<int> hits(hitLines);
  std::string text;
  for (int i = 1; i <= n; ++i) text += (hits.count(i) ? J("日本語") : "x") + "\n";
  return text;
}

class AnalysisTest : public ::testing::Test {
 protected:
  AnalysisTest() { grep.form = &form; }

  // Loads a file through the dialog, as a click on the load button.
  void Load(const std::string& bytes, const std::string& name = "text.txt") {
    view.answers.push_back(dir.Write(name, bytes));
    form.HandleEvent([&] { form.LoadButtonClick(); });
  }
  void Analyse() {
    form.HandleEvent([&] { form.GrepButtonClick(); });
  }
  void Smooth() {
    form.HandleEvent([&] { form.FlatBottonClick(); });
  }
  // The smoothed curve as floats (the chart receives them as doubles).
  std::vector<float> Curve() const {
    std::vector<float> ys;
    for (std::size_t i = 0; i < view.series2.points.size(); ++i) {
      EXPECT_EQ(view.series2.points[i].first, static_cast<double>(i));
      ys.push_back(static_cast<float>(view.series2.points[i].second));
    }
    return ys;
  }

  test::TempDir dir;
  FakeView view;
  FakeGrep grep;
  TForm1 form{view, grep};
};

// --- The search and its points ----------------------------------------------

TEST_F(AnalysisTest, FiveLinesWithHitsOnLinesTwoAndFour) {
  Load(Lines({"a", J("日本語です"), "c", J("日本語と日本語"), "e"}));
  Analyse();
  EXPECT_EQ(grep.pattern, J("日本語"));  // the field's text, in code page 932
  EXPECT_EQ(form.HitCount(), 2);
  EXPECT_EQ(view.series1.points, (Points{{2, 1}, {4, 1}}));
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(form.LineHitCount()[i], (i == 2 || i == 4) ? 1 : 0) << i;
  }
  Smooth();
  EXPECT_EQ(view.hitLabel, "0.4");
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(AnalysisTest, HitOnTheLastLineIsPlottedAndCountedButNotSmoothed) {
  Load(LinesWithHits(3, {3}));
  Analyse();
  EXPECT_EQ(view.series1.points, (Points{{3, 1}}));
  EXPECT_EQ(form.HitCount(), 1);
  EXPECT_EQ(form.LineHitCount()[3], 0);
  Smooth();
  EXPECT_EQ(view.hitLabel, "0.333");
  EXPECT_EQ(Curve(), (std::vector<float>{0, 0, 0}));
}

TEST_F(AnalysisTest, OrdinalOnALineCountsOnlyRepeatsInARow) {
  Load(LinesWithHits(9, {}));
  grep.script = [&] {
    for (int64_t no : std::vector<int64_t>{3, 3, 5, 3, 3, 3}) form.GrepMatch(RE_LineInfo_t{"", no});
  };
  Analyse();
  EXPECT_EQ(view.series1.points, (Points{{3, 1}, {3, 2}, {5, 1}, {3, 1}, {3, 2}, {3, 3}}));
  EXPECT_EQ(form.HitCount(), 6);
  EXPECT_EQ(form.LineHitCount()[3], 5);
  EXPECT_EQ(form.LastLineNo(), 3);
  EXPECT_EQ(form.HitNoInLine(), 3);
}

// A search's batch of lines is taken as its lines one by one would be:
// the same points in the same order (a line repeated, within a batch or
// across two, counts on), hit count and hits per line.
TEST_F(AnalysisTest, ABatchOfLinesIsTakenAsItsLinesOneByOne) {
  const struct {
    std::vector<std::vector<int64_t>> batches;
    int runs;  // the series' calls with runs of lines first in theirs
  } cases[] = {
      {{{1, 2, 4, 7}}, 1},
      {{{1, 2}, {4, 7}}, 2},
      {{{3, 3, 5, 3, 3, 3}}, 2},
      {{{2, 3}, {3, 5}, {5}, {8}}, 3},
      {{{}, {0, 9, 100}, {}}, 1},
  };
  for (const auto& c : cases) {
    Load(LinesWithHits(9, {}));
    grep.script = [&] {
      for (const auto& b : c.batches) {
        for (const int64_t no : b) form.GrepMatch(RE_LineInfo_t{"", no});
      }
    };
    Analyse();
    const Points points = view.series1.points;
    const int64_t hits = form.HitCount();
    const std::vector<int32_t> perLine(form.LineHitCount().begin(), form.LineHitCount().begin() + 9);
    const int32_t ordinal = form.HitNoInLine();
    view.series1.runs = 0;
    grep.script = [&] {
      for (const auto& b : c.batches) form.GrepMatches(b);
    };
    Analyse();
    EXPECT_EQ(view.series1.points, points);
    EXPECT_EQ(view.series1.runs, c.runs);
    EXPECT_EQ(form.HitCount(), hits);
    EXPECT_EQ(std::vector<int32_t>(form.LineHitCount().begin(), form.LineHitCount().begin() + 9), perLine);
    EXPECT_EQ(form.HitNoInLine(), ordinal);
  }
}

// Whatever the search before counted (a few lines, or more than the record
// of lines counted keeps), a search counts from nothing, and its curve is
// the one a search of a freshly loaded file gives.
TEST_F(AnalysisTest, ASearchCountsAndSmoothsFromNothingWhateverCameBefore) {
  const int kLines = 3000;
  auto hitsOn = [&](std::vector<int64_t> lines) {
    grep.script = [this, lines] {
      for (const int64_t no : lines) form.GrepMatch(RE_LineInfo_t{"", no});
    };
  };
  std::vector<int64_t> second;
  for (int64_t no = 7; no < kLines; no += 400) second.push_back(no);
  // The curve and counts of the second search alone, on a fresh load.
  Load(LinesWithHits(kLines, {}));
  hitsOn(second);
  Analyse();
  Smooth();
  const std::vector<float> alone = Curve();
  const std::vector<int32_t> counts(form.LineHitCount().begin(),
                                    form.LineHitCount().begin() + kLines + 10);
  for (const int before : {3, 2000, kLines}) {
    SCOPED_TRACE(before);
    Load(LinesWithHits(kLines, {}));
    std::vector<int64_t> first;
    for (int64_t no = 1; no <= before; ++no) first.push_back(no);
    first.push_back(1);  // a line counted twice
    hitsOn(first);
    Analyse();
    Smooth();
    EXPECT_EQ(form.LineHitCount()[1], 2);
    hitsOn(second);
    Analyse();
    EXPECT_EQ(std::vector<int32_t>(form.LineHitCount().begin(),
                                   form.LineHitCount().begin() + kLines + 10),
              counts);
    Smooth();
    EXPECT_EQ(Curve(), alone);
  }
}

TEST_F(AnalysisTest, TwoSearchesInARowBothPlotTheSameLineAtOne) {
  Load(LinesWithHits(5, {4}));
  Analyse();
  Analyse();
  EXPECT_EQ(view.series1.points, (Points{{4, 1}}));
  EXPECT_EQ(view.series1.clears, 3);  // by the load and by each search
  EXPECT_EQ(form.HitCount(), 1);
  EXPECT_EQ(form.LineHitCount()[4], 1);
}

TEST_F(AnalysisTest, LineNumbersOutsideTheFileAreCountedButNotIndexed) {
  Load(LinesWithHits(4, {}));
  grep.script = [&] {
    for (int64_t no : {int64_t{0}, int64_t{4}, int64_t{5}, int64_t{100000}, int64_t{1} << 40})
      form.GrepMatch(RE_LineInfo_t{"", no});
  };
  Analyse();
  EXPECT_EQ(form.HitCount(), 5);
  EXPECT_EQ(view.series1.points.size(), 5u);
  EXPECT_EQ(view.series1.points.back().first, static_cast<double>(int64_t{1} << 40));
  for (int i = 0; i < 14; ++i) EXPECT_EQ(form.LineHitCount()[i], 0) << i;
}

// --- Smoothing arithmetic ----------------------------------------------------

TEST(SmoothingPassesTest, ValuesOfTheFirstPassesInSinglePrecision) {
  auto run = [](std::vector<float> series, int passes) {
    std::vector<float> work(series.size(), 0.0f);
    SmoothingPasses(series, work, static_cast<int32_t>(series.size()), passes);
    return series;
  };
  EXPECT_EQ(run({0, 1, 1, 0}, 1), (std::vector<float>{0, 0.6666667f, 0.6666667f, 0}));
  EXPECT_EQ(run({0, 1, 1, 0}, 2), (std::vector<float>{0, 0.44444445f, 0.44444445f, 0}));
  EXPECT_EQ(run({0, 1, 1, 0}, 5), (std::vector<float>{0, 0.13168724f, 0.13168724f, 0}));
  EXPECT_EQ(run({0, 3, 0, 0}, 1), (std::vector<float>{0, 1, 1, 0}));
  // No pass: the series is left alone.
  EXPECT_EQ(run({0, 3, 0, 0}, 0), (std::vector<float>{0, 3, 0, 0}));
}

TEST(SmoothingPassesTest, EndsTakeWhatTheWorkRowHolds) {
  std::vector<float> series{5, 6, 7};
  std::vector<float> work{1, 2, 3};
  SmoothingPasses(series, work, 3, 1);
  EXPECT_EQ(series, (std::vector<float>{1, 6, 3}));  // (5 + 7 + 6) / 3 in the middle
  // One or two entries: nothing is averaged, every entry becomes Work's.
  std::vector<float> two{4, 4}, twoWork{0, 9};
  SmoothingPasses(two, twoWork, 2, 5);
  EXPECT_EQ(two, (std::vector<float>{0, 9}));
}

TEST_F(AnalysisTest, CountsZeroOneOneZeroGiveTheKnownCurve) {
  Load(LinesWithHits(4, {1, 2}));
  Analyse();
  Smooth();
  EXPECT_EQ(Curve(), (std::vector<float>{0, 0.13168724f, 0.13168724f, 0}));
  EXPECT_EQ(view.hitLabel, "0.5");
}

TEST_F(AnalysisTest, RadioItemChoosesFiveToTwentyFivePasses) {
  Load(LinesWithHits(12, {2, 3, 7, 8, 9, 11}));
  Analyse();
  for (int item = 0; item <= 4; ++item) {
    view.itemIndex = item;
    Smooth();
    std::vector<float> expected(12, 0.0f), work(12, 0.0f);
    for (int i = 0; i < 12; ++i) expected[i] = static_cast<float>(form.LineHitCount()[i]);
    SmoothingPasses(expected, work, 12, item * 5 + 5);
    EXPECT_EQ(Curve(), expected) << "item " << item;
  }
}

TEST_F(AnalysisTest, ThreeLinesAverageOnlyTheMiddleEntry) {
  Load(LinesWithHits(3, {1}));
  Analyse();
  Smooth();
  // Five passes of x -> (0 + 0 + x) / 3 from 1, rounded to single each time.
  float middle = 1;
  for (int pass = 0; pass < 5; ++pass) {
    middle = static_cast<float>(static_cast<long double>(middle) * (1.0L / 3.0L));
  }
  EXPECT_EQ(Curve(), (std::vector<float>{0, middle, 0}));
  EXPECT_GT(middle, 0.0041f);
  EXPECT_LT(middle, 0.0042f);
}

TEST_F(AnalysisTest, OneAndTwoLineFilesAverageNothing) {
  Load(LinesWithHits(2, {1, 2}));
  Analyse();
  EXPECT_EQ(form.LineHitCount()[1], 1);
  Smooth();
  EXPECT_EQ(Curve(), (std::vector<float>{0, 0}));
  EXPECT_EQ(view.hitLabel, "1");

  Load(LinesWithHits(1, {1}), "one.txt");
  Analyse();
  EXPECT_EQ(view.series1.points, (Points{{1, 1}}));
  Smooth();
  EXPECT_EQ(Curve(), (std::vector<float>{0}));
  EXPECT_EQ(view.hitLabel, "1");
}

TEST_F(AnalysisTest, SmoothingTwiceDrawsTheSameCurveAndText) {
  Load(LinesWithHits(40, {3, 4, 10, 11, 12, 30}));
  Analyse();
  view.itemIndex = 2;
  Smooth();
  const std::vector<float> first = Curve();
  const std::string label = view.hitLabel;
  Smooth();
  EXPECT_EQ(Curve(), first);
  EXPECT_EQ(view.hitLabel, label);
  EXPECT_EQ(label, "0.15");
  EXPECT_EQ(view.series2.clears, 3);  // by the load and by each smoothing
}

TEST_F(AnalysisTest, SmoothingBeforeAnySearchWorksOnZeros) {
  Load(LinesWithHits(6, {2}));
  Smooth();
  EXPECT_EQ(view.hitLabel, "0");
  EXPECT_EQ(Curve(), std::vector<float>(6, 0.0f));
  EXPECT_TRUE(grep.searched.empty());
}

// --- Commands and their states -----------------------------------------------

TEST_F(AnalysisTest, LoadEnablesAnalyseAndSmoothingAndSetsTheAxis) {
  EXPECT_FALSE(view.grepEnabled);
  EXPECT_FALSE(view.flatEnabled);

  view.answers.push_back(std::nullopt);  // cancelled
  form.HandleEvent([&] { form.LoadButtonClick(); });
  EXPECT_EQ(view.dialogRuns, 1);
  EXPECT_FALSE(view.grepEnabled);
  EXPECT_FALSE(view.flatEnabled);
  EXPECT_EQ(view.bottomMaximum, 25);
  EXPECT_EQ(form.LineCount(), 0);

  Load(LinesWithHits(7, {}));
  EXPECT_TRUE(view.grepEnabled);
  EXPECT_TRUE(view.flatEnabled);
  EXPECT_EQ(view.bottomMaximum, 7);
  EXPECT_EQ(form.LineCount(), 7);
  ASSERT_NE(form.TextLines(), nullptr);
  EXPECT_EQ(form.TextLines()->Count(), 7);

  // Analysing and smoothing leave the buttons as they are.
  Analyse();
  Smooth();
  EXPECT_TRUE(view.grepEnabled);
  EXPECT_TRUE(view.flatEnabled);
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(AnalysisTest, FailedLoadIsReportedAndChangesNothing) {
  Load(LinesWithHits(7, {}));
  view.grepEnabled = view.flatEnabled = false;  // to see that nothing sets them
  const std::string missing = (dir.path() / "missing.txt").string();
  view.answers.push_back(missing);
  form.HandleEvent([&] { form.LoadButtonClick(); });
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0], missing + ": No such file or directory");
  EXPECT_EQ(form.LineCount(), 7);
  EXPECT_EQ(form.TextLines()->Count(), 7);
  EXPECT_EQ(view.bottomMaximum, 7);
  EXPECT_FALSE(view.grepEnabled);
  EXPECT_FALSE(view.flatEnabled);
}

// Nothing shown may belong to a file that is no longer loaded: the points,
// the curve, the hit rate and the counts a smoothing would work on.
TEST_F(AnalysisTest, LoadLeavesNothingOfTheLastFile) {
  Load(LinesWithHits(5, {2, 4}));
  Analyse();
  Smooth();
  form.SetLiveSearch(true);
  view.pattern = "x";
  form.HandleEvent([&] { form.PauseEnded(); });
  ASSERT_TRUE(view.smoothingStale);
  Load(LinesWithHits(8, {}), "longer.txt");
  EXPECT_TRUE(view.series1.points.empty());
  EXPECT_TRUE(view.series2.points.empty());
  EXPECT_EQ(view.hitLabel, "0");
  EXPECT_FALSE(view.smoothingStale);
  EXPECT_EQ(form.HitCount(), 0);
  EXPECT_TRUE(form.ShownPattern().empty());
  EXPECT_TRUE(std::all_of(form.LineHitCount().begin(), form.LineHitCount().end(),
                          [](int32_t n) { return n == 0; }));
  // A smoothing now works on the new file alone: no hits yet.
  Smooth();
  EXPECT_EQ(view.hitLabel, "0");
  EXPECT_EQ(Curve(), std::vector<float>(8, 0.0f));
}

TEST_F(AnalysisTest, SearchKeepsTheCurveAndTextButClearsThePoints) {
  Load(Lines({J("日本語"), "x", J("日本語"), "x", "x"}));
  Analyse();
  Smooth();
  view.pattern = "x";
  Analyse();
  EXPECT_EQ(view.series1.points, (Points{{2, 1}, {4, 1}, {5, 1}}));
  EXPECT_EQ(view.series2.points.size(), 5u);
  EXPECT_EQ(view.hitLabel, "0.4");
  EXPECT_EQ(form.LineHitCount()[1], 0);
  EXPECT_EQ(form.LineHitCount()[2], 1);
}

TEST_F(AnalysisTest, PatternErrorIsReportedAndNoSearchRuns) {
  Load(LinesWithHits(5, {2, 4}));
  Analyse();
  grep.badPatterns.insert(J("(日本"));
  view.pattern = "(日本";
  Analyse();
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0], J("右(閉じ)括弧が必要です"));
  EXPECT_EQ(grep.searched.size(), 1u);  // only the first analysis searched
  // The previous points and counts were cleared before the pattern was set.
  EXPECT_TRUE(view.series1.points.empty());
  EXPECT_EQ(form.HitCount(), 0);
  EXPECT_EQ(form.LineHitCount()[2], 0);
}

TEST_F(AnalysisTest, PatternCodePage932CannotHoldIsReportedAndNoSearchRuns) {
  Load(LinesWithHits(5, {2}));
  view.pattern = "caf\xC3\xA9";  // é has no code page 932 form
  Analyse();
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find(J("文字コード932で表せない文字です")), std::string::npos);
  EXPECT_TRUE(grep.searched.empty());
}

TEST_F(AnalysisTest, MissingFileIsReported) {
  Load(LinesWithHits(5, {2}));
  std::filesystem::remove(view.fileName);
  Analyse();
  EXPECT_EQ(grep.searched.size(), 1u);
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find("text.txt"), std::string::npos) << view.errors[0];
  EXPECT_TRUE(view.series1.points.empty());
  EXPECT_EQ(form.HitCount(), 0);
  EXPECT_FALSE(form.Searching());
}

TEST_F(AnalysisTest, ReadErrorIsReportedAndThePointsPlottedSoFarStay) {
  Load(LinesWithHits(5, {}));
  grep.script = [&] {
    form.GrepMatch(RE_LineInfo_t{"", 2});
    throw EInOutError(J("読みこみエラー"));
  };
  Analyse();
  EXPECT_EQ(view.errors, std::vector<std::string>{J("読みこみエラー")});
  EXPECT_EQ(view.series1.points, (Points{{2, 1}}));
  EXPECT_EQ(form.HitCount(), 1);
}

// --- One search at a time ----------------------------------------------------
// The fake's scripts stand for a search during which the window handles its
// events: a handler runs, then the reader looks at the cancel flag.

TEST_F(AnalysisTest, CancelKeepsThePointsAndSaysNothing) {
  Load(LinesWithHits(5, {}));
  grep.script = [&] {
    EXPECT_TRUE(form.Searching());
    form.GrepMatch(RE_LineInfo_t{"", 2});
    form.CancelSearch();  // Esc
    grep.CheckCancel();
    form.GrepMatch(RE_LineInfo_t{"", 3});
  };
  Analyse();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.series1.points, (Points{{2, 1}}));
  EXPECT_EQ(form.HitCount(), 1);
  EXPECT_FALSE(form.Searching());
  EXPECT_EQ(grep.searched.size(), 1u);
}

// A search on another thread may still deliver hits it found before it saw
// the cancel: they belong to a search the user ended, and are not counted.
TEST_F(AnalysisTest, HitsArrivingAfterACancelAreNotCounted) {
  Load(LinesWithHits(5, {}));
  grep.script = [&] {
    form.GrepMatch(RE_LineInfo_t{"", 2});
    form.CancelSearch();
    form.GrepMatch(RE_LineInfo_t{"", 3});  // already on its way
    EXPECT_TRUE(form.Searching());         // until the port says it is over
  };
  Analyse();
  EXPECT_EQ(view.series1.points, (Points{{2, 1}}));
  EXPECT_EQ(form.HitCount(), 1);
  EXPECT_EQ(form.LineHitCount()[3], 0);
  EXPECT_FALSE(form.Searching());
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(AnalysisTest, AnalyseDuringASearchEndsItAndSearchesAgain) {
  Load(LinesWithHits(4, {1, 2, 3, 4}));
  int calls = 0;
  grep.script = [&] {
    ++calls;
    for (int line = 1; line <= 4; ++line) {
      form.GrepMatch(RE_LineInfo_t{"", line});
      if (calls == 1 && line == 2) {
        view.pattern = "本";  // typed, then 解析 pressed again
        form.HandleEvent([&] { form.GrepButtonClick(); });
      }
      grep.CheckCancel();
    }
  };
  Analyse();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(grep.pattern, J("本"));  // the second search has the new pattern
  // Only the second search's hits: each line once, a hit rate of 1.
  EXPECT_EQ(form.HitCount(), 4);
  EXPECT_EQ(view.series1.points, (Points{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  Smooth();
  EXPECT_EQ(view.hitLabel, "1");
}

TEST_F(AnalysisTest, LoadAndQuitDuringASearchEndIt) {
  Load(LinesWithHits(5, {}));
  grep.script = [&] {
    form.GrepMatch(RE_LineInfo_t{"", 1});
    view.answers.push_back(dir.Write("other.txt", LinesWithHits(2, {})));
    form.HandleEvent([&] { form.LoadButtonClick(); });
    grep.CheckCancel();
    form.GrepMatch(RE_LineInfo_t{"", 2});
  };
  Analyse();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(form.LineCount(), 2);
  EXPECT_EQ(form.HitCount(), 0);  // the load started afresh
  EXPECT_FALSE(form.Searching());

  grep.script = [&] {
    form.GrepMatch(RE_LineInfo_t{"", 1});
    form.HandleEvent([&] { form.QuitButtonClick(); });
    grep.CheckCancel();
    form.GrepMatch(RE_LineInfo_t{"", 2});
  };
  Analyse();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.closes, 1);
  EXPECT_EQ(form.HitCount(), 1);
  EXPECT_EQ(grep.searched.size(), 2u);  // quitting starts no search
}

TEST_F(AnalysisTest, ViewIsToldWhileASearchRuns) {
  struct RecordingView : FakeView {
    void SearchRunning(bool Running) override { states.push_back(Running); }
    std::vector<bool> states;
  } recording;
  FakeGrep g;
  TForm1 f{recording, g};
  g.form = &f;
  recording.answers.push_back(dir.Write("t.txt", LinesWithHits(3, {2})));
  f.HandleEvent([&] { f.LoadButtonClick(); });
  f.HandleEvent([&] { f.GrepButtonClick(); });
  std::filesystem::remove(recording.fileName);
  f.HandleEvent([&] { f.GrepButtonClick(); });  // fails: still ends
  EXPECT_EQ(recording.states, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(recording.errors.size(), 1u);
}

TEST_F(AnalysisTest, FilesBeyondTenThousandLinesAreAnalysedWhole) {
  Load(LinesWithHits(25000, {5000, 12000, 24999, 25000}));
  EXPECT_EQ(view.bottomMaximum, 25000);
  Analyse();
  EXPECT_EQ(view.series1.points, (Points{{5000, 1}, {12000, 1}, {24999, 1}, {25000, 1}}));
  EXPECT_EQ(form.LineHitCount()[24999], 1);
  EXPECT_GE(form.LineHitCount().size(), 25010u);
  Smooth();
  EXPECT_EQ(view.hitLabel, "0.00016");
  const std::vector<float> curve = Curve();
  ASSERT_EQ(curve.size(), 25000u);
  EXPECT_GT(curve[12000], 0.0f);
  EXPECT_GT(curve[24998], 0.0f);
  EXPECT_EQ(curve[24999], 0.0f);
  EXPECT_EQ(curve[20000], 0.0f);

  // A shorter file afterwards works over its own lines.
  Load(LinesWithHits(3, {1}), "short.txt");
  Analyse();
  EXPECT_EQ(view.series1.points, (Points{{1, 1}}));
  Smooth();
  EXPECT_EQ(curve.size(), 25000u);
  EXPECT_EQ(Curve().size(), 3u);
}

// Two gibibytes of line ends take a while to write and count, so this runs
// only when TAMSEL_BIG_TESTS is set.
TEST_F(AnalysisTest, MoreLinesThanTheCountsCanIndexAreRefused) {
  if (!std::getenv("TAMSEL_BIG_TESTS")) GTEST_SKIP() << "set TAMSEL_BIG_TESTS=1 to run";
  Load(LinesWithHits(7, {}));
  // One line more than a 32-bit count holds.
  const int64_t lines = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  const std::string path = (dir.path() / "huge.txt").string();
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, '\n');
    for (int64_t left = lines; left > 0; left -= static_cast<int64_t>(block.size())) {
      out.write(block.data(), std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    }
    ASSERT_TRUE(out.good());
  }
  view.answers.push_back(path);
  form.HandleEvent([&] { form.LoadButtonClick(); });
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0], msg::TooManyLines());
  EXPECT_EQ(form.LineCount(), 7);
  EXPECT_EQ(form.TextLines()->Count(), 7);
  EXPECT_EQ(view.bottomMaximum, 7);
  std::filesystem::remove(path);
}

TEST_F(AnalysisTest, SmoothingAnEmptyFileIsAClearErrorAndChangesNothing) {
  Load(LinesWithHits(5, {2, 4}));
  Analyse();
  Smooth();
  Load("", "empty.txt");
  EXPECT_EQ(form.LineCount(), 0);
  EXPECT_EQ(view.bottomMaximum, 0);
  EXPECT_TRUE(view.flatEnabled);
  const int clears = view.series2.clears;
  view.hitLabel = "kept";  // to see that nothing sets it
  Smooth();
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0], msg::NoLinesToSmooth());
  EXPECT_EQ(Cp932ToUtf8(view.errors[0]), "ファイルに行がないため、スムージング解析ができません。");
  EXPECT_EQ(view.series2.clears, clears);
  EXPECT_EQ(view.hitLabel, "kept");
  // A search over an empty file finds nothing and is no error.
  Analyse();
  EXPECT_EQ(view.errors.size(), 1u);
  EXPECT_TRUE(view.series1.points.empty());
}

TEST_F(AnalysisTest, QuitFreesTheLinesAndClosesTheWindow) {
  Load(LinesWithHits(5, {}));
  form.HandleEvent([&] { form.QuitButtonClick(); });
  EXPECT_EQ(form.TextLines(), nullptr);
  EXPECT_EQ(view.closes, 1);
  EXPECT_TRUE(view.errors.empty());
  // A load that still arrives (a handler run inside a search) gets a list.
  Load(LinesWithHits(2, {}), "late.txt");
  ASSERT_NE(form.TextLines(), nullptr);
  EXPECT_EQ(form.LineCount(), 2);
}

TEST_F(AnalysisTest, HandleEventReportsEveryKindOfException) {
  form.HandleEvent([] { throw Exception(J("日本語の理由")); });
  form.HandleEvent([] { throw std::runtime_error("plain"); });
  form.HandleEvent([] { throw 42; });
  form.HandleEvent([] {});
  EXPECT_EQ(view.errors,
            (std::vector<std::string>{J("日本語の理由"), "plain", msg::UnexpectedError()}));
}

// --- Search as you type -------------------------------------------------------

TEST_F(AnalysisTest, TypingStartsAPauseOnlyInLiveModeWithAFile) {
  form.PatternChanged();
  form.SetLiveSearch(true);
  form.PatternChanged();
  EXPECT_TRUE(view.pauses.empty());  // nothing loaded yet
  form.PauseEnded();
  EXPECT_TRUE(grep.searched.empty());
  Load(LinesWithHits(5, {2}));
  form.PatternChanged();
  EXPECT_EQ(view.pauses, std::vector<int>{kLivePauseMs});
  form.SetLiveSearch(false);
  form.PatternChanged();
  form.PauseEnded();
  EXPECT_EQ(view.pauses.size(), 1u);
  EXPECT_TRUE(grep.searched.empty());
}

TEST_F(AnalysisTest, PauseEndedSearchesTheFieldAsAnalyseDoes) {
  Load(Lines({"a", J("日本語"), J("本"), "d"}));
  form.SetLiveSearch(true);  // asks for a pause for what the field holds
  EXPECT_EQ(view.pauses.size(), 1u);
  view.pattern = "本";
  form.HandleEvent([&] { form.PauseEnded(); });
  EXPECT_EQ(view.series1.points, (Points{{2, 1}, {3, 1}}));
  EXPECT_EQ(form.ShownPattern(), J("本"));
  EXPECT_EQ(view.liveShown, J("本"));
  EXPECT_TRUE(view.liveError.empty());
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(AnalysisTest, PatternNotValidYetIsShownInPlaceAndThePointsStay) {
  Load(Lines({"a", J("日本語"), "c"}));
  form.SetLiveSearch(true);
  form.HandleEvent([&] { form.PauseEnded(); });  // 日本語: line 2
  ASSERT_EQ(view.series1.points, (Points{{2, 1}}));

  struct Case {
    std::string typed;  // UTF-8
    int32_t character;  // where the error is shown, counted in characters
  };
  const Case cases[] = {{"日本(", 3}, {"(", 1}, {"a日(b", 4}};
  for (const Case& c : cases) {
    view.pattern = c.typed;
    grep.badPatterns.insert(J(c.typed));
    form.HandleEvent([&] { form.PauseEnded(); });
    EXPECT_TRUE(view.errors.empty()) << c.typed;  // no box
    EXPECT_EQ(view.liveError, J("右(閉じ)括弧が必要です")) << c.typed;
    EXPECT_EQ(view.liveErrorCharacter, c.character) << c.typed;
    EXPECT_EQ(view.liveShown, J("日本語")) << c.typed;
    EXPECT_EQ(view.series1.points, (Points{{2, 1}})) << c.typed;
  }
  EXPECT_EQ(grep.searched.size(), 1u);

  view.pattern = "caf\xC3\xA9";  // é has no code page 932 form
  form.HandleEvent([&] { form.PauseEnded(); });
  EXPECT_TRUE(view.errors.empty());
  EXPECT_NE(view.liveError.find(J("文字コード932で表せない文字です")), std::string::npos);

  view.pattern = "c";  // valid again: searched, the error gone
  form.HandleEvent([&] { form.PauseEnded(); });
  EXPECT_TRUE(view.liveError.empty());
  EXPECT_EQ(view.series1.points, (Points{{3, 1}}));
}

TEST_F(AnalysisTest, PauseEndingDuringASearchEndsItAndSearchesTheNewPattern) {
  Load(LinesWithHits(4, {1, 2, 3, 4}));
  form.SetLiveSearch(true);
  int calls = 0;
  grep.script = [&] {
    ++calls;
    for (int line = 1; line <= 4; ++line) {
      form.GrepMatch(RE_LineInfo_t{"", line});
      if (calls == 1 && line == 1) {
        view.pattern = "本";
        form.HandleEvent([&] { form.PauseEnded(); });
      }
      grep.CheckCancel();
    }
  };
  form.HandleEvent([&] { form.PauseEnded(); });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(form.ShownPattern(), J("本"));
  EXPECT_EQ(form.HitCount(), 4);
  EXPECT_EQ(view.series1.points.size(), 4u);
}

TEST_F(AnalysisTest, SmoothingIsMarkedAsAnEarlierSearchsUntilRedone) {
  Load(LinesWithHits(5, {2, 4}));
  Analyse();
  EXPECT_FALSE(view.smoothingStale);  // nothing smoothed yet: nothing to mark
  Smooth();
  EXPECT_FALSE(view.smoothingStale);
  form.SetLiveSearch(true);
  view.pattern = "x";
  form.HandleEvent([&] { form.PauseEnded(); });
  EXPECT_TRUE(view.smoothingStale);
  EXPECT_EQ(view.hitLabel, "0.4");  // kept, as after any search
  Smooth();
  EXPECT_FALSE(view.smoothingStale);
  EXPECT_EQ(view.hitLabel, "0.6");
}

// A file is read in the encoding chosen (recognised at first): its lines
// counted through the conversion, the grep told how to read it, the view
// told the encoding and the count, and the user what became of characters
// code page 932 lacks. Choosing another encoding reads the file again.
TEST_F(AnalysisTest, FilesAreReadInTheirEncodingAndTheUserIsTold) {
  Load("一\n😀と😀\r\n三\n", "u8.txt");
  const std::string path = view.fileName;
  EXPECT_EQ(form.LineCount(), 3);
  EXPECT_EQ(grep.encoding, tenc_Utf8);
  EXPECT_EQ(view.loaded, (std::vector<FakeView::Loaded>{{path, tenc_Utf8, 3}}));
  EXPECT_EQ(view.notices,
            std::vector<std::string>{
                J("このファイルには文字コード932で表せない文字が2個あり、〓として読みこみました（最初は2行目）。")});

  form.HandleEvent([&] { form.SetEncoding(tenc_Cp932); });
  EXPECT_EQ(form.Encoding(), tenc_Cp932);
  EXPECT_EQ(grep.encoding, tenc_Cp932);
  EXPECT_EQ(view.loaded.back(), (FakeView::Loaded{path, tenc_Cp932, 3}));
  EXPECT_EQ(view.notices.size(), 1u);

  // An odd number of bytes is no UTF-16: the choice goes back, the count stays.
  form.HandleEvent([&] { form.SetEncoding(tenc_Utf16LE); });
  EXPECT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(form.Encoding(), tenc_Cp932);
  EXPECT_EQ(grep.encoding, tenc_Cp932);
  EXPECT_EQ(view.loaded.size(), 2u);

  form.HandleEvent([&] { form.SetEncoding(tenc_Auto); });
  // A long stretch of UTF-8, then code page 932: the rest is read so.
  std::string mixed;
  for (int i = 0; i < 1000; ++i) mixed += "日本語\n";
  Load(mixed + J("日本語\n"), "mixed.txt");
  EXPECT_EQ(grep.encoding, tenc_Utf8);
  EXPECT_EQ(view.notices.back(), J("このファイルは10001バイト目（1001行目）からUTF-8として読めないため、"
                                   "そこから先をShift_JIS（文字コード932）として読みこみました。"));
}

TEST(CharacterAtTest, BytePositionsOfCodePage932TextCountAsCharacters) {
  const std::string text = J("日本") + "(a" + J("語");  // bytes 1-2, 3-4, 5, 6, 7-8
  const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {6, 4},
                                               {7, 5}, {8, 5}, {9, 6}, {0, 1}};
  for (auto [byte, character] : cases) EXPECT_EQ(CharacterAt(text, byte), character) << byte;
  EXPECT_EQ(CharacterAt("", 1), 1);
}

// --- Dictionary switches -------------------------------------------------------

TEST_F(AnalysisTest, DictionarySwitchesReachTheGrepAndALiveSearchFollows) {
  form.SetDictionaries(true, false);
  form.SetDictionaries(true, true);
  EXPECT_EQ(grep.dictionaries, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));
  EXPECT_TRUE(form.UseFuzzy() && form.UseSynonyms());
  EXPECT_TRUE(view.pauses.empty());  // not searching as you type: nothing starts
  Load(LinesWithHits(3, {2}));
  form.SetLiveSearch(true);
  view.pauses.clear();
  form.SetDictionaries(false, true);
  EXPECT_EQ(view.pauses, std::vector<int>{kLivePauseMs});
  form.DictionariesChanged();
  EXPECT_EQ(view.pauses.size(), 2u);
}

}  // namespace
}  // namespace tamsel

