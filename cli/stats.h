// tamsel-grep --stats: instead of the matching lines, how they spread over
// each file, one row per file and pattern, with the measures of
// analysis/dispersion.h. Rows are tab-separated values under a header row, or
// a JSON array of objects with the same names, so that a script can read them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/dispersion.h"
#include "grep/grep.h"

namespace tamsel::cli {

// One pattern of the run: its compiled grep and its text as the user gave it
// (code page 932 bytes when Raw, UTF-8 otherwise).
struct TStatsPattern {
  std::string Given;
  bool Raw = false;
  TGrep* Grep = nullptr;
  // Set: chooses among the lines the grep reports (a search by words).
  std::function<bool(const std::string& Line)> Keep;
};

struct TStatsOutput {
  std::function<void(std::string_view)> Write;         // standard output
  std::function<void(const std::string& utf8)> Error;  // one message
};

// Measures every pattern over every file, file by file in the order given;
// a file that cannot be read is reported through Out.Error and left out.
// With Corpus, each pattern gets one more row, its file kCorpusRowName: the
// files read taken as one corpus, each a part of its own size
// (ComputeDispersionOverParts). Returns the exit status: 0 when a row has a
// hit, 1 when none has, 2 after an error.
int RunStats(const std::vector<TStatsPattern>& Patterns, const std::vector<std::string>& Files,
             int64_t Parts, bool Json, const TStatsOutput& Out, bool Corpus = false);

constexpr const char* kCorpusRowName = "(corpus)";

}  // namespace tamsel::cli
