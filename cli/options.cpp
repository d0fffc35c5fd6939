#include "cli/options.h"

#include <charconv>
#include <cstddef>

namespace tamsel::cli {

namespace {

// One option: its short letter (0 for none), its long name, whether it takes
// a value, and what it does to the options.
struct TOptionSpec {
  char Short;
  const char* Long;
  bool TakesValue;
  void (*Apply)(TCliOptions& Options, const std::string& Value);
};

// The value of --parts: a whole number of at least 1.
int64_t PartsValue(const std::string& value) {
  int64_t n = 0;
  const char* end = value.data() + value.size();
  const auto res = std::from_chars(value.data(), end, n);
  if (value.empty() || res.ec != std::errc() || res.ptr != end || n < 1) {
    throw EUsage("--parts needs a whole number of at least 1, not '" + value + "'");
  }
  return n;
}

void NeedName(const std::string& value, const char* option) {
  if (value.empty()) throw EUsage(std::string(option) + " needs a file name");
}

constexpr TOptionSpec kOptions[] = {
    {'e', "regexp", true,
     [](TCliOptions& o, const std::string& v) {
       if (o.Pattern) throw EUsage("only one pattern may be given with -e");
       o.Pattern = v;
     }},
    {'f', "file", true,
     [](TCliOptions& o, const std::string& v) {
       NeedName(v, "-f");
       o.PatternFiles.push_back(v);
     }},
    {'c', "count", false, [](TCliOptions& o, const std::string&) { o.Count = true; }},
    {0, "raw", false, [](TCliOptions& o, const std::string&) { o.Raw = true; }},
    {0, "fuzzy", false, [](TCliOptions& o, const std::string&) { o.Fuzzy = true; }},
    {0, "synonyms", true,
     [](TCliOptions& o, const std::string& v) {
       NeedName(v, "--synonyms");
       o.SynonymsFile = v;
     }},
    {0, "help", false, [](TCliOptions& o, const std::string&) { o.Help = true; }},
    {0, "stats", false, [](TCliOptions& o, const std::string&) { o.Stats = true; }},
    {0, "parts", true, [](TCliOptions& o, const std::string& v) { o.Parts = PartsValue(v); }},
    {0, "json", false, [](TCliOptions& o, const std::string&) { o.Json = true; }},
};

const TOptionSpec* FindLong(const std::string& name) {
  for (const TOptionSpec& o : kOptions) {
    if (name == o.Long) return &o;
  }
  return nullptr;
}

const TOptionSpec* FindShort(char c) {
  for (const TOptionSpec& o : kOptions) {
    if (o.Short != 0 && o.Short == c) return &o;
  }
  return nullptr;
}

}  // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& args) {
  TCliOptions opt;
  std::vector<std::string> operands;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      args.end());
      break;
    }
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      const size_t eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const TOptionSpec* o = FindLong(name);
      if (o == nullptr) throw EUsage("unknown option '--" + name + "'");
      if (!o->TakesValue) {
        if (eq != std::string::npos) throw EUsage("option '--" + name + "' takes no value");
        o->Apply(opt, "");
      } else if (eq != std::string::npos) {
        o->Apply(opt, a.substr(eq + 1));
      } else {
        if (i + 1 >= args.size()) throw EUsage("option '--" + name + "' needs a value");
        o->Apply(opt, args[++i]);
      }
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      // A cluster of short options; one that takes a value takes the rest of
      // the cluster or the next argument.
      for (size_t k = 1; k < a.size(); ++k) {
        const TOptionSpec* o = FindShort(a[k]);
        if (o == nullptr) throw EUsage(std::string("unknown option '-") + a[k] + "'");
        if (!o->TakesValue) {
          o->Apply(opt, "");
          continue;
        }
        if (k + 1 < a.size()) {
          o->Apply(opt, a.substr(k + 1));
        } else {
          if (i + 1 >= args.size())
            throw EUsage(std::string("option '-") + a[k] + "' needs a value");
          o->Apply(opt, args[++i]);
        }
        break;
      }
      continue;
    }
    operands.push_back(a);  // "-" alone is an operand: standard input
  }

  if (opt.Help) return opt;
  if (opt.Stats && opt.Count) throw EUsage("--stats and --count cannot be used together");
  if (!opt.Stats && (opt.Json || opt.Parts)) {
    throw EUsage(std::string(opt.Json ? "--json" : "--parts") + " is used only with --stats");
  }
  size_t first = 0;
  if (!opt.Pattern && opt.PatternFiles.empty()) {
    if (operands.empty()) throw EUsage("no pattern given");
    opt.Pattern = operands[0];
    first = 1;
  }
  opt.Files.assign(operands.begin() + static_cast<std::ptrdiff_t>(first), operands.end());
  if (opt.Files.empty()) throw EUsage("no file given");
  return opt;
}

