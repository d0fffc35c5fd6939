// TPlotReduction: what of a long series a plot can show. A chart a few
// hundred pixels wide cannot show more than a few points per pixel column, so
// for each column of the plot only the points that decide its pixels are
// kept: the lowest and the highest (for points drawn as markers), and also
// the first and the last (for a line, whose segments enter and leave the
// column there). Nothing that would be visible is dropped: an isolated point
// has a column of its own, and every column keeps its extremes.
//
// Points arrive one at a time, so a series that grows while it is drawn is
// reduced in time proportional to its new points; a new axis range or plot
// width starts the reduction over. Points left or right of the range share
// one column on each side, so that a line leaving the plot still does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamsel {

struct TPlotPoint {
  double X = 0;
  double Y = 0;
  bool operator==(const TPlotPoint&) const = default;
};

class TPlotReduction {
 public:
  enum class TKeep {
    MinMax,           // markers: the lowest and highest point of a column
    FirstMinMaxLast,  // a line: also where it enters and leaves the column
  };

  explicit TPlotReduction(TKeep Keep) : FKeep(Keep) {}

  // Forgets every point and lays Columns pixel columns over XMin .. XMax.
  void Reset(double XMin, double XMax, int Columns);
  // Adds the next point of the series, or the next Count points.
  void Add(TPlotPoint Point);
  void Add(const TPlotPoint* Points, size_t Count);
  // Add for the points (Xs[i], Y), whose X never falls (hits each the first
  // on its line): the same outcome in time proportional to the columns they
  // fall in, not to their number.
  void AddLevel(std::span<const int64_t> Xs, double Y);
  // The points kept, column by column from the left, in their series order
  // within a column. At most 2 or 4 per column, plus the two outside columns.
  std::vector<TPlotPoint> Points() const;

  int Columns() const { return FColumns; }
  // How many columns hold a point, those outside the range included.
  size_t UsedColumns() const { return FUsedColumns; }

 private:
  struct TKept {
    TPlotPoint Point;
    uint64_t No = 0;  // the point's place in the series
  };
  struct TColumn {
    bool Used = false;
    TKept First, Min, Max, Last;
  };

  // 0 for left of the range, 1 .. FColumns inside, FColumns + 1 right of it.
  size_t ColumnOf(double X) const;
  void AddOne(TPlotPoint Point);

  TKeep FKeep;
  double FXMin = 0;
  double FXMax = 1;
  double FScale = 1;  // columns per unit of X
  int FColumns = 1;
  uint64_t FCount = 0;
  size_t FUsedColumns = 0;
  std::vector<TColumn> FColumnsKept = std::vector<TColumn>(3);
};

// The side of a hit's square marker in pixels: the largest while the points
// leave room for it, down to the smallest as they fill the plot, Width
// pixels with points in UsedColumns of its columns; markers wider than the
// room each point has would melt into one band.
constexpr int kLargestMarker = 8;
constexpr int kSmallestMarker = 2;
int MarkerSize(size_t UsedColumns, double Width);

// The index of the hit of Lines (ascending line numbers) nearest to X, if it
// lies within Tolerance of it; -1 otherwise.
int64_t NearestPoint(const std::vector<int64_t>& Lines, double X, double Tolerance);

// A curve of one value per line (Y[i] at x = i) as a plot of Columns pixel
// columns over XMin .. XMax draws it: every point while the range holds no
// more points than columns, otherwise one point a column, at the mean of the
// column's points, so that a curve of millions of lines reads as a line and
// not as a band between each column's extremes. The nearest point outside
// the range on either side is kept, so the line runs to the plot's edges.
// Works in memory proportional to Columns.
std::vector<TPlotPoint> CurveByColumns(const std::vector<float>& Y, double XMin, double XMax,
                                       int Columns);

// A range of X to show: [Min, Max] zoomed by Factor (below 1 closer, above
// 1 farther) around At, which stays where it is on the screen, kept inside
// [Lowest, Highest] and at least MinSpan wide.
struct TXRange {
  double Min = 0;
  double Max = 1;
  bool operator==(const TXRange&) const = default;
};
TXRange ZoomAround(TXRange Range, double At, double Factor, TXRange Limits, double MinSpan);
// Range moved by Delta, kept inside Limits without changing its width.
TXRange PanBy(TXRange Range, double Delta, TXRange Limits);

}  // namespace tamsel
