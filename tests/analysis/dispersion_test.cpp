#include "analysis/dispersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tamsel {
namespace {

constexpr std::optional<double> kNone;
constexpr double kTolerance = 1e-12;

struct Expected {
  int64_t Parts;
  std::optional<double> PerThousandLines, DP, DPnorm, JuillandD;
  double ARF;
};

struct Case {
  const char* Name;
  int64_t Lines;
  std::vector<int64_t> Hits;
  int64_t Parts;
  Expected Want;
};

void ExpectMeasure(const char* what, const std::optional<double>& got,
                   const std::optional<double>& want) {
  if (!want) {
    EXPECT_FALSE(got.has_value()) << what << " should have no value, has " << *got;
  } else if (!got) {
    ADD_FAILURE() << what << " has no value, want " << *want;
  } else {
    EXPECT_NEAR(*got, *want, kTolerance) << what;
  }
}

// The measures of d against Want, with the lines and hits they were taken over.
void ExpectMeasures(const Dispersion_t& d, int64_t lines, int64_t hits, const Expected& want) {
  EXPECT_EQ(d.Lines, lines);
  EXPECT_EQ(d.Hits, hits);
  EXPECT_EQ(d.Parts, want.Parts);
  ExpectMeasure("rate", d.PerThousandLines, want.PerThousandLines);
  ExpectMeasure("DP", d.DP, want.DP);
  ExpectMeasure("DPnorm", d.DPnorm, want.DPnorm);
  ExpectMeasure("D", d.JuillandD, want.JuillandD);
  EXPECT_NEAR(d.ARF, want.ARF, kTolerance) << "ARF";
}

void ExpectDispersion(const Case& c) {
  SCOPED_TRACE(c.Name);
  ExpectMeasures(ComputeDispersion(c.Lines, c.Hits, c.Parts), c.Lines,
                 static_cast<int64_t>(c.Hits.size()), c.Want);
}

// Worked out by hand; the working is written beside each case.
TEST(Dispersion, HandWorkedExamples) {
  const std::vector<Case> cases = {
      // N = 20 in 4 parts of 5 lines: 1-5, 6-10, 11-15, 16-20; f = 4.
      // v = (2, 1, 0, 1), s_i = 1/4, v/f = (1/2, 1/4, 0, 1/4):
      //   DP = 1/2 (1/4 + 0 + 1/4 + 0) = 1/4; DPnorm = (1/4) / (3/4) = 1/3.
      // v_i / N_i = (2/5, 1/5, 0, 1/5), mean 1/5, deviations (1/5, 0, -1/5, 0):
      //   sigma = sqrt(2/25 / 4) = 1/(5 sqrt 2), sigma/mean = 1/sqrt 2,
      //   D = 1 - 1/(sqrt 2 sqrt 3) = 1 - 1/sqrt 6.
      // v = 20/4 = 5; d = (2 + 20 - 19, 3 - 2, 7 - 3, 19 - 7) = (3, 1, 4, 12);
      //   min(d, 5) = (3, 1, 4, 5), ARF = 13/5.
      {"equal parts", 20, {2, 3, 7, 19}, 4,
       {4, 200.0, 0.25, 1.0 / 3, 1 - 1 / std::sqrt(6.0), 13.0 / 5}},
      // N = 10 in 3 parts of 4, 3, 3 lines: 1-4, 5-7, 8-10; f = 4.
      // v = (2, 1, 1), s = (4/10, 3/10, 3/10), v/f = (1/2, 1/4, 1/4):
      //   DP = 1/2 (1/10 + 1/20 + 1/20) = 1/10; DPnorm = (1/10) / (1 - 3/10) = 1/7.
      // v_i / N_i = (1/2, 1/3, 1/3), mean 7/18, deviations (1/9, -1/18, -1/18):
      //   sigma^2 = (4/324 + 1/324 + 1/324) / 3 = 1/162, sigma = 1/(9 sqrt 2),
      //   sigma/mean = 2/(7 sqrt 2) = sqrt 2 / 7, D = 1 - 1/7 = 6/7.
      // v = 10/4 = 5/2; d = (1 + 10 - 10, 3, 1, 5), min(d, 5/2) = (1, 5/2, 1, 5/2),
      //   ARF = 7 / (5/2) = 14/5.
      {"unequal parts", 10, {1, 4, 5, 10}, 3, {3, 400.0, 0.1, 1.0 / 7, 6.0 / 7, 14.0 / 5}},
      // N = 7 in 3 parts of 3, 2, 2 lines: 1-3, 4-5, 6-7; f = 2, both in the
      // last (a smallest) part. v = (0, 0, 2), s = (3/7, 2/7, 2/7):
      //   DP = 1/2 (3/7 + 2/7 + 5/7) = 5/7; DPnorm = (5/7) / (1 - 2/7) = 1.
      // v_i / N_i = (0, 0, 1), mean 1/3, sigma = sqrt((1/9 + 1/9 + 4/9) / 3)
      //   = sqrt 2 / 3, sigma/mean = sqrt 2, D = 1 - sqrt 2 / sqrt 2 = 0.
      // v = 7/2; d = (6 + 7 - 7, 1), min = (7/2, 1), ARF = (9/2) / (7/2) = 9/7.
      {"all in the smallest part", 7, {6, 7}, 3, {3, 2000.0 / 7, 5.0 / 7, 1.0, 0.0, 9.0 / 7}},
      // One hit: d_1 = p + N - p = N = v, so ARF = 1. N = 9 in 2 parts of 5, 4:
      //   v = (0, 1), s = (5/9, 4/9): DP = 1/2 (5/9 + 5/9) = 5/9,
      //   DPnorm = (5/9) / (5/9) = 1; v_i / N_i = (0, 1/4), mean 1/8,
      //   sigma = 1/8, D = 1 - 1/1 = 0.
      {"one hit", 9, {8}, 2, {2, 1000.0 / 9, 5.0 / 9, 1.0, 0.0, 1.0}},
  };
  for (const Case& c : cases) ExpectDispersion(c);
}

TEST(Dispersion, Edges) {
  std::vector<int64_t> everyLine;
  for (int64_t i = 1; i <= 12; ++i) everyLine.push_back(i);
  const std::vector<Case> cases = {
      {"empty file", 0, {}, 10, {0, kNone, kNone, kNone, kNone, 0.0}},
      {"no hits", 5, {}, 10, {5, 0.0, kNone, kNone, kNone, 0.0}},
      {"no hits, more lines than parts", 50, {}, 10, {10, 0.0, kNone, kNone, kNone, 0.0}},
      // Parts of 3, 3, 2, 2, 2 lines, each full: v_i / f = N_i / N, every
      // v_i / N_i = 1; every distance is 1 = v.
      {"every line a hit", 12, everyLine, 5, {5, 1000.0, 0.0, 0.0, 1.0, 12.0}},
      // One part: s_1 = 1 = v_1 / f; 1 - min s and n - 1 are 0.
      {"one line, a hit", 1, {1}, 10, {1, 1000.0, 0.0, kNone, kNone, 1.0}},
      {"one line, no hit", 1, {}, 10, {1, 0.0, kNone, kNone, kNone, 0.0}},
      {"one part asked for", 20, {2, 3, 7, 19}, 1, {1, 200.0, 0.0, kNone, kNone, 13.0 / 5}},
      // 3 lines for 10 parts: 3 parts of one line, v = (0, 1, 0), s_i = 1/3:
      //   DP = 1/2 (1/3 + 2/3 + 1/3) = 2/3, DPnorm = (2/3) / (2/3) = 1;
      //   v_i / N_i = (0, 1, 0), sigma/mean = sqrt 2 = sqrt(n - 1), D = 0.
      {"fewer lines than parts", 3, {2}, 10, {3, 1000.0 / 3, 2.0 / 3, 1.0, 0.0, 1.0}},
      // 4 lines for 10 parts, hits on 1 and 3: v = (1, 0, 1, 0), s_i = 1/4:
      //   DP = 1/2 (1/4 + 1/4 + 1/4 + 1/4) = 1/2, DPnorm = (1/2) / (3/4) = 2/3;
      //   mean 1/2, sigma 1/2, D = 1 - 1/sqrt 3; v = 2, d = (1 + 4 - 3, 2), ARF = 2.
      {"fewer lines than parts, spread", 4, {1, 3}, 10,
       {4, 500.0, 0.5, 2.0 / 3, 1 - 1 / std::sqrt(3.0), 2.0}},
  };
  for (const Case& c : cases) ExpectDispersion(c);
}

// ARF with each distance found by walking: from every hit, line by line
// forwards round the file (after the last line comes the first) to the next
// hit, counting the steps; v = N / f, ARF = sum of min(steps, v), over v.
double ArfByWalking(int64_t lines, const std::vector<int64_t>& hits) {
  std::vector<bool> isHit(static_cast<size_t>(lines) + 1, false);
  for (int64_t h : hits) isHit[static_cast<size_t>(h)] = true;
  const double v = static_cast<double>(lines) / static_cast<double>(hits.size());
  double sum = 0;
  for (int64_t h : hits) {
    int64_t line = h, steps = 0;
    do {
      line = line == lines ? 1 : line + 1;
      ++steps;
    } while (!isHit[static_cast<size_t>(line)]);
    sum += std::min(static_cast<double>(steps), v);
  }
  return sum / v;
}

// ARF where the gaps differ, some shorter and some longer than v = N / f,
// and the gap round the end of the file differs from the rest.
TEST(Dispersion, ArfOfUnequalGaps) {
  struct ArfCase {
    int64_t Lines;
    std::vector<int64_t> Hits;
    double ARF;
  };
  const std::vector<ArfCase> cases = {
      // v = 10/3. Gaps 1 -> 2: 1, 2 -> 6: 4, 6 -> 1 round the end: 4 + 1 = 5.
      //   min(d, v) = (1, 10/3, 10/3), sum 23/3, ARF = (23/3) / (10/3) = 23/10.
      {10, {1, 2, 6}, 23.0 / 10},
      // v = 3. Gaps 1, 1, 6 and round the end 1 + 3 = 4:
      //   min(d, 3) = (1, 1, 3, 3), ARF = 8/3.
      {12, {3, 4, 5, 11}, 8.0 / 3},
      // v = 9/2. Gap 1 -> 9: 8; round the end 9 -> 1: one step, the only
      //   short gap: min(d, v) = (9/2, 1), ARF = (11/2) / (9/2) = 11/9.
      {9, {1, 9}, 11.0 / 9},
      // v = 7/3. Gaps 1, 1 and round the end 3 + 2 = 5:
      //   min(d, v) = (1, 1, 7/3), ARF = (13/3) / (7/3) = 13/7.
      {7, {2, 3, 4}, 13.0 / 7},
      // Two neighbours in the middle of 100 lines, v = 50: gaps 1 and 99,
      //   ARF = (1 + 50) / 50 = 51/50: barely more than one hit's worth.
      {100, {50, 51}, 51.0 / 50},
  };
  for (const ArfCase& c : cases) {
    const Dispersion_t d = ComputeDispersion(c.Lines, c.Hits, 4);
    EXPECT_NEAR(d.ARF, c.ARF, kTolerance) << "N=" << c.Lines << " f=" << c.Hits.size();
    EXPECT_NEAR(ArfByWalking(c.Lines, c.Hits), c.ARF, kTolerance) << "the walk, N=" << c.Lines;
  }
}

// The parts laid out one by one, straight from the definitions.
Dispersion_t ReferenceDispersion(int64_t lines, const std::vector<int64_t>& hits, int64_t n) {
  Dispersion_t d;
  d.Lines = lines;
  d.Hits = static_cast<int64_t>(hits.size());
  d.Parts = std::min(n, lines);
  if (lines == 0) return d;
  const double N = static_cast<double>(lines), f = static_cast<double>(hits.size());
  d.PerThousandLines = 1000 * f / N;
  if (hits.empty()) return d;
  std::vector<int64_t> size(static_cast<size_t>(d.Parts)), v(size.size());
  std::vector<int64_t> partOfLine;
  for (int64_t i = 0; i < d.Parts; ++i) {
    size[static_cast<size_t>(i)] = lines / d.Parts + (i < lines % d.Parts ? 1 : 0);
    for (int64_t k = 0; k < size[static_cast<size_t>(i)]; ++k) partOfLine.push_back(i);
  }
  for (int64_t h : hits) ++v[static_cast<size_t>(partOfLine[static_cast<size_t>(h - 1)])];
  double dp = 0, minShare = 1, mean = 0;
  for (size_t i = 0; i < size.size(); ++i) {
    const double s = static_cast<double>(size[i]) / N;
    dp += std::abs(static_cast<double>(v[i]) / f - s);
    minShare = std::min(minShare, s);
    mean += static_cast<double>(v[i]) / static_cast<double>(size[i]);
  }
  d.DP = dp / 2;
  const double k = static_cast<double>(size.size());
  mean /= k;
  double var = 0;
  for (size_t i = 0; i < size.size(); ++i) {
    const double dev = static_cast<double>(v[i]) / static_cast<double>(size[i]) - mean;
    var += dev * dev;
  }
  if (size.size() > 1) {
    d.DPnorm = *d.DP / (1 - minShare);
    d.JuillandD = 1 - std::sqrt(var / k) / mean / std::sqrt(k - 1);
  }
  d.ARF = ArfByWalking(lines, hits);
  return d;
}

TEST(Dispersion, AgreesWithThePartsLaidOutOneByOne) {
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    const int64_t lines = std::uniform_int_distribution<int64_t>(0, 60)(rng);
    const int64_t parts = std::uniform_int_distribution<int64_t>(1, 25)(rng);
    const double density = std::uniform_real_distribution<double>(0, 1)(rng);
    std::vector<int64_t> hits;
    for (int64_t line = 1; line <= lines; ++line) {
      if (std::bernoulli_distribution(density)(rng)) hits.push_back(line);
    }
    const Dispersion_t want = ReferenceDispersion(lines, hits, parts);
    const std::string name = "N=" + std::to_string(lines) + " n=" + std::to_string(parts) +
                             " f=" + std::to_string(hits.size());
    ExpectDispersion({name.c_str(), lines, hits, parts,
                      {want.Parts, want.PerThousandLines, want.DP, want.DPnorm, want.JuillandD,
                       want.ARF}});
    if (HasFailure()) break;
  }
}