const char* HelpText() {
  return R"HELP(Usage: tamsel-grep [OPTION]... PATTERN FILE...
       tamsel-grep [OPTION]... -e PATTERN FILE...
       tamsel-grep [OPTION]... -f PATTERNFILE FILE...
Search text files in code page 932 (Shift-JIS) for PATTERN, a regular
expression, and print every line that contains a match as LINENO:LINE, or
as FILE:LINENO:LINE when more than one FILE is given. Each line is printed
once, in file order; a FILE of "-" is the standard input, named
"(standard input)" in the output and in messages.

PATTERN is read as UTF-8 and converted to code page 932; a character that
code page 932 cannot hold, or bytes that are not UTF-8, are an error. A
character code page 932 holds under more than one code (the NEC and IBM
extensions: ≒, Ⅰ, ￢, 纊 ...) finds every code of it. A look-alike that
converts to another character's code (¥ to the byte 0x5C, ‾ to ~, ¬ to ￢;
the README lists all nine) is searched as that code, and always as a
literal: "x¥.y" finds x, byte 0x5C, any character, y. Lines are printed
converted to UTF-8, bytes that are not code page 932 showing as U+FFFD.

Options:
  -e, --regexp=PATTERN  use PATTERN, also one that begins with '-'
  -f, --file=FILE       take patterns from FILE, one per line (UTF-8, or code
                        page 932 with --raw); a line matches when any of
                        them matches; empty lines add nothing. With -e as
                        well, that pattern counts too. No length limit: the
                        way in for patterns longer than an argument may be
  -c, --count           print only the number of matching lines of each file
                        (FILE:COUNT with more than one FILE)
      --raw             take PATTERN (and -f and --synonyms files) as code
                        page 932 bytes as given, each code only itself, and
                        print lines as the file's bytes, unconverted
      --fuzzy           also match width, kana and voicing variants of the
                        pattern's characters (the built-in dictionary)
      --synonyms=FILE   also match synonyms: FILE holds one group of
                        interchangeable words per line (see below)
      --stats           instead of the lines, print how the matching lines
                        spread over each FILE (see Statistics below)
      --parts=N         with --stats: cut each FILE into N parts of
                        consecutive lines for DP, DPnorm and D (default 10)
      --json            with --stats: print a JSON array instead of
                        tab-separated values
      --help            show this help and exit
  --                    end of the options; what follows is PATTERN (unless
                        -e or -f gave patterns) and FILEs

Synonyms file: UTF-8 (code page 932 with --raw), one group per line,
entries separated by commas; blanks around an entry are dropped, blanks
inside it kept ("hard disk,HDD" is two entries). An entry in double quotes
may hold commas and blanks at its ends, a doubled "" standing for one quote:
"1,000",thousand. Blank lines, lines whose first non-blank is #, and empty
entries are ignored. An error names the file and the line.

Patterns: every double-byte character is one character. Literal characters,
escapes (\n \t \r \b, \xHHHH hexadecimal, \ooo octal, \ before any other
character stands for that character), "." any character but a line end,
[abc] [a-z] [^abc] character sets, * + ? repetition, | alternation, ( )
grouping, "^" and "$" for the start and end of a line. A match must contain
at least one character; "^" alone reports every line, "^$" the empty lines.
A match may run over line ends ("a\nb"); the line where it starts is
reported. A pattern error shows the pattern (at most a line of it) with a
caret under the character at fault.

Files: CR LF, LF and a lone CR all end a line; the last line needs no line
end; NUL bytes read as spaces. Lines may be of any length that fits in
memory.

Statistics (--stats): one row per FILE (and per PATTERN), the line being
the unit and a hit a matching line; tab-separated under a header row:
  pattern  file  lines  hits  per_1000_lines  parts  DP  DPnorm  Juilland_D  ARF
pattern and file as given (a tab, line end or backslash in them written as
\t, \n, \r, \\); lines N and hits f as the search counts them;
per_1000_lines = 1000 f / N; parts n = the parts used, N when the FILE has
fewer lines than asked for; DP (Gries), its normalised DPnorm (Lijffijt and
Gries) and Juilland's D over the n parts, which hold the lines as equally
as N allows (the first N mod n parts one line more); ARF the average
reduced frequency (Savicky and Hlavacova), between 1 (hits together) and f
(evenly spread), 0 without hits. A measure that has no value is NA (null in
JSON): DP, DPnorm and D without hits, DPnorm and D with one part, the rate
of an empty FILE. With --json the rows are objects with the same names.

Exit status: 0 if a line was reported, 1 if none was, 2 if an error occurred.
A missing or unreadable FILE, or one with a line too long for the memory, is
reported and the other FILEs are still searched; a write error (a full disk,
a closed pipe when SIGPIPE is ignored) ends the run at once.
)HELP";
}

}  // namespace tamsel::cli
