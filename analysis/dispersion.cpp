// The parts are never materialised: the hits are walked once per measure,
// run by run of hits in the same part, and the parts without hits are
// accounted for together (they add s_i to DP's sum and a whole mean to D's
// squared deviations). That keeps the cost at O(f) for any n.
#include "analysis/dispersion.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tamsel {

namespace {

// The cut of Lines lines into Parts parts (1 <= Parts <= Lines): the first
// Rest parts hold Size + 1 lines, the others Size.
struct PartCut {
  int64_t Lines;
  int64_t Parts;
  int64_t Size;
  int64_t Rest;

  PartCut(int64_t lines, int64_t parts)
      : Lines(lines), Parts(parts), Size(lines / parts), Rest(lines % parts) {}

  // The 0-based part of a 1-based line.
  int64_t PartOf(int64_t line) const {
    const int64_t i = line - 1;
    const int64_t inLarge = Rest * (Size + 1);
    return i < inLarge ? i / (Size + 1) : Rest + (i - inLarge) / Size;
  }
  int64_t LinesOf(int64_t part) const { return part < Rest ? Size + 1 : Size; }
};

// Calls Visit(lines of the part, hits in it) for every part that holds a hit.
template <typename Visit>
void ForEachPartWithHits(const PartCut& cut, std::span<const int64_t> hits, Visit visit) {
  for (size_t k = 0; k < hits.size();) {
    const int64_t part = cut.PartOf(hits[k]);
    size_t end = k + 1;
    while (end < hits.size() && cut.PartOf(hits[end]) == part) ++end;
    visit(cut.LinesOf(part), static_cast<int64_t>(end - k));
    k = end;
  }
}

void CheckArguments(int64_t Lines, std::span<const int64_t> HitLines, int64_t Parts) {
  if (Lines < 0) throw EDispersionArgument("dispersion: negative number of lines");
  if (Parts < 1) throw EDispersionArgument("dispersion: the number of parts must be at least 1");
  int64_t previous = 0;
  for (const int64_t line : HitLines) {
    if (line <= previous || line > Lines) {
      throw EDispersionArgument("dispersion: hit line " + std::to_string(line) +
                                " is out of order or outside lines 1 to " +
                                std::to_string(Lines));
    }
    previous = line;
  }
}

double AverageReducedFrequency(int64_t Lines, std::span<const int64_t> HitLines) {
  const double v = static_cast<double>(Lines) / static_cast<double>(HitLines.size());
  double sum = std::min(static_cast<double>(HitLines.front() + Lines - HitLines.back()), v);
  for (size_t k = 1; k < HitLines.size(); ++k) {
    sum += std::min(static_cast<double>(HitLines[k] - HitLines[k - 1]), v);
  }
  return sum / v;
}

}  // namespace

Dispersion_t ComputeDispersion(int64_t Lines, std::span<const int64_t> HitLines, int64_t Parts) {
  CheckArguments(Lines, HitLines, Parts);
  Dispersion_t d;
  d.Lines = Lines;
  d.Hits = static_cast<int64_t>(HitLines.size());
  d.Parts = std::min(Parts, Lines);
  if (Lines == 0) return d;
  const double n = static_cast<double>(Lines);
  const double f = static_cast<double>(d.Hits);
  d.PerThousandLines = 1000.0 * f / n;
  if (d.Hits == 0) return d;

  d.ARF = AverageReducedFrequency(Lines, HitLines);

  const PartCut cut(Lines, d.Parts);
  const double parts = static_cast<double>(d.Parts);
  // DP: the parts without hits add their s_i, together the lines outside
  // the parts with hits.
  double dpSum = 0;
  int64_t linesWithHits = 0;
  double relSum = 0;
  int64_t partsWithHits = 0;
  ForEachPartWithHits(cut, HitLines, [&](int64_t partLines, int64_t hits) {
    const double size = static_cast<double>(partLines);
    dpSum += std::abs(static_cast<double>(hits) / f - size / n);
    linesWithHits += partLines;
    relSum += static_cast<double>(hits) / size;
    ++partsWithHits;
  });
  dpSum += static_cast<double>(Lines - linesWithHits) / n;
  d.DP = dpSum / 2;
  if (d.Parts < 2) return d;

  const double minShare = static_cast<double>(cut.Size) / n;
  d.DPnorm = *d.DP / (1 - minShare);

  const double mean = relSum / parts;
  double squares = static_cast<double>(d.Parts - partsWithHits) * mean * mean;
  ForEachPartWithHits(cut, HitLines, [&](int64_t partLines, int64_t hits) {
    const double dev = static_cast<double>(hits) / static_cast<double>(partLines) - mean;
    squares += dev * dev;
  });
  const double sigma = std::sqrt(squares / parts);
  d.JuillandD = 1 - (sigma / mean) / std::sqrt(parts - 1);
  return d;
}

}  // namespace tamsel