// A trillion parts of one line each: were the parts laid out, this would
// not fit in memory. v = (1, 1, 0, ...), s_i = 1e-12:
//   DP = 1/2 (2 (1/2 - 1e-12) + (1e12 - 2) 1e-12) = 1 - 2e-12.
TEST(Dispersion, AnyNumberOfPartsCostsNothingExtra) {
  const int64_t lines = 1'000'000'000'000;
  const std::vector<int64_t> hits = {1, 2};
  const Dispersion_t d = ComputeDispersion(lines, hits, lines);
  EXPECT_EQ(d.Parts, lines);
  ASSERT_TRUE(d.DP.has_value());
  EXPECT_NEAR(*d.DP, 1 - 2e-12, 1e-9);
  // v = N/2; d = (1 + N - 2, 1): ARF = (N/2 + 1) / (N/2).
  EXPECT_NEAR(d.ARF, 1 + 2.0 / static_cast<double>(lines), 1e-9);
}

TEST(Dispersion, ArgumentsThatDescribeNoFileAreRefused) {
  struct Bad {
    int64_t Lines;
    std::vector<int64_t> Hits;
    int64_t Parts;
  };
  const std::vector<Bad> cases = {
      {-1, {}, 10},    {5, {}, 0},      {5, {}, -3},    {5, {0}, 10},
      {5, {6}, 10},    {5, {3, 2}, 10}, {5, {2, 2}, 10}, {0, {1}, 10},
  };
  for (const Bad& b : cases) {
    EXPECT_THROW(ComputeDispersion(b.Lines, b.Hits, b.Parts), EDispersionArgument)
        << "lines " << b.Lines << ", parts " << b.Parts;
  }
}

