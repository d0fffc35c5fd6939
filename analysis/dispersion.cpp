// The parts are never materialised: the hits are walked once per measure,
// run by run of hits in the same part, and the parts without hits are
// accounted for together (they add s_i to DP's sum and a whole mean to D's
// squared deviations). That keeps the cost at O(f) for any n; parts given
// whole (a corpus's files) cost one step each besides.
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

// ARF over Hits hits in Lines lines; ForEach(visit) calls visit(position)
// for every hit in ascending order.
template <typename ForEach>
double AverageReducedFrequency(int64_t Lines, int64_t Hits, ForEach forEach) {
  const double v = static_cast<double>(Lines) / static_cast<double>(Hits);
  double sum = 0;
  int64_t first = 0, previous = 0;
  forEach([&](int64_t position) {
    if (previous == 0) {
      first = position;
    } else {
      sum += std::min(static_cast<double>(position - previous), v);
    }
    previous = position;
  });
  sum += std::min(static_cast<double>(first + Lines - previous), v);
  return sum / v;
}

// DP, DPnorm and D into d, whose Lines, Hits (> 0) and Parts (> 0) are set.
// MinPartLines is the size of the smallest part; ForEach(visit) calls
// visit(lines of the part, hits in it) for every part that holds a hit.
// The parts without hits add their s_i to DP's sum, together the lines
// outside the parts with hits, and a whole mean each to D's squares.
template <typename ForEach>
void PartMeasures(Dispersion_t& d, int64_t MinPartLines, ForEach forEach) {
  const double n = static_cast<double>(d.Lines);
  const double f = static_cast<double>(d.Hits);
  const double parts = static_cast<double>(d.Parts);
  double dpSum = 0;
  int64_t linesWithHits = 0;
  double relSum = 0;
  int64_t partsWithHits = 0;
  forEach([&](int64_t partLines, int64_t hits) {
    const double size = static_cast<double>(partLines);
    dpSum += std::abs(static_cast<double>(hits) / f - size / n);
    linesWithHits += partLines;
    relSum += static_cast<double>(hits) / size;
    ++partsWithHits;
  });
  dpSum += static_cast<double>(d.Lines - linesWithHits) / n;
  d.DP = dpSum / 2;
  if (d.Parts < 2) return;

  d.DPnorm = *d.DP / (1 - static_cast<double>(MinPartLines) / n);

  const double mean = relSum / parts;
  double squares = static_cast<double>(d.Parts - partsWithHits) * mean * mean;
  forEach([&](int64_t partLines, int64_t hits) {
    const double dev = static_cast<double>(hits) / static_cast<double>(partLines) - mean;
    squares += dev * dev;
  });
  const double sigma = std::sqrt(squares / parts);
  d.JuillandD = 1 - (sigma / mean) / std::sqrt(parts - 1);
}

}  // namespace

Dispersion_t ComputeDispersion(int64_t Lines, std::span<const int64_t> HitLines, int64_t Parts) {
  CheckArguments(Lines, HitLines, Parts);
  Dispersion_t d;
  d.Lines = Lines;
  d.Hits = static_cast<int64_t>(HitLines.size());
  d.Parts = std::min(Parts, Lines);
  if (Lines == 0) return d;
  d.PerThousandLines = 1000.0 * static_cast<double>(d.Hits) / static_cast<double>(Lines);
  if (d.Hits == 0) return d;

  d.ARF = AverageReducedFrequency(Lines, d.Hits, [&](auto visit) {
    for (const int64_t line : HitLines) visit(line);
  });
  const PartCut cut(Lines, d.Parts);
  PartMeasures(d, cut.Size, [&](auto visit) { ForEachPartWithHits(cut, HitLines, visit); });
  return d;
}

Dispersion_t ComputeDispersionOverParts(std::span<const TPartHits> Parts) {
  Dispersion_t d;
  int64_t minLines = 0;
  for (const TPartHits& p : Parts) {
    CheckArguments(p.Lines, p.HitLines, 1);
    if (p.Lines == 0) continue;
    d.Lines += p.Lines;
    d.Hits += static_cast<int64_t>(p.HitLines.size());
    minLines = d.Parts == 0 ? p.Lines : std::min(minLines, p.Lines);
    ++d.Parts;
  }
  if (d.Lines == 0) return d;
  d.PerThousandLines = 1000.0 * static_cast<double>(d.Hits) / static_cast<double>(d.Lines);
  if (d.Hits == 0) return d;

  d.ARF = AverageReducedFrequency(d.Lines, d.Hits, [&](auto visit) {
    int64_t offset = 0;
    for (const TPartHits& p : Parts) {
      for (const int64_t line : p.HitLines) visit(offset + line);
      offset += p.Lines;
    }
  });
  PartMeasures(d, minLines, [&](auto visit) {
    for (const TPartHits& p : Parts) {
      if (!p.HitLines.empty()) visit(p.Lines, static_cast<int64_t>(p.HitLines.size()));
    }
  });
  return d;
}

}  // namespace tamsel
