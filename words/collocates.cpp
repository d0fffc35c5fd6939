/*
 * Counts the words near each search hit on a line and turns those counts into association measures
 * and a sorted table. AddCollocates is called once per line and adds to one shared
 * TCollocateCounts. CollocateTable then joins those totals with each word's frequency in the whole
 * text and calls MeasureCollocate for every word it keeps. Spans are measured in words, after
 * symbols are dropped.
 */
#include "words/collocates.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

void AddCollocates(const std::vector<TMorpheme>& Morphemes,
                   const std::vector<std::pair<size_t, size_t>>& Matches, int64_t SpanLeft,
                   int64_t SpanRight, TCollocateCounts& Counts) {
  // The words of the line, symbols left out.
  std::vector<const TMorpheme*> words;
  words.reserve(Morphemes.size());
  for (const TMorpheme& m : Morphemes) {
    if (!m.Entry->Symbol) words.push_back(&m);
  }
  const int64_t n = static_cast<int64_t>(words.size());
  int64_t w = 0;  // the first word that may overlap the next hit
  // Matches are ascending, so w only moves forward and the line's words are walked once over all
  // hits. It stops at the first word still overlapping, so a following hit on the same word finds
  // that word again.
  for (const auto& [begin, end] : Matches) {
    while (w < n && words[w]->End <= begin) ++w;
    int64_t first = w, last = w - 1;  // the node: the words the hit overlaps
    for (int64_t k = w; k < n && words[k]->Begin < end; ++k) last = k;
    if (last < first) continue;  // a hit on symbols or blanks alone
    ++Counts.Nodes;
    // Example: a hit on words 2 and 3 of six, with SpanLeft 1 and SpanRight 2, gives from 1 and to
    // 5, so words 1, 4 and 5 are counted. Near either end the span is cut at the line.
    const int64_t from = std::max<int64_t>(0, first - SpanLeft);
    const int64_t to = std::min<int64_t>(n - 1, last + SpanRight);
    for (int64_t k = from; k <= to; ++k) {
      if (k >= first && k <= last) continue;
      ++Counts.SpanFreq[std::string(words[k]->Lemma)];
      ++Counts.SpanWords;
    }
  }
}

TCollocateMeasures MeasureCollocate(int64_t O11, int64_t C1, int64_t R1, int64_t FNode, int64_t N) {
  TCollocateMeasures m;
  const double o11 = static_cast<double>(O11), c1 = static_cast<double>(C1),
               r1 = static_cast<double>(R1), n = static_cast<double>(N);
  // O21 and O22 are kept at zero or above, so counts from reads that disagree give no negative
  // cell. The term lambda counts an empty cell as zero.
  const double o12 = r1 - o11, o21 = std::max(0.0, c1 - o11), o22 = std::max(0.0, n - r1 - o21);
  const double r2 = n - r1, c2 = n - c1;
  const double e11 = r1 * c1 / n, e12 = r1 * c2 / n, e21 = r2 * c1 / n, e22 = r2 * c2 / n;
  // Example: O11 4, C1 10, R1 100 and N 1000 give E11 1, MI 2 and a T-score of 1.5. With FNode 6,
  // log Dice is 14 + log2(8/16) = 13.
  m.MI = std::log2(o11 / e11);
  m.TScore = (o11 - e11) / std::sqrt(o11);
  auto term = [](double o, double e) { return o > 0 && e > 0 ? o * std::log(o / e) : 0.0; };
  m.LogLikelihood = 2 * (term(o11, e11) + term(o12, e12) + term(o21, e21) + term(o22, e22));
  m.LogDice = 14 + std::log2(2 * o11 / (static_cast<double>(FNode) + c1));
  return m;
}

std::vector<TCollocateRow> CollocateTable(const TCollocateCounts& Counts,
                                          const std::map<std::string, int64_t>& TotalFreq,
                                          int64_t Words, int64_t MinFreq, TCollocateOrder Order) {
  std::vector<TCollocateRow> rows;
  for (const auto& [lemma, f] : Counts.SpanFreq) {
    if (f < MinFreq) continue;
    // A word in a span is a word of the text: its total is at least its
    // count in the spans, unless the text changed between the two reads.
    const auto it = TotalFreq.find(lemma);
    const int64_t c1 = std::max(f, it == TotalFreq.end() ? 0 : it->second);
    rows.push_back({lemma, f, c1,
                    MeasureCollocate(f, c1, Counts.SpanWords, Counts.Nodes, std::max(Words, c1))});
  }
  auto key = [Order](const TCollocateRow& r) -> double {
    switch (Order) {
      case co_SpanFreq:
        return static_cast<double>(r.SpanFreq);
      case co_TotalFreq:
        return static_cast<double>(r.TotalFreq);
      case co_MI:
        return r.Measures.MI;
      case co_TScore:
        return r.Measures.TScore;
      case co_LogLikelihood:
        return r.Measures.LogLikelihood;
      case co_LogDice:
        break;
    }
    return r.Measures.LogDice;
  };
  std::sort(rows.begin(), rows.end(), [&](const TCollocateRow& a, const TCollocateRow& b) {
    const double ka = key(a), kb = key(b);
    if (ka != kb) return ka > kb;
    if (a.SpanFreq != b.SpanFreq) return a.SpanFreq > b.SpanFreq;
    return a.Lemma < b.Lemma;
  });
  return rows;
}

}  // namespace tamsel