// Files of a corpus, each a part of its own size.
struct CorpusCase {
  const char* Name;
  std::vector<int64_t> Lines;              // per file
  std::vector<std::vector<int64_t>> Hits;  // per file
  Expected Want;
};

Dispersion_t OverParts(const std::vector<int64_t>& lines,
                       const std::vector<std::vector<int64_t>>& hits) {
  std::vector<TPartHits> parts;
  for (size_t i = 0; i < lines.size(); ++i) parts.push_back({lines[i], hits[i]});
  return ComputeDispersionOverParts(parts);
}

void ExpectOverParts(const CorpusCase& c) {
  SCOPED_TRACE(c.Name);
  const Dispersion_t d = OverParts(c.Lines, c.Hits);
  int64_t lines = 0, hits = 0;
  for (size_t i = 0; i < c.Lines.size(); ++i) {
    lines += c.Lines[i];
    hits += static_cast<int64_t>(c.Hits[i].size());
  }
  ExpectMeasures(d, lines, hits, c.Want);
}

TEST(CorpusDispersion, HandWorkedExamples) {
  const std::vector<CorpusCase> cases = {
      // Files of 2, 3 and 5 lines, N = 10, hits on line 1 of the first and
      // lines 2 and 5 of the last: f = 3, v = (1, 0, 2), s = (1/5, 3/10, 1/2).
      //   DP = 1/2 (|1/3 - 1/5| + 3/10 + |2/3 - 1/2|) = 1/2 (2/15 + 3/10 + 1/6)
      //      = 3/10; DPnorm = (3/10) / (1 - 1/5) = 3/8.
      //   p = v_i / N_i = (1/2, 0, 2/5), mean 3/10, deviations (1/5, -3/10, 1/10),
      //   sigma^2 = (4 + 9 + 1) / 100 / 3 = 14/300, sigma / mean = sqrt(14/27),
      //   D = 1 - sqrt(14/27) / sqrt 2 = 1 - sqrt(7/27).
      //   End to end the hits are at 1, 2 + 3 + 2 = 7 and 10; v = 10/3,
      //   d = (1 + 10 - 10, 6, 3), min(d, v) = (1, 10/3, 3), ARF = (22/3) / (10/3).
      {"three files", {2, 3, 5}, {{1}, {}, {2, 5}},
       {3, 300.0, 0.3, 3.0 / 8, 1 - std::sqrt(7.0 / 27), 2.2}},
      // Files without lines are no parts: parts of 4 and 2 lines, N = 6,
      // hits on line 4 of the first and line 1 of the second; v = (1, 1).
      //   DP = 1/2 (|1/2 - 2/3| + |1/2 - 1/3|) = 1/6; DPnorm = (1/6) / (2/3) = 1/4.
      //   p = (1/4, 1/2), mean 3/8, sigma 1/8, D = 1 - (1/3) / 1 = 2/3.
      //   End to end at 4 and 5; v = 3, d = (4 + 6 - 5, 1), ARF = (3 + 1) / 3.
      {"empty files are no parts", {0, 4, 0, 2}, {{}, {4}, {}, {1}},
       {2, 1000.0 / 3, 1.0 / 6, 0.25, 2.0 / 3, 4.0 / 3}},
      // Every hit in the smallest file (3 lines of 10 + 3): v = (0, 2),
      // s = (10/13, 3/13): DP = 1/2 (10/13 + 10/13) = 10/13, DPnorm = 1;
      //   p = (0, 2/3), sigma / mean = 1, D = 0.
      //   At 11 and 13: v = 13/2, d = (11 + 13 - 13, 2), ARF = (13/2 + 2) / (13/2).
      {"all in the smallest file", {10, 3}, {{}, {1, 3}},
       {2, 2000.0 / 13, 10.0 / 13, 1.0, 0.0, 17.0 / 13}},
      // Hits in proportion to the sizes: v = (2, 1), s = (2/3, 1/3): DP 0, and
      // p = (1/3, 1/3): D = 1. At 1, 4, 7 of 9: every distance 3 = v, ARF = 3.
      {"in proportion to the sizes", {6, 3}, {{1, 4}, {1}}, {2, 1000.0 / 3, 0.0, 0.0, 1.0, 3.0}},
      // One file: its single part; 1 - min s and n - 1 are 0.
      {"one file", {20}, {{2, 3, 7, 19}}, {1, 200.0, 0.0, kNone, kNone, 13.0 / 5}},
      {"no hits", {3, 4}, {{}, {}}, {2, 0.0, kNone, kNone, kNone, 0.0}},
      {"no lines", {0, 0}, {{}, {}}, {0, kNone, kNone, kNone, kNone, 0.0}},
      {"no files", {}, {}, {0, kNone, kNone, kNone, kNone, 0.0}},
  };
  for (const CorpusCase& c : cases) ExpectOverParts(c);
}

