// The concordance (KWIC) of a search: each reported line with every match in
// it, found by the library's leftmost-longest matching in memory with the
// pattern and dictionary switches of the search, and the orders a user sorts
// the rows by. Plain C++ over code page 932 text; the window draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/line_index.h"

namespace tamsel {

class TMatchCORE;

// A match in a line: bytes [Start, End).
struct TMatchSpan {
  size_t Start = 0;
  size_t End = 0;
  bool operator==(const TMatchSpan&) const = default;
};

// Every match of Matcher's current pattern in Line, left to right, none
// empty and none overlapping: the leftmost-longest match, then the next one
// from where it ended ("^" only at the start of the line). A line the
// search reported may hold none (a pattern that runs over a line end).
std::vector<TMatchSpan> FindMatches(TMatchCORE& Matcher, const std::string& Line);

enum class TConcordanceOrder {
  LineNo,        // file order
  RightContext,  // by what follows the first match, then by line
  LeftContext,   // by what precedes it, read from the match leftwards
};

// The sort key of Line for Order: up to kKeyBytes of the text after the
// first match, or of the characters before it in reverse order (a
// double-byte character stays whole). A line without a match sorts first.
std::string ConcordanceKey(TMatchCORE& Matcher, const std::string& Line, TConcordanceOrder Order);
// The same for a line whose spans are Spans.
std::string ConcordanceKey(const std::vector<TMatchSpan>& Spans, const std::string& Line,
                           TConcordanceOrder Order);
constexpr size_t kKeyBytes = 48;

// What a row marks in a line (the matches, or a word's forms).
using TSpanFinder = std::function<std::vector<TMatchSpan>(const std::string& Line)>;

// The indexes of Hits (line numbers, ascending) in Order, read in one pass
// over the file.
std::vector<size_t> SortConcordance(const std::vector<int64_t>& Hits, TConcordanceOrder Order,
                                    TMatchCORE& Matcher, TLineIndex& Lines);
std::vector<size_t> SortConcordance(const std::vector<int64_t>& Hits, TConcordanceOrder Order,
                                    const TSpanFinder& Spans, TLineIndex& Lines);

}  // namespace tamsel
