/*
 * Bins a row's hits into pixel columns by their share of the file's length, so files of different
 * sizes line up. A column's count becomes a shade on a logarithmic scale, and every row's
 * dispersion measures are written as CSV. The result overload takes the measured lines and hits, a
 * work's body when one was set, and hands them to the span overload that does the binning.
 */
#include "app/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/word_tables.h"
#include "platform/cp932.h"

namespace tamsel {

std::vector<int64_t> HitsPerColumn(const TSearchResult& Row, int Width) {
  // A work in Aozora Bunko's notation is drawn over its body.
  const std::vector<int64_t> hits = Row.MeasuredHits();
  return HitsPerColumn(Row.MeasuredLineCount(), hits, Width);
}

std::vector<int64_t> HitsPerColumn(int64_t Lines, std::span<const int64_t> HitLines, int Width) {
  std::vector<int64_t> columns;
  if (Lines <= 0 || Width <= 0) return columns;
  columns.assign(static_cast<size_t>(Width), 0);
  const double lines = static_cast<double>(Lines);
  for (int64_t line : HitLines) {
    const int x = static_cast<int>(static_cast<double>(line - 1) / lines * Width);
    ++columns[static_cast<size_t>(std::clamp(x, 0, Width - 1))];
  }
  return columns;
}

// With Hits 1 and Most 1000, log1p gives 0.693 / 6.909 ≈ 0.10, so the shade is 85 + 17 = 102. Hits
// equal to Most give 255, and any hit gets at least 85.
int ColumnShade(int64_t Hits, int64_t Most) {
  if (Hits <= 0 || Most <= 0) return 0;
  // One hit a third of the way up, the fullest column at full strength.
  const double share = std::log1p(static_cast<double>(Hits)) / std::log1p(static_cast<double>(Most));
  return std::clamp(static_cast<int>(std::lround(85 + 170 * share)), 85, 255);
}

namespace {

// No value gives an empty field; a value keeps up to ten significant digits.
std::string Number(const std::optional<double>& Value) {
  if (!Value) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", *Value);
  return text;
}

}  // namespace

// Each row's measures are computed afresh with Parts. The pattern goes out as UTF-8 and the path
// as it is stored.
std::string MeasuresCsv(const std::vector<TComparisonRow>& Rows, int64_t Parts) {
  std::string csv = "pattern,file,lines,hits,per_1000_lines,parts,DP,DPnorm,Juilland_D,ARF\n";
  for (const TComparisonRow& row : Rows) {
    const Dispersion_t d = ComputeDispersion(row->MeasuredLineCount(), row->MeasuredHits(), Parts);
    csv += CsvField(Cp932ToUtf8(AskedFor(row->Request()), true)) + ',' +
           CsvField(row->Request().File.Path) + ',' +
           std::to_string(d.Lines) + ',' + std::to_string(d.Hits) + ',' + Number(d.PerThousandLines) +
           ',' + std::to_string(d.Parts) + ',' + Number(d.DP) + ',' + Number(d.DPnorm) + ',' +
           Number(d.JuillandD) + ',' + Number(d.ARF) + '\n';
  }
  return csv;
}

}  // namespace tamsel
