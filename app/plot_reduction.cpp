/*
 * Reduces a long series to the points a plot of a given width can show, and adds helpers for
 * curves, marker size, hit lookup, panning and zooming. Reset lays FColumns slots over the range
 * plus one slot on each side, and it must come before any adding. Add and AddLevel send each point
 * through ColumnOf into its slot, which records the first, lowest, highest and last point with a
 * running series number. Points walks the slots from the left and emits each slot's kept points in
 * series order.
 */
#include "app/plot_reduction.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

void TPlotReduction::Reset(double XMin, double XMax, int Columns) {
  FColumns = std::max(Columns, 1);
  FXMin = XMin;
  // A range without span still needs columns to map onto.
  FXMax = XMax > XMin ? XMax : XMin + 1;
  // Example: XMin 0, XMax 100 and 50 columns give 0.5 columns per unit, so X 99.9 maps to 49.95
  // and lands in inside column 50.
  FScale = FColumns / (FXMax - FXMin);
  FCount = 0;
  FUsedColumns = 0;
  // The two extra slots are for the outside columns, 0 and FColumns + 1.
  FColumnsKept.assign(static_cast<size_t>(FColumns) + 2, TColumn{});
}

inline size_t TPlotReduction::ColumnOf(double X) const {
  if (!(X >= FXMin)) return 0;  // NaN goes left too
  if (X > FXMax) return static_cast<size_t>(FColumns) + 1;
  // Not negative here, so the conversion rounds down; the right end of the
  // range belongs to the last column.
  const double at = (X - FXMin) * FScale;
  // X equal to FXMax gives at == FColumns, which is pulled back into the last inside column.
  return (at < FColumns ? static_cast<size_t>(at) : static_cast<size_t>(FColumns) - 1) + 1;
}

inline void TPlotReduction::AddOne(TPlotPoint Point) {
  TColumn& column = FColumnsKept[ColumnOf(Point.X)];
  // FCount numbers every point, so Points can restore series order within a column.
  const TKept kept{Point, FCount++};
  if (!column.Used) {
    column = TColumn{true, kept, kept, kept, kept};
    ++FUsedColumns;
    return;
  }
  // The comparisons are strict, so on a tie the earlier point stays the extreme.
  if (Point.Y < column.Min.Point.Y) column.Min = kept;
  if (Point.Y > column.Max.Point.Y) column.Max = kept;
  column.Last = kept;
}

void TPlotReduction::Add(TPlotPoint Point) {
  AddOne(Point);
}

// A series of millions of points arrives here; with the step inlined in the
// loop it costs a few nanoseconds a point instead of twenty.
void TPlotReduction::Add(const TPlotPoint* Points, size_t Count) {
  for (size_t i = 0; i < Count; ++i) AddOne(Points[i]);
}

void TPlotReduction::AddLevel(std::span<const int64_t> Xs, double Y) {
  const auto end = Xs.end();
  for (auto x = Xs.begin(); x != end;) {
    // The run of points in x's column; columns never fall along X.
    const size_t column = ColumnOf(static_cast<double>(*x));
    // The Xs ascend, so the points sharing x's column form a prefix of the rest, which
    // partition_point needs.
    const auto runEnd = std::partition_point(
        x + 1, end, [&](int64_t q) { return ColumnOf(static_cast<double>(q)) == column; });
    // The run's first point does what Add does; the others, of the same Y,
    // move neither extreme and only become the last.
    AddOne({static_cast<double>(*x), Y});
    const size_t rest = static_cast<size_t>(runEnd - x) - 1;
    if (rest > 0) {
      // FCount advances by the skipped points, so later numbers match what Add would have given.
      FCount += rest;
      FColumnsKept[column].Last = TKept{{static_cast<double>(runEnd[-1]), Y}, FCount - 1};
    }
    x = runEnd;
  }
}

std::vector<TPlotPoint> TPlotReduction::Points() const {
  std::vector<TPlotPoint> points;
  std::vector<TKept> kept;
  for (const TColumn& column : FColumnsKept) {
    if (!column.Used) continue;
    kept.clear();
    kept.push_back(column.Min);
    kept.push_back(column.Max);
    if (FKeep == TKeep::FirstMinMaxLast) {
      kept.push_back(column.First);
      kept.push_back(column.Last);
    }
    std::sort(kept.begin(), kept.end(), [](const TKept& a, const TKept& b) { return a.No < b.No; });
    for (size_t i = 0; i < kept.size(); ++i) {
      // One point can be first, lowest, highest and last at once, so equal numbers are emitted
      // once.
      if (i == 0 || kept[i].No != kept[i - 1].No) points.push_back(kept[i].Point);
    }
  }
  return points;
}

