// Collocates: the words found near the hits of a search, within a span of
// words to the left and right on the same line, with the association
// measures corpus linguists use to rank them. The measures are those of the
// window-based contingency table (Evert 2008, "Corpora and collocations"):
//
//   O11 = span_freq, the collocate's occurrences within the spans;
//   R1  = the number of words within all spans (each span counted whole,
//         as far as its line reaches);
//   C1  = total_freq, the collocate's occurrences in the text;
//   N   = the words of the text; f_node = the number of hits;
//   E11 = R1 * C1 / N, and the other cells O12 = R1 - O11,
//   O21 = C1 - O11, O22 = N - R1 - O21 with their E_ij = R_i C_j / N.
//
//   MI             = log2(O11 / E11)                  (Church and Hanks 1990)
//   T-score        = (O11 - E11) / sqrt(O11)          (Church et al. 1991)
//   log-likelihood = 2 * sum O_ij ln(O_ij / E_ij)     (Dunning 1993)
//   log Dice       = 14 + log2(2 O11 / (f_node + C1)) (Rychly 2008)
//
// Words are dictionary forms; punctuation, symbols and blanks are left out
// of the spans and of every count, and the node (the words a hit overlaps)
// is never its own collocate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "words/morph_analyzer.h"

namespace tamsel {

struct TCollocateCounts {
  int64_t Nodes = 0;        // hits with at least one word
  int64_t SpanWords = 0;    // R1
  std::map<std::string, int64_t> SpanFreq;  // by dictionary form (code page 932)
};

// Adds the spans of the hits Matches (byte ranges of Line, ascending) to
// Counts: SpanLeft words before and SpanRight after the words each hit
// overlaps. Morphemes is the analysis of Line.
void AddCollocates(const std::vector<TMorpheme>& Morphemes,
                   const std::vector<std::pair<size_t, size_t>>& Matches, int64_t SpanLeft,
                   int64_t SpanRight, TCollocateCounts& Counts);

struct TCollocateMeasures {
  double MI = 0, TScore = 0, LogLikelihood = 0, LogDice = 0;
};

// The measures of a collocate with O11 occurrences in the spans and C1 in
// the text, over R1 span words, F_node hits and N words.
TCollocateMeasures MeasureCollocate(int64_t O11, int64_t C1, int64_t R1, int64_t FNode, int64_t N);

// One row of the table: a collocate, its counts and its measures.
struct TCollocateRow {
  std::string Lemma;  // code page 932
  int64_t SpanFreq = 0;
  int64_t TotalFreq = 0;
  TCollocateMeasures Measures;
};

// The ways the table can be ordered, highest first.
enum TCollocateOrder { co_SpanFreq, co_TotalFreq, co_MI, co_TScore, co_LogLikelihood, co_LogDice };

// The table of Counts's collocates seen at least MinFreq times in the spans,
// with TotalFreq (by dictionary form) and Words, the text's words, ordered
// by Order (ties: the higher span_freq, then the dictionary form).
std::vector<TCollocateRow> CollocateTable(const TCollocateCounts& Counts,
                                          const std::map<std::string, int64_t>& TotalFreq,
                                          int64_t Words, int64_t MinFreq, TCollocateOrder Order);

}  // namespace tamsel
