// The reduction of a series to what the plot's pixel columns can show,
// against a plain per-column scan of every point: each column keeps its
// lowest and highest value (and a line its first and last point), the kept
// points are points of the series in their order, and their number is
// bounded by the plot width whatever the length of the series.
#include "app/plot_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <random>

namespace tamsel {
namespace {

using TKeep = TPlotReduction::TKeep;

}  // namespace

void PrintTo(const TPlotPoint& P, std::ostream* os) {
  *os << '(' << P.X << ", " << P.Y << ')';
}

namespace {

// The column a plot of Columns pixels over XMin .. XMax draws X in, -1 and
// Columns for left and right of the range.
int ColumnOf(double X, double XMin, double XMax, int Columns) {
  if (X < XMin) return -1;
  if (X > XMax) return Columns;
  const double scale = Columns / (XMax - XMin);
  return std::min(static_cast<int>((X - XMin) * scale), Columns - 1);
}

struct ColumnFacts {
  double min = INFINITY, max = -INFINITY;
  TPlotPoint first, last;
  bool used = false;
};

std::map<int, ColumnFacts> Scan(const std::vector<TPlotPoint>& Points, double XMin, double XMax,
                                int Columns) {
  std::map<int, ColumnFacts> columns;
  for (const TPlotPoint& p : Points) {
    ColumnFacts& c = columns[ColumnOf(p.X, XMin, XMax, Columns)];
    if (!c.used) c.first = p;
    c.used = true;
    c.last = p;
    c.min = std::min(c.min, p.Y);
    c.max = std::max(c.max, p.Y);
  }
  return columns;
}

// Checks a reduction of Points against the scan: the same extremes (and
// ends, for a line) in every column, no column of its own, the series order.
void ExpectFaithful(const std::vector<TPlotPoint>& Points, const std::vector<TPlotPoint>& Kept,
                    TKeep Keep, double XMin, double XMax, int Columns) {
  const std::map<int, ColumnFacts> all = Scan(Points, XMin, XMax, Columns);
  const std::map<int, ColumnFacts> drawn = Scan(Kept, XMin, XMax, Columns);
  ASSERT_EQ(drawn.size(), all.size());
  for (const auto& [column, facts] : all) {
    const ColumnFacts& d = drawn.at(column);
    EXPECT_EQ(d.min, facts.min) << "column " << column;
    EXPECT_EQ(d.max, facts.max) << "column " << column;
    if (Keep == TKeep::FirstMinMaxLast) {
      EXPECT_EQ(d.first, facts.first) << "column " << column;
      EXPECT_EQ(d.last, facts.last) << "column " << column;
    }
  }
  // Within a column the kept points come in the series' order.
  std::map<int, size_t> nextInColumn;
  for (const TPlotPoint& k : Kept) {
    const int column = ColumnOf(k.X, XMin, XMax, Columns);
    size_t& from = nextInColumn[column];
    while (from < Points.size() &&
           !(Points[from] == k && ColumnOf(Points[from].X, XMin, XMax, Columns) == column)) {
      ++from;
    }
    ASSERT_LT(from, Points.size()) << "a kept point out of order or not in the series";
    ++from;
  }
  const size_t perColumn = Keep == TKeep::MinMax ? 2 : 4;
  EXPECT_LE(Kept.size(), perColumn * (static_cast<size_t>(Columns) + 2));
}

TEST(PlotReductionTest, RandomSeriesKeepWhatEveryColumnShows) {
  std::mt19937 random(932);
  for (TKeep keep : {TKeep::MinMax, TKeep::FirstMinMaxLast}) {
    for (int round = 0; round < 40; ++round) {
      const int columns = 1 + static_cast<int>(random() % 50);
      const double xMin = static_cast<double>(random() % 20);
      const double xMax = xMin + 1 + static_cast<double>(random() % 300);
      std::uniform_real_distribution<double> x(xMin - 20, xMax + 20);
      std::uniform_int_distribution<int> y(-5, 5);
      std::vector<TPlotPoint> points;
      const int n = static_cast<int>(random() % 2000);
      // Half of the rounds in ascending order, like a curve; the others
      // scattered, like hits of searches run one inside another.
      for (int i = 0; i < n; ++i) points.push_back({x(random), static_cast<double>(y(random))});
      if (round % 2 == 0) {
        std::sort(points.begin(), points.end(), [](auto& a, auto& b) { return a.X < b.X; });
      }
      TPlotReduction reduction(keep);
      reduction.Reset(xMin, xMax, columns);
      // Point by point, or in pieces of any length, as a growing series
      // arrives between two flushes.
      if (round % 4 < 2) {
        for (const TPlotPoint& p : points) reduction.Add(p);
      } else {
        for (size_t at = 0; at < points.size();) {
          const size_t piece = std::min<size_t>(random() % 300, points.size() - at);
          reduction.Add(points.data() + at, piece);
          at += piece;
        }
      }
      SCOPED_TRACE(testing::Message() << "round " << round << " keep " << int(keep));
      ExpectFaithful(points, reduction.Points(), keep, xMin, xMax, columns);
    }
  }
}

// Points of one height along a rising X, taken a column at a time, keep
// what taking them one by one keeps, in pieces as a growing series comes,
// after points taken one by one, and beside points outside the range.
TEST(PlotReductionTest, LevelRisingPointsKeepWhatOneByOneKeeps) {
  std::mt19937 rng(7);
  for (const TKeep keep : {TKeep::MinMax, TKeep::FirstMinMaxLast}) {
    for (const int columns : {1, 3, 97, 640}) {
      for (const size_t piece : {size_t{1}, size_t{5}, size_t{1024}}) {
        SCOPED_TRACE(testing::Message() << "columns " << columns << ", piece " << piece);
        // Rising whole X, some repeated, from left of the range to right of
        // it, on a few heights; points of one height come in runs.
        std::vector<TPlotPoint> points;
        int64_t x = -20;
        while (x < 3100) {
          const double y = 1 + static_cast<double>(rng() % 3);
          for (int k = 1 + static_cast<int>(rng() % 200); k > 0 && x < 3100; --k) {
            points.push_back({static_cast<double>(x), y});
            x += static_cast<int64_t>(rng() % 3);
          }
        }
        TPlotReduction one(keep), level(keep);
        one.Reset(0, 3000, columns);
        level.Reset(0, 3000, columns);
        for (const TPlotPoint& p : points) one.Add(p);
        for (size_t i = 0; i < points.size();) {
          // The pieces of one height go in level; any other one by one.
          std::vector<int64_t> xs{static_cast<int64_t>(points[i].X)};
          size_t j = i + 1;
          for (; j < points.size() && j - i < piece && points[j].Y == points[i].Y; ++j) {
            xs.push_back(static_cast<int64_t>(points[j].X));
          }
          level.AddLevel(xs, points[i].Y);
          i = j;
        }
        EXPECT_EQ(level.Points(), one.Points());
        EXPECT_EQ(level.UsedColumns(), one.UsedColumns());
        // Taken one by one, the next points still come after these.
        one.Add({2999, 9});
        level.Add({2999, 9});
        EXPECT_EQ(level.Points(), one.Points());
      }
    }
  }
}

TEST(PlotReductionTest, LongCurveWithOneSpikeAndOneDip) {
  // 200000 points over 400 columns: 500 a column, of which at most four
  // stay; the single spike and the single dip among them are kept.
  constexpr int kPoints = 200000, kColumns = 400;
  std::vector<TPlotPoint> points;
  points.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) points.push_back({double(i), 0.5 + 0.25 * std::sin(i * 5e-4)});
  points[123457].Y = 7;
  points[76543].Y = -3;
  TPlotReduction reduction(TKeep::FirstMinMaxLast);
  reduction.Reset(0, kPoints, kColumns);
  reduction.Add(points.data(), points.size());
  const std::vector<TPlotPoint> kept = reduction.Points();
  EXPECT_LE(kept.size(), 4u * kColumns);
  EXPECT_NE(std::find(kept.begin(), kept.end(), points[123457]), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), points[76543]), kept.end());
  EXPECT_EQ(kept.front(), points.front());
  EXPECT_EQ(kept.back(), points.back());
  ExpectFaithful(points, kept, TKeep::FirstMinMaxLast, 0, kPoints, kColumns);
}

