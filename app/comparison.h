// The comparison of words and texts: rows of (pattern, file), each searched
// on its own with its own dictionary switches, drawn as a row of ticks at the
// hits' places relative to the file's length, so that texts of different
// lengths line up, and measured with the dispersion measures. Plain C++; the
// window draws it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/dispersion.h"
#include "grep/grep.h"

namespace tamsel {

struct TComparisonRow {
  std::string Pattern;   // code page 932, as searched
  std::string FileName;  // as the file system takes it
  bool Fuzzy = false;
  bool Synonyms = false;
  int64_t Lines = 0;
  std::vector<int64_t> HitLines;  // ascending
};

// Searches the row's file with Grep, set to the row's pattern and switches
// (the synonym dictionaries are Grep's own): its lines and its hits. The
// grep's errors (a pattern, a file) reach the caller with Row unchanged.
void SearchComparisonRow(TComparisonRow& Row, TGrep& Grep);

// The pixel columns, 0 .. Width - 1, that hold a tick of the row: line p of
// N at (p - 1) / N of the width; each column once, ascending.
std::vector<int> TickColumns(const TComparisonRow& Row, int Width);

// The measures of every row as CSV (UTF-8, a header row): pattern, file,
// lines, hits, per 1000 lines, parts, DP, DPnorm, Juilland's D, ARF; a
// measure without a value is empty.
std::string MeasuresCsv(const std::vector<TComparisonRow>& Rows, int64_t Parts);

}  // namespace tamsel