// Files cut from one file as ComputeDispersion cuts it give its measures.
TEST(CorpusDispersion, EqualCutsOfOneFileGiveTheFilesMeasures) {
  const int64_t lines = 20;
  const std::vector<int64_t> hits = {2, 3, 7, 19};
  const std::vector<int64_t> sizes = {5, 5, 5, 5};
  std::vector<std::vector<int64_t>> local(sizes.size());
  for (const int64_t h : hits) local[static_cast<size_t>((h - 1) / 5)].push_back((h - 1) % 5 + 1);
  const Dispersion_t whole = ComputeDispersion(lines, hits, 4);
  const Dispersion_t corpus = OverParts(sizes, local);
  EXPECT_EQ(corpus.Parts, whole.Parts);
  EXPECT_NEAR(*corpus.DP, *whole.DP, kTolerance);
  EXPECT_NEAR(*corpus.DPnorm, *whole.DPnorm, kTolerance);
  EXPECT_NEAR(*corpus.JuillandD, *whole.JuillandD, kTolerance);
  EXPECT_NEAR(corpus.ARF, whole.ARF, kTolerance);
}

// The corpus laid out line by line (a part number and a hit flag per line),
// each measure taken straight from its definition.
Dispersion_t ReferenceOverParts(const std::vector<int64_t>& lines,
                                const std::vector<std::vector<int64_t>>& hits) {
  std::vector<size_t> partOf;  // per line of the corpus
  std::vector<bool> hit;
  std::vector<int64_t> size;   // per part (files with lines)
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == 0) continue;
    std::vector<bool> own(static_cast<size_t>(lines[i]), false);
    for (const int64_t h : hits[i]) own[static_cast<size_t>(h - 1)] = true;
    for (const bool b : own) {
      partOf.push_back(size.size());
      hit.push_back(b);
    }
    size.push_back(lines[i]);
  }
  Dispersion_t d;
  d.Lines = static_cast<int64_t>(partOf.size());
  d.Parts = static_cast<int64_t>(size.size());
  std::vector<int64_t> v(size.size(), 0), positions;
  for (size_t k = 0; k < partOf.size(); ++k) {
    if (!hit[k]) continue;
    ++v[partOf[k]];
    positions.push_back(static_cast<int64_t>(k) + 1);
  }
  d.Hits = static_cast<int64_t>(positions.size());
  if (d.Lines == 0) return d;
  const double N = static_cast<double>(d.Lines), f = static_cast<double>(d.Hits);
  d.PerThousandLines = 1000 * f / N;
  if (d.Hits == 0) return d;
  double dp = 0, minShare = 1;
  std::vector<double> p;
  for (size_t i = 0; i < size.size(); ++i) {
    const double s = static_cast<double>(size[i]) / N;
    dp += std::abs(static_cast<double>(v[i]) / f - s);
    minShare = std::min(minShare, s);
    p.push_back(static_cast<double>(v[i]) / static_cast<double>(size[i]));
  }
  d.DP = dp / 2;
  if (size.size() > 1) {
    const double n = static_cast<double>(size.size());
    double mean = 0;
    for (const double x : p) mean += x / n;
    double var = 0;
    for (const double x : p) var += (x - mean) * (x - mean) / n;
    d.DPnorm = *d.DP / (1 - minShare);
    d.JuillandD = 1 - std::sqrt(var) / mean / std::sqrt(n - 1);
  }
  // ARF from its other form: the corpus cut into f segments of length v
  // starting at each hit, summed by walking every line.
  const double gap = N / f;
  double arf = 0;
  for (size_t k = 0; k < positions.size(); ++k) {
    const int64_t next = k + 1 < positions.size() ? positions[k + 1] : positions[0] + d.Lines;
    arf += std::min(static_cast<double>(next - positions[k]), gap);
  }
  d.ARF = arf / gap;
  return d;
}