TEST(PlotReductionTest, IsolatedPointAndPointsOutsideTheRangeStay) {
  TPlotReduction reduction(TKeep::MinMax);
  reduction.Reset(0, 1000, 10);
  for (int i = 0; i < 100; ++i) reduction.Add({double(i), 1});  // all in column 0
  reduction.Add({555, 1});                                      // alone in column 5
  reduction.Add({-4, 2});
  reduction.Add({1e12, 3});
  reduction.Add({1000, 1});  // the right end belongs to the last column
  EXPECT_EQ(reduction.Points(),
            (std::vector<TPlotPoint>{{-4, 2}, {0, 1}, {555, 1}, {1000, 1}, {1e12, 3}}));
}

TEST(PlotReductionTest, ResetForgetsThePointsAndTakesTheNewLayout) {
  TPlotReduction reduction(TKeep::FirstMinMaxLast);
  reduction.Reset(0, 10, 1);
  for (int i = 0; i <= 10; ++i) reduction.Add({double(i), double(i % 3)});
  // Of equal lows and highs the first stays: (0, 0) and (2, 2).
  EXPECT_EQ(reduction.Points(), (std::vector<TPlotPoint>{{0, 0}, {2, 2}, {10, 1}}));
  reduction.Reset(0, 10, 20);
  EXPECT_TRUE(reduction.Points().empty());
  EXPECT_EQ(reduction.Columns(), 20);
  reduction.Add({3, 1});
  EXPECT_EQ(reduction.Points(), (std::vector<TPlotPoint>{{3, 1}}));
  // An empty range or no columns still map every point somewhere.
  reduction.Reset(5, 5, 0);
  reduction.Add({5, 1});
  reduction.Add({5.5, 2});
  EXPECT_EQ(reduction.Points(), (std::vector<TPlotPoint>{{5, 1}, {5.5, 2}}));
}