int MarkerSize(size_t UsedColumns, double Width) {
  if (UsedColumns == 0) return kLargestMarker;
  const double room = Width / static_cast<double>(UsedColumns);
  // Example: width 800 over 200 used columns gives 4; over 1000 columns it gives 0, which is
  // raised to 2.
  return std::clamp(static_cast<int>(room), kSmallestMarker, kLargestMarker);
}

int64_t NearestPoint(const std::vector<int64_t>& Lines, double X, double Tolerance) {
  auto at = std::lower_bound(Lines.begin(), Lines.end(), X,
                             [](int64_t line, double x) { return static_cast<double>(line) < x; });
  int64_t best = -1;
  double bestDistance = Tolerance;
  // Only the first line at or after X and the line before it can be nearest; with <= the earlier
  // one wins a tie.
  for (auto it : {at, at == Lines.begin() ? at : at - 1}) {
    if (it == Lines.end()) continue;
    const double d = std::abs(static_cast<double>(*it) - X);
    if (d <= bestDistance) {
      bestDistance = d;
      best = it - Lines.begin();
    }
  }
  return best;
}

std::vector<TPlotPoint> CurveByColumns(const std::vector<float>& Y, double XMin, double XMax,
                                       int Columns) {
  std::vector<TPlotPoint> points;
  const int64_t count = static_cast<int64_t>(Y.size());
  if (count == 0) return points;
  const int64_t lo = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(XMin)), 0, count);
  // Example: XMin 2.5, XMax 7.2 and ten values give lo 3 and hi 7, so five points are inside.
  const int64_t hi = std::clamp<int64_t>(static_cast<int64_t>(std::floor(XMax)), -1, count - 1);
  auto add = [&](int64_t i) { points.push_back({static_cast<double>(i), static_cast<double>(Y[i])}); };
  // The neighbour just left of the range keeps the line running to the left edge.
  if (lo > 0) add(std::min(lo, count) - 1);
  const int64_t inside = hi - lo + 1;
  if (inside > 0 && inside <= Columns) {
    for (int64_t i = lo; i <= hi; ++i) add(i);
  } else if (inside > 0) {
    struct TSum {
      double X = 0, Y = 0;
      int64_t N = 0;
    };
    std::vector<TSum> sums(static_cast<size_t>(Columns));
    // The floor keeps a zero-width range from dividing by zero.
    const double scale = Columns / std::max(XMax - XMin, 1e-9);
    for (int64_t i = lo; i <= hi; ++i) {
      const int c = std::clamp(static_cast<int>((static_cast<double>(i) - XMin) * scale), 0, Columns - 1);
      TSum& s = sums[static_cast<size_t>(c)];
      s.X += static_cast<double>(i);
      s.Y += Y[i];
      ++s.N;
    }
    for (const TSum& s : sums) {
      if (s.N > 0) points.push_back({s.X / s.N, s.Y / s.N});
    }
  }
  // The neighbour just right of the range, index hi + 1.
  if (hi < count - 1) add(std::max<int64_t>(hi, -1) + 1);
  return points;
}

TXRange PanBy(TXRange Range, double Delta, TXRange Limits) {
  const double span = Range.Max - Range.Min;
  double min = Range.Min + Delta;
  // The upper bound is never below Limits.Min, so clamp's bounds stay ordered when the range is
  // wider than Limits.
  min = std::clamp(min, Limits.Min, std::max(Limits.Min, Limits.Max - span));
  return {min, min + span};
}

TXRange ZoomAround(TXRange Range, double At, double Factor, TXRange Limits, double MinSpan) {
  const double limitSpan = Limits.Max - Limits.Min;
  double span = (Range.Max - Range.Min) * Factor;
  span = std::clamp(span, std::min(MinSpan, limitSpan), limitSpan);
  // At keeps its share of the width.
  const double share = Range.Max > Range.Min ? (At - Range.Min) / (Range.Max - Range.Min) : 0.5;
  const TXRange zoomed{At - share * span, At - share * span + span};
  // A pan by zero only pulls the zoomed range back inside Limits.
  return PanBy(zoomed, 0, Limits);
}

}  // namespace tamsel