TEST(CorpusDispersion, AgreesWithTheCorpusLaidOutLineByLine) {
  std::mt19937 rng(30);
  for (int round = 0; round < 2000; ++round) {
    const size_t files = std::uniform_int_distribution<size_t>(0, 12)(rng);
    const double density = std::uniform_real_distribution<double>(0, 0.6)(rng);
    std::vector<int64_t> lines;
    std::vector<std::vector<int64_t>> hits;
    for (size_t i = 0; i < files; ++i) {
      lines.push_back(std::uniform_int_distribution<int64_t>(0, 40)(rng));
      hits.emplace_back();
      for (int64_t l = 1; l <= lines.back(); ++l) {
        if (std::bernoulli_distribution(density)(rng)) hits.back().push_back(l);
      }
    }
    const Dispersion_t want = ReferenceOverParts(lines, hits);
    const std::string name = "round " + std::to_string(round);
    ExpectOverParts({name.c_str(), lines, hits,
                     {want.Parts, want.PerThousandLines, want.DP, want.DPnorm, want.JuillandD,
                      want.ARF}});
    if (HasFailure()) break;
  }
}

TEST(CorpusDispersion, HitsOutsideTheirFileAreRefused) {
  EXPECT_THROW(OverParts({3, 2}, {{1}, {3}}), EDispersionArgument);
  EXPECT_THROW(OverParts({3, 0}, {{1}, {1}}), EDispersionArgument);
  EXPECT_THROW(OverParts({3}, {{2, 1}}), EDispersionArgument);
}

}  // namespace
}  // namespace tamsel
