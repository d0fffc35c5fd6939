// The command line of tamsel-grep, parsed by getopt_long as grep parses its
// own: options and operands in any order, short options clustered ("-ce
// PATTERN"), a value attached or separate ("-ePATTERN", "--synonyms=FILE",
// "--synonyms FILE"), a long option shortened to any prefix that names one
// option ("--coun"), -NUM for -C NUM, and "--" ending the options. Options
// are rows of one table (options.cpp): a new option is a new row and, if it
// holds a value, a new field here.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "grep/aozora_notation.h"
#include "platform/text_encoding.h"

namespace tamsel::cli {

// What is printed for each file searched.
enum class TOutputMode {
  Lines,         // the matching lines (or with -o their matches), with context
  Count,         // -c: the number of matching lines
  FilesWith,     // -l: the names of the files with a matching line
  FilesWithout,  // -L: the names of the files without one
  Quiet,         // -q: nothing; the first matching line ends the run
};

enum class TColorWhen { Never, Always, Auto };

// A --include or --exclude glob, in the order given.
struct TFileFilter {
  bool Include = false;
  std::string Glob;
};

struct TCliOptions {
  std::vector<std::string> Patterns;      // -e, in order; or else the first operand
  std::vector<std::string> PatternFiles;  // -f FILE, in order
  std::vector<std::string> Files;         // the operands after the pattern
  bool Count = false;                     // -c was given (Mode tells what is printed)
  TOutputMode Mode = TOutputMode::Lines;
  bool LineNumbers = true;                // -n (on) / --no-line-number
  std::optional<bool> WithFileName;       // -H / -h; unset: by the files
  bool OnlyMatching = false;              // -o
  std::optional<int64_t> MaxCount;        // -m
  std::optional<int64_t> After, Before, Context;  // -A, -B, -C
  TColorWhen Color = TColorWhen::Never;
  bool Recursive = false;       // -r or -R
  bool FollowSymlinks = false;  // -R
  std::vector<TFileFilter> Filters;
  std::vector<std::string> ExcludeDirs;  // --exclude-dir globs
  bool IgnoreCase = false;      // -i: Latin letters (full-width too) in either case
  bool Invert = false;          // -v: the lines that do not match are selected
  bool FixedStrings = false;    // -F: each pattern is a string, no operator in it
  bool LineRegexp = false;      // -x: a match is a whole line
  bool WordRegexp = false;      // -w: a match is whole words
  bool NoMessages = false;      // -s: no message about missing or unreadable files
  bool NullAfterName = false;
  bool ByteOffset = false;      // -b: the file offset of each line (or match)   // -Z: a NUL byte after each file name
  bool Version = false;
  bool Text = false;             // -a: binary files printed as text
  std::optional<int64_t> Threads;  // -j; unset: one per core
  bool Raw = false;
  bool Fuzzy = false;
  bool Help = false;
  std::string SynonymsFile;  // empty: no synonyms
  bool Stats = false;
  bool Json = false;
  std::optional<int64_t> Parts;  // --parts, at least 1
  TTextEncoding_t Encoding = tenc_Auto;
  // --aozora: the files' lines as read in Aozora Bunko's notation (or with
  // =reading, their readings), their body only.
  TReadingMode_t Notation = rdm_Stored;

  // Searches by words (cli/words.h).
  std::string Lemma;  // --lemma WORD: lines holding WORD in any inflected form
  bool Collocates = false;  // --collocates: the words near the hits
  std::optional<int64_t> Span, SpanLeft, SpanRight;
  std::string Sort = "log-dice";  // --sort MEASURE
  int64_t MinFreq = 1;            // --min-freq
  bool WordList = false;          // --word-list: the words of the FILEs
  std::string Dictionary = "ipadic";
  bool NoCache = false;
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
// The first line of the help, also printed under a usage error.
const char* UsageLine();
const char* VersionText();

}  // namespace tamsel::cli
