/*
 * Finds a matcher's spans in a cp932 line, makes sort keys from the text right or left of the
 * first span, and orders concordance rows by them. FindMatches feeds ConcordanceKey, and
 * SortConcordance reads each hit line through TLineIndex::ForEach, keys it, and stable-sorts row
 * indices.
 */
#include "app/kwic.h"

#include <algorithm>
#include <numeric>

#include "platform/cp932.h"
#include "regex/match/match_core.h"

namespace tamsel {

namespace {

// The result is 2 only for a lead byte with a byte after it, so a lead byte ending the line counts
// as 1.
size_t CharLength(const std::string& Text, size_t At) {
  return IsDBCSLeadByte(static_cast<unsigned char>(Text[At])) && At + 1 < Text.size() ? 2 : 1;
}

}  // namespace

std::vector<TMatchSpan> FindMatches(TMatchCORE& Matcher, const std::string& Line) {
  std::vector<TMatchSpan> spans;
  // The scans read up to a terminating zero; a line holds none (the reader
  // reads NUL as a space).
  const char* text = Line.c_str();
  const char* end = text + Line.size();
  const char* from = text;
  while (from < end) {
    const char* start = nullptr;
    const char* stop = nullptr;
    if (from == text) {
      Matcher.MatchEX(from, start, stop);
    } else {
      Matcher.MatchEX_Inside(from, start, stop);
    }
    if (start == nullptr) break;
    if (stop > start) {
      spans.push_back({static_cast<size_t>(start - text), static_cast<size_t>(stop - text)});
      // The next scan resumes at this span's end, so spans never overlap.
      from = stop;
    } else {
      // An empty match shows nothing; look again one character on.
      from = start + CharLength(Line, static_cast<size_t>(start - text));
    }
  }
  return spans;
}

std::string ConcordanceKey(TMatchCORE& Matcher, const std::string& Line, TConcordanceOrder Order) {
  return ConcordanceKey(FindMatches(Matcher, Line), Line, Order);
}

std::string ConcordanceKey(const std::vector<TMatchSpan>& spans, const std::string& Line,
                           TConcordanceOrder Order) {
  // An empty key sorts these rows first, in hit order.
  if (spans.empty() || Order == TConcordanceOrder::LineNo) return std::string();
  if (Order == TConcordanceOrder::RightContext) return Line.substr(spans[0].End, kKeyBytes);
  // The characters before the match, nearest first.
  std::vector<size_t> starts;
  // Offsets are collected walking forward from the start, since a trail byte can't be told from a
  // lead byte walking backwards.
  for (size_t i = 0; i < spans[0].Start; i += CharLength(Line, i)) starts.push_back(i);
  std::string key;
  // Before-match text "ABC" gives the key "CBA"; a double-byte character can take the key one byte
  // past kKeyBytes.
  for (auto it = starts.rbegin(); it != starts.rend() && key.size() < kKeyBytes; ++it) {
    key.append(Line, *it, CharLength(Line, *it));
  }
  return key;
}

std::vector<size_t> SortConcordance(const std::vector<int64_t>& Hits, TConcordanceOrder Order,
                                    TMatchCORE& Matcher, TLineIndex& Lines) {
  return SortConcordance(Hits, Order, [&](const std::string& Line) { return FindMatches(Matcher, Line); },
                         Lines);
}

std::vector<size_t> SortConcordance(const std::vector<int64_t>& Hits, TConcordanceOrder Order,
                                    const TSpanFinder& Spans, TLineIndex& Lines) {
  std::vector<size_t> rows(Hits.size());
  std::iota(rows.begin(), rows.end(), size_t{0});
  if (Order == TConcordanceOrder::LineNo) return rows;
  std::vector<std::string> keys(Hits.size());
  size_t next = 0;
  // Keys are filled in callback order, so each hit must be visited once, in the order of Hits.
  Lines.ForEach(Hits, [&](int64_t, const std::string& Line) {
    keys[next++] = ConcordanceKey(Spans(Line), Line, Order);
  });
  // Stable sorting keeps equal keys in hit order.
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  return rows;
}

}  // namespace tamsel
