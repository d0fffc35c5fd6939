// Dispersion measures: how evenly the hits of one pattern spread over one
// file. The unit is the line and a hit is a reported line, so a file of N
// lines holds f hits, 0 <= f <= N, on distinct lines. The measures depend only
// on N, the hit lines and the number of parts, so a caller may take the hits
// from a file grep, a window or a test alike.
//
// Parts: the lines are cut into n consecutive parts as equal as N allows: the
// first N mod n parts hold one line more than the others. A file of fewer
// lines than n is cut into N parts of one line each (no part is ever empty of
// lines); Parts reports the number used, 0 for an empty file.
//
// The measures, with part i holding N_i lines and v_i hits, s_i = N_i / N:
// - PerThousandLines = 1000 f / N.
// - DP (Gries 2008) = 1/2 sum |v_i / f - s_i|: 0 when the hits follow the
//   part sizes exactly, towards 1 when they crowd into a small part.
// - DPnorm (Lijffijt and Gries 2012) = DP / (1 - min s_i), which reaches 1
//   when all hits lie in the smallest part.
// - JuillandD = 1 - (sigma / mean) / sqrt(n - 1), over the parts' relative
//   frequencies v_i / N_i, sigma the population standard deviation: 1 for
//   an even spread, 0 when all hits lie in one part.
// - ARF (Savicky and Hlavacova 2002): with the hits on lines p_1 < ... < p_f
//   and v = N / f, the distances d_1 = p_1 + N - p_f (around the end of the
//   file) and d_k = p_k - p_(k-1); ARF = (1 / v) sum min(d_k, v). It lies
//   between 1 (all hits together) and f (evenly spaced), and is 1 for a
//   single hit.
//
// At the edges (an empty optional is a measure without a value):
// - empty file (N = 0): Parts 0, rate, DP, DPnorm and D without value, ARF 0;
// - no hits (f = 0): rate 0, DP, DPnorm and D without value (they share out
//   hits, and there are none), ARF 0;
// - every line a hit (f = N): rate 1000, DP 0, DPnorm 0, D 1, ARF = N (with
//   one part, DPnorm and D have no value, as below);
// - one part (one line, or n = 1): DP 0, DPnorm and D without value (1 -
//   min s_i and n - 1 are 0);
// - fewer lines than parts: N parts of one line, then as above.
//
// Cost: linear in the number of hits and independent of n; nothing is
// allocated per part, so any n is cheap.
//
// Over a corpus (ComputeDispersionOverParts) the parts are given: each file
// is a part of its own size N_i, and N is the sum of their lines. DP and
// DPnorm are as above; they were defined for parts of any size. Juilland's
// D was defined for parts of equal size; with parts of unequal size it is
// taken over the parts' relative frequencies, as Gries (2008, "Dispersions
// and adjusted frequencies in corpora", International Journal of Corpus
// Linguistics 13(4), section 3) does:
//   p_i = v_i / N_i, mean = (1/n) sum p_i,
//   sigma = sqrt((1/n) sum (p_i - mean)^2),
//   D = 1 - (sigma / mean) / sqrt(n - 1),
// each file weighing the same whatever its size (an unweighted mean, as in
// Juilland and Chang-Rodriguez 1964). ARF is taken over the files laid end to
// end in their order: line l of file k is at N_1 + ... + N_(k-1) + l, and the
// distance around the end runs from the last hit of the corpus to its first.
// A file without lines is no part: it holds no text to share hits with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/exception.h"

namespace tamsel {

constexpr int64_t kDefaultDispersionParts = 10;

struct Dispersion_t {
  int64_t Hits = 0;   // f
  int64_t Lines = 0;  // N
  int64_t Parts = 0;  // the parts used: min(n, N)
  std::optional<double> PerThousandLines;
  std::optional<double> DP;
  std::optional<double> DPnorm;
  std::optional<double> JuillandD;
  double ARF = 0;
};

// Arguments that do not describe hits in a file: Lines < 0, Parts < 1, hit
// lines not strictly ascending or outside 1 to Lines.
class EDispersionArgument : public Exception {
 public:
  using Exception::Exception;
};

// The measures over Lines lines with hits on HitLines (ascending, each
// within 1 to Lines) cut into Parts parts.
Dispersion_t ComputeDispersion(int64_t Lines, std::span<const int64_t> HitLines, int64_t Parts);

// A part given whole: a file of a corpus, its lines and the lines of its hits
// (ascending, each within 1 to Lines).
struct TPartHits {
  int64_t Lines = 0;
  std::span<const int64_t> HitLines;
};

// The measures over Parts laid end to end, each part as given (see above);
// Parts in the result counts the parts with lines.
Dispersion_t ComputeDispersionOverParts(std::span<const TPartHits> Parts);

}  // namespace tamsel