// Markers keep their full size while the hits leave room for them and
// shrink as the hits fill the plot's width, never below the smallest.
TEST(PlotReductionTest, MarkersShrinkToTheRoomTheHitsLeave) {
  struct Case {
    int hits;      // evenly spread over the range
    int expected;  // marker side on a 480-pixel plot
  };
  const Case cases[] = {{0, 8}, {1, 8}, {60, 8}, {100, 4}, {160, 3}, {240, 2}, {2000000, 2}};
  for (const Case& c : cases) {
    TPlotReduction reduction(TKeep::MinMax);
    reduction.Reset(0, 2000000, 480);
    for (int i = 0; i < c.hits; ++i) reduction.Add({2000000.0 * i / c.hits, 1});
    EXPECT_EQ(MarkerSize(reduction.UsedColumns(), 480), c.expected) << c.hits << " hits";
  }
  // Hits on one line, or outside the range, take one column each side.
  TPlotReduction reduction(TKeep::MinMax);
  reduction.Reset(0, 100, 50);
  for (int i = 0; i < 10; ++i) reduction.Add({7, 1});
  reduction.Add({-1, 1});
  reduction.Add({101, 1});
  EXPECT_EQ(reduction.UsedColumns(), 3u);
  reduction.Reset(0, 100, 50);
  EXPECT_EQ(reduction.UsedColumns(), 0u);
}

TEST(PlotNavigationTest, NearestPointWithinTheTolerance) {
  const std::vector<int64_t> hits{2, 10, 11, 40};
  const std::pair<double, int64_t> cases[] = {
      {2, 0}, {1, 0}, {5.9, 0}, {6.1, 1}, {10.6, 2}, {25, -1}, {37, 3}, {44, 3}, {45, -1}, {-3, -1}};
  for (auto [x, expected] : cases) EXPECT_EQ(NearestPoint(hits, x, 4), expected) << x;
  EXPECT_EQ(NearestPoint({}, 3, 4), -1);
}

// A long curve is one point a column, at the column's mean, so its line
// stays thin; a short one, or a close zoom, keeps every point; the points
// next to the range on either side are kept for the line to reach the edges.
TEST(CurveByColumnsTest, OnePointAColumnAtItsMean) {
  std::vector<float> y(1000);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i % 2);  // 0, 1, 0, 1, ...
  const std::vector<TPlotPoint> whole = CurveByColumns(y, 0, 999, 10);
  ASSERT_EQ(whole.size(), 10u);
  for (size_t c = 0; c < whole.size(); ++c) {
    EXPECT_NEAR(whole[c].Y, 0.5, 0.01) << c;  // the band's middle, not 0 and 1
    EXPECT_NEAR(whole[c].X, 49.95 + 99.9 * c, 1.0) << c;
  }
  // Zoomed to lines 100 .. 105 over 10 columns: those points and the two beside.
  const std::vector<TPlotPoint> close = CurveByColumns(y, 100, 105, 10);
  std::vector<TPlotPoint> expected;
  for (int i = 99; i <= 106; ++i) expected.push_back({double(i), double(i % 2)});
  EXPECT_EQ(close, expected);
  // A range past the end keeps the last point; no data, no points.
  EXPECT_EQ(CurveByColumns(y, 2000, 3000, 10), (std::vector<TPlotPoint>{{999, 1}}));
  EXPECT_TRUE(CurveByColumns({}, 0, 10, 10).empty());
  // The mean of each column's own points.
  const std::vector<float> ramp{0, 2, 4, 6, 8, 10, 12, 14};
  EXPECT_EQ(CurveByColumns(ramp, 0, 7, 2), (std::vector<TPlotPoint>{{1.5, 3}, {5.5, 11}}));
}

TEST(PlotNavigationTest, ZoomKeepsThePointerAndTheLimits) {
  const TXRange all{0, 1000};
  // In by half around 250: 250 stays a quarter of the way in.
  EXPECT_EQ(ZoomAround(all, 250, 0.5, all, 10), (TXRange{125, 625}));
  // Out again, past the whole: the whole.
  EXPECT_EQ(ZoomAround({125, 625}, 250, 4, all, 10), all);
  // Near the edge the range is pushed back inside, its width kept.
  EXPECT_EQ(ZoomAround({0, 100}, 5, 2, all, 10), (TXRange{0, 200}));
  EXPECT_EQ(ZoomAround({900, 1000}, 990, 2, all, 10), (TXRange{800, 1000}));
  // Never narrower than the least span.
  EXPECT_EQ(ZoomAround({100, 120}, 110, 0.1, all, 10), (TXRange{105, 115}));
  EXPECT_EQ(PanBy({100, 200}, 50, all), (TXRange{150, 250}));
  EXPECT_EQ(PanBy({100, 200}, -500, all), (TXRange{0, 100}));
  EXPECT_EQ(PanBy({800, 900}, 500, all), (TXRange{900, 1000}));
}

}  // namespace
}  // namespace tamsel

