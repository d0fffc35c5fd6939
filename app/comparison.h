// The comparison of words and texts: rows of (pattern, file), each searched
// on its own with its own dictionary switches, drawn as a row of ticks at the
// hits' places relative to the file's length, so that texts of different
// lengths line up, and measured with the dispersion measures. A row is the
// search's own result (app/search_result.h). Plain C++; the window draws it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/dispersion.h"
#include "app/search_result.h"

namespace tamsel {

using TComparisonRow = std::shared_ptr<const TSearchResult>;

// How many hits of the row fall in each pixel column 0 .. Width - 1: line p
// of N lies at (p - 1) / N of the width. Empty for no lines or no width.
std::vector<int64_t> HitsPerColumn(const TSearchResult& Row, int Width);
// The same for a file of Lines lines with hits on HitLines.
std::vector<int64_t> HitsPerColumn(int64_t Lines, std::span<const int64_t> HitLines, int Width);

// The shade of a column holding Hits of a row whose fullest column holds
// Most: 0 for none, up to 255, on a logarithmic scale so that a column of
// one hit stays visible beside one of thousands.
int ColumnShade(int64_t Hits, int64_t Most);

// The measures of every row as CSV (UTF-8, a header row): pattern, file,
// lines, hits, per 1000 lines, parts, DP, DPnorm, Juilland's D, ARF; a
// measure without a value is empty.
// Text as one CSV field: quoted when it holds a comma, quote or line end.
std::string CsvField(const std::string& Text);

std::string MeasuresCsv(const std::vector<TComparisonRow>& Rows, int64_t Parts);

}  // namespace tamsel
