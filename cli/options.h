// The command line of tamsel-grep, parsed the way grep users expect: options
// and operands in any order, short options clustered ("-ce PATTERN"), a value
// attached or separate ("-ePATTERN", "--synonyms=FILE", "--synonyms FILE"),
// and "--" ending the options. Options are rows of one table (options.cpp):
// a new option is a new row and, if it holds a value, a new field here.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamsel::cli {

struct TCliOptions {
  std::optional<std::string> Pattern;     // -e, or else the first operand
  std::vector<std::string> PatternFiles;  // -f FILE, in order
  std::vector<std::string> Files;
  bool Count = false;
  bool Raw = false;
  bool Fuzzy = false;
  bool Help = false;
  std::string SynonymsFile;  // empty: no synonyms
  bool Stats = false;
  bool Json = false;
  std::optional<int64_t> Parts;  // --parts, at least 1
};

// A command line that cannot be used; the message says why.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. With --help anywhere, the
// rest need not be complete.
TCliOptions ParseCommandLine(const std::vector<std::string>& args);

const char* HelpText();

}  // namespace tamsel::cli
