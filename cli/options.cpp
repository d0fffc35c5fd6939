/*
 * Reads tamsel-grep's command line into TCliOptions with getopt_long, driven by one table that
 * gives each option its letter, long name, value kind and a function applying it. ParseCommandLine
 * builds getopt_long's lists from the table and applies each option as it comes. It gathers -NUM
 * digits into a context count and rewords getopt_long's refusals as grep's EUsage messages. It
 * then checks combinations: --stats clashes, options only --stats uses, and those of the searches
 * by words. Finally the first operand becomes the pattern, unless -e, -f, --lemma or --word-list
 * stand in for it, and the rest are the files.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>

namespace tamsel::cli {

namespace {

// Whether an option takes a value: never, always, or only when it is
// attached to its long name ("--color=always"; "--color" alone gets "").
enum TValue_t { ov_None, ov_Required, ov_Attached };

// One option: its short letter (0 for none), its long name, whether it takes
// a value, and what it does to the options.
struct TOptionSpec {
  char Short;
  const char* Long;
  TValue_t Value;
  // A plain function pointer, so the table can be constexpr. Two rows with the same pointer and
  // value kind are treated as one option under two names.
  void (*Apply)(TCliOptions& Options, const std::string& Value);
};

// A whole number of at least Least, the value of Option.
int64_t WholeNumber(const std::string& value, const char* option, int64_t least) {
  int64_t n = 0;
  const char* end = value.data() + value.size();
  // from_chars accepts neither '+' nor blanks and reports overflow as an error, and the whole
  // value must be used. So "3x" and "" fail, and "-1" parses but falls below a least of 0. The
  // message names the option and the bound: "-j needs a whole number of at least 1, not '0'".
  const auto res = std::from_chars(value.data(), end, n);
  if (value.empty() || res.ec != std::errc() || res.ptr != end || n < least) {
    throw EUsage(std::string(option) + " needs a whole number of at least " +
                 std::to_string(least) + ", not '" + value + "'");
  }
  return n;
}

void NeedName(const std::string& value, const char* option) {
  if (value.empty()) throw EUsage(std::string(option) + " needs a file name");
}

// grep's words for --color: always, never, auto and their synonyms.
TColorWhen ColorValue(const std::string& v) {
  // An empty value is what --color gives without "=", and it means auto.
  if (v.empty() || v == "auto" || v == "tty" || v == "if-tty") return TColorWhen::Auto;
  if (v == "always" || v == "yes" || v == "force") return TColorWhen::Always;
  if (v == "never" || v == "no" || v == "none") return TColorWhen::Never;
  // Any other word is a usage error, and case counts: "Always" is refused.
  throw EUsage("--color needs always, never or auto, not '" + v + "'");
}

void SetColor(TCliOptions& o, const std::string& v) {
  // --color and --colour share this function, so both rows hold the same pointer and count as one
  // option when a prefix is resolved.
  o.Color = ColorValue(v);
}

TTextEncoding_t EncodingValue(const std::string& value) {
  const std::optional<TTextEncoding_t> e = EncodingFromName(value);
  if (!e) {
    throw EUsage("--encoding takes cp932, utf-8, utf-16le, utf-16be or auto, not '" + value + "'");
  }
  return *e;
}

std::string SortValue(const std::string& v) {
  // The value is returned as given, so Sort holds one of these six spellings; CheckWordOptions
  // compares it with "log-dice".
  for (const char* m : {"span_freq", "total_freq", "mi", "t-score", "log-likelihood", "log-dice"}) {
    if (v == m) return v;
  }
  throw EUsage("--sort takes span_freq, total_freq, mi, t-score, log-likelihood or log-dice, not '" +
               v + "'");
}

// The searches by words, checked once the options are read: they clash
// with options that mean nothing to them, and --lemma and --word-list take
// no PATTERN.
void CheckWordOptions(const TCliOptions& o) {
  // words: some search by words was asked for. spans: an option only --collocates uses was set;
  // Sort and MinFreq count only when they differ from "log-dice" and 1, so "--sort log-dice"
  // without --collocates passes.
  const bool words = !o.Lemma.empty() || o.Collocates || o.WordList;
  const bool spans = o.Span || o.SpanLeft || o.SpanRight || o.Sort != "log-dice" || o.MinFreq != 1;
  if (spans && !o.Collocates) {
    throw EUsage("--span, --span-left, --span-right, --sort and --min-freq are used only with --collocates");
  }
  // Likewise the dictionary counts as given only when it is not "ipadic".
  if (!words && (o.Dictionary != "ipadic" || o.NoCache)) {
    throw EUsage("--dictionary and --no-cache are used only with --lemma, --collocates and --word-list");
  }
  // Only -e and -f can clash here. With --lemma or --word-list the first operand is later taken as
  // a file, not as a pattern. When both are given the message names --word-list.
  if ((!o.Lemma.empty() || o.WordList) && (!o.Patterns.empty() || !o.PatternFiles.empty())) {
    throw EUsage(std::string(o.WordList ? "--word-list" : "--lemma") + " takes no PATTERN (-e, -f)");
  }
  // --word-list is a search of its own and excludes --lemma, --collocates and --stats.
  if (o.WordList && (!o.Lemma.empty() || o.Collocates || o.Stats)) {
    throw EUsage("--word-list cannot be used with --lemma, --collocates or --stats");
  }
  // Each chain of tests names only the first clash found, in the order written: "-v -F --lemma x"
  // names -v.
  if (!o.Lemma.empty() || o.WordList) {
    // The word is found by its dictionary form, not by a pattern.
    const char* clash = o.Invert         ? "-v"
                        : o.FixedStrings ? "-F"
                        : o.WordRegexp   ? "-w"
                        : o.LineRegexp   ? "-x"
                                         : nullptr;
    if (clash != nullptr) {
      throw EUsage(std::string(o.WordList ? "--word-list" : "--lemma") + " and " + clash +
                   " cannot be used together");
    }
  }
  // -v is named ahead of -b when both are given.
  if (o.Collocates && (o.Invert || o.ByteOffset)) {
    throw EUsage(std::string("--collocates and ") + (o.Invert ? "-v" : "-b") + " cannot be used together");
  }
  // -b is refused with --word-list, as it is with --collocates, but allowed with --lemma.
  if (o.WordList && o.ByteOffset) throw EUsage("--word-list and -b cannot be used together");
  if (o.Collocates) {
    // --collocates allows only the plain line mode, without --stats, -o, -m or context options.
    // Any of -c, -l, -L and -q is reported under one name, since each changes the mode.
    const char* clash = o.Stats                                     ? "--stats"
                        : o.Mode != TOutputMode::Lines              ? "-c, -l, -L and -q"
                        : o.OnlyMatching                            ? "-o"
                        : o.MaxCount                                ? "-m"
                        : o.After || o.Before || o.Context          ? "-A, -B and -C"
                                                                    : nullptr;
    if (clash != nullptr) throw EUsage(std::string("--collocates and ") + clash + " cannot be used together");
  }
  // The same tests for --word-list, without --stats, which was already refused above.
  if (o.WordList) {
    const char* clash = o.Mode != TOutputMode::Lines ? "-c, -l, -L and -q"
                        : o.OnlyMatching             ? "-o"
                        : o.MaxCount                 ? "-m"
                        : o.After || o.Before || o.Context ? "-A, -B and -C"
                                                           : nullptr;
    if (clash != nullptr) throw EUsage(std::string("--word-list and ") + clash + " cannot be used together");
  }
}

TReadingMode_t NotationValue(const std::string& v) {
  // --aozora without "=" gives "" and means text; "readings" is taken as well as "reading".
  if (v.empty() || v == "text") return rdm_Text;
  if (v == "reading" || v == "readings") return rdm_Readings;
  throw EUsage("--aozora takes text or reading, not '" + v + "'");
}

// Drives the parsing. getopt_long's lists are built from this table in this order, a long option's
// code is an index into it, and ambiguity messages list candidates in this order. Captureless
// lambdas convert to the Apply pointers. Each row is applied as getopt_long returns it, so a later
// option overwrites an earlier one: "-A 2 -A 5" leaves After at 5. -m, -A, -B and -C take 0 or
// more, -j at least 1.
constexpr TOptionSpec kOptions[] = {
    {'e', "regexp", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Patterns.push_back(v); }},
    {'f', "file", ov_Required,
     [](TCliOptions& o, const std::string& v) {
       // "-f" is the name the message shows, also when the long form was given.
       NeedName(v, "-f");
       o.PatternFiles.push_back(v);
     }},
    {'c', "count", ov_None,
     [](TCliOptions& o, const std::string&) {
       // Count is set whatever the mode, but the mode becomes Count only from Lines. So -l, -L or
       // -q given before -c keep their mode, and "-c -l" ends in FilesWith as well.
       o.Count = true;
       if (o.Mode == TOutputMode::Lines) o.Mode = TOutputMode::Count;
     }},
    // -l and -L: the last one given counts; both win over -c, -q over all.
    {'l', "files-with-matches", ov_None,
     [](TCliOptions& o, const std::string&) {
       // A later -l or -L never undoes -q; -l after -L, or the reverse, replaces it.
       if (o.Mode != TOutputMode::Quiet) o.Mode = TOutputMode::FilesWith;
     }},
    {'L', "files-without-match", ov_None,
     [](TCliOptions& o, const std::string&) {
       if (o.Mode != TOutputMode::Quiet) o.Mode = TOutputMode::FilesWithout;
     }},
    {'q', "quiet", ov_None, [](TCliOptions& o, const std::string&) { o.Mode = TOutputMode::Quiet; }},
    {0, "silent", ov_None, [](TCliOptions& o, const std::string&) { o.Mode = TOutputMode::Quiet; }},
    {'n', "line-number", ov_None, [](TCliOptions& o, const std::string&) { o.LineNumbers = true; }},
    {0, "no-line-number", ov_None,
     [](TCliOptions& o, const std::string&) { o.LineNumbers = false; }},
    {'H', "with-filename", ov_None, [](TCliOptions& o, const std::string&) { o.WithFileName = true; }},
    {'h', "no-filename", ov_None, [](TCliOptions& o, const std::string&) { o.WithFileName = false; }},
    {'o', "only-matching", ov_None, [](TCliOptions& o, const std::string&) { o.OnlyMatching = true; }},
    {'m', "max-count", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.MaxCount = WholeNumber(v, "-m", 0); }},
    {'A', "after-context", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.After = WholeNumber(v, "-A", 0); }},
    {'B', "before-context", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Before = WholeNumber(v, "-B", 0); }},
    {'C', "context", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Context = WholeNumber(v, "-C", 0); }},
    {0, "color", ov_Attached, SetColor},
    {0, "colour", ov_Attached, SetColor},
    {'r', "recursive", ov_None, [](TCliOptions& o, const std::string&) { o.Recursive = true; }},
    {'R', "dereference-recursive", ov_None,
     [](TCliOptions& o, const std::string&) { o.Recursive = o.FollowSymlinks = true; }},
    {0, "include", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Filters.push_back({true, v}); }},
    {0, "exclude", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Filters.push_back({false, v}); }},
    {0, "exclude-dir", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.ExcludeDirs.push_back(v); }},
    {'i', "ignore-case", ov_None, [](TCliOptions& o, const std::string&) { o.IgnoreCase = true; }},
    {0, "no-ignore-case", ov_None, [](TCliOptions& o, const std::string&) { o.IgnoreCase = false; }},
    {'v', "invert-match", ov_None, [](TCliOptions& o, const std::string&) { o.Invert = true; }},
    {'F', "fixed-strings", ov_None,
     [](TCliOptions& o, const std::string&) { o.FixedStrings = true; }},
    {'w', "word-regexp", ov_None, [](TCliOptions& o, const std::string&) { o.WordRegexp = true; }},
    {'x', "line-regexp", ov_None, [](TCliOptions& o, const std::string&) { o.LineRegexp = true; }},
    {'s', "no-messages", ov_None, [](TCliOptions& o, const std::string&) { o.NoMessages = true; }},
    {'b', "byte-offset", ov_None, [](TCliOptions& o, const std::string&) { o.ByteOffset = true; }},
    {'Z', "null", ov_None, [](TCliOptions& o, const std::string&) { o.NullAfterName = true; }},
    {'a', "text", ov_None, [](TCliOptions& o, const std::string&) { o.Text = true; }},
    {'j', "threads", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Threads = WholeNumber(v, "-j", 1); }},
    {0, "raw", ov_None, [](TCliOptions& o, const std::string&) { o.Raw = true; }},
    {0, "fuzzy", ov_None, [](TCliOptions& o, const std::string&) { o.Fuzzy = true; }},
    {0, "synonyms", ov_Required,
     [](TCliOptions& o, const std::string& v) {
       NeedName(v, "--synonyms");
       // A later --synonyms replaces an earlier one; a single file is kept.
       o.SynonymsFile = v;
     }},
    {0, "help", ov_None, [](TCliOptions& o, const std::string&) { o.Help = true; }},
    {'V', "version", ov_None, [](TCliOptions& o, const std::string&) { o.Version = true; }},
    {0, "stats", ov_None, [](TCliOptions& o, const std::string&) { o.Stats = true; }},
    {0, "parts", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Parts = WholeNumber(v, "--parts", 1); }},
    {0, "json", ov_None, [](TCliOptions& o, const std::string&) { o.Json = true; }},
    {0, "encoding", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Encoding = EncodingValue(v); }},
    {0, "aozora", ov_Attached,
     [](TCliOptions& o, const std::string& v) { o.Notation = NotationValue(v); }},
    // Searches by words.
    {0, "lemma", ov_Required,
     [](TCliOptions& o, const std::string& v) {
       // An empty word is refused; a later --lemma replaces the earlier one.
       if (v.empty()) throw EUsage("--lemma needs a word");
       o.Lemma = v;
     }},
    {0, "collocates", ov_None, [](TCliOptions& o, const std::string&) { o.Collocates = true; }},
    {0, "span", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.Span = WholeNumber(v, "--span", 0); }},
    {0, "span-left", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.SpanLeft = WholeNumber(v, "--span-left", 0); }},
    {0, "span-right", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.SpanRight = WholeNumber(v, "--span-right", 0); }},
    {0, "sort", ov_Required, [](TCliOptions& o, const std::string& v) { o.Sort = SortValue(v); }},
    {0, "min-freq", ov_Required,
     [](TCliOptions& o, const std::string& v) { o.MinFreq = WholeNumber(v, "--min-freq", 1); }},
    {0, "word-list", ov_None, [](TCliOptions& o, const std::string&) { o.WordList = true; }},
    {0, "dictionary", ov_Required,
     [](TCliOptions& o, const std::string& v) {
       // Kept as given, ipadic, unidic or a folder. What it names is not checked here.
       if (v.empty()) throw EUsage("--dictionary needs ipadic, unidic or a folder");
       o.Dictionary = v;
     }},
    {0, "no-cache", ov_None, [](TCliOptions& o, const std::string&) { o.NoCache = true; }},
};

// The row count, which sizes the loop that builds getopt_long's long array.
constexpr size_t kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);

// getopt_long reports an option by its index in kOptions plus this, so that
// long options without a letter are told apart; digits come as themselves.
constexpr int kLongBase = 256;

// The long options a name given on the command line may mean: the one it
// spells out, or else every one it begins, an option listed under two names
// (--color, --colour) once.
std::vector<const TOptionSpec*> LongCandidates(const std::string& name) {
  std::vector<const TOptionSpec*> found;
  for (const TOptionSpec& o : kOptions) {
    // An exact name wins even when it begins others: "span" is not ambiguous with "span-left" and
    // "span-right".
    if (name == o.Long) return {&o};
  }
  for (const TOptionSpec& o : kOptions) {
    // Skips rows whose long name does not begin with the given text.
    if (std::string(o.Long).compare(0, name.size(), name) != 0) continue;
    bool same = false;
    // A row with the same Apply and value kind as one already found is the same option under
    // another name, and is skipped. So "col" gives --color and --collocates, not --colour.
    for (const TOptionSpec* f : found) same = same || (f->Apply == o.Apply && f->Value == o.Value);
    if (!same) found.push_back(&o);
  }
  return found;
}

// The message for an option getopt_long refused: Arg is the argument it was
// in, Short the letter (0 for a long option).
std::string Refused(const std::string& arg, int shortLetter, bool missingValue) {
  // A refused letter, unless the argument is a long option. "-k" gives "invalid option -- 'k'",
  // and "-e" as the last argument gives "option requires an argument -- 'e'".
  if (shortLetter != 0 && !(arg.size() > 2 && arg.compare(0, 2, "--") == 0)) {
    const std::string letter(1, static_cast<char>(shortLetter));
    return missingValue ? "option requires an argument -- '" + letter + "'"
                        : "invalid option -- '" + letter + "'";
  }
  const size_t eq = arg.find('=');
  // The name is what follows "--", up to any '=': "--count=3" gives "count".
  const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  const std::vector<const TOptionSpec*> candidates = LongCandidates(name);
  if (candidates.empty()) return "unrecognized option '--" + name + "'";
  // Several candidates are all listed, in table order.
  if (candidates.size() > 1) {
    std::string text = "option '--" + name + "' is ambiguous; possibilities:";
    for (const TOptionSpec* c : candidates) text += std::string(" '--") + c->Long + "'";
    return text;
  }
  // A single candidate is named in full, so a prefix reports the full option. "--count=3" gives
  // "option '--count' doesn't allow an argument", and "--reg" as the last argument gives "option
  // '--regexp' requires an argument".
  const std::string full = std::string("--") + candidates.front()->Long;
  return missingValue ? "option '" + full + "' requires an argument"
                      : "option '" + full + "' doesn't allow an argument";
}

}  // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& args) {
  TCliOptions opt;
  std::vector<std::string> operands;

  // getopt_long wants writable C strings and permutes them; a copy of its own.
  std::vector<std::string> copy = args;
  // getopt_long treats argv[0] as the program's name and starts at argv[1], so a name goes in
  // front. This insert happens before the pointers below are taken, since it could move the
  // strings.
  copy.insert(copy.begin(), "tamsel-grep");
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  // argv ends with a null pointer, as main's does.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copy.size());

  std::string shortOptions = ":0123456789";  // ':' first: a missing value returns ':'
  std::vector<option> longOptions;
  // Each row becomes one long option, and a row with a letter adds it to the short string,
  // followed by ':' when a value is required. ov_Attached rows get optional_argument, which
  // getopt_long fills only from "--name=value".
  for (size_t k = 0; k < kOptionCount; ++k) {
    const TOptionSpec& o = kOptions[k];
    const int has = o.Value == ov_None       ? no_argument
                    : o.Value == ov_Required ? required_argument
                                             : optional_argument;
    // Two names of one option (--color, --colour) share their code, so that
    // a prefix of both is not ambiguous.
    size_t first = k;
    // Stops at the first earlier row with the same Apply and value kind; for --colour it finds
    // --color's index.
    for (size_t m = 0; m < k && first == k; ++m) {
      if (kOptions[m].Apply == o.Apply && kOptions[m].Value == o.Value) first = m;
    }
    // With flag null, getopt_long returns val: kLongBase plus the index of the row, or of its
    // first name.
    longOptions.push_back({o.Long, has, nullptr, static_cast<int>(kLongBase + first)});
    if (o.Short != 0) {
      shortOptions += o.Short;
      if (o.Value == ov_Required) shortOptions += ':';
    }
  }
  // The all-zero entry ends the array, as getopt_long requires.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // -NUM: digits that follow each other in one argument make one number.
  std::string digits;
  // -1 means no digits are pending, so the first digit always starts a new number.
  int digitsArg = -1;
  ::opterr = 0;
  ::optind = 0;  // start afresh (GNU: also resets its internal state)
  for (;;) {
    // before is the argument getopt_long is about to read from. It tells which argument a digit or
    // an error belongs to.
    const int before = std::max(::optind, 1);  // 0 only before the first call
    const int c = ::getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    // -1: every option has been read, or "--" was met.
    if (c == -1) break;
    if (c >= '0' && c <= '9') {
      // getopt_long stays on an argument until its last letter: digits read
      // from the same argument go on one number, as in grep.
      if (digitsArg != before) digits.clear();
      digits += static_cast<char>(c);
      digitsArg = before;
      // Context is reset from the digits gathered so far at each digit: "-12" sets 1, then 12. "-1
      // -2" gives 2, and so does "-1n2", because the n clears the pending digits.
      opt.Context = WholeNumber(digits, "-NUM", 0);
      continue;
    }
    // Any other option ends a run of digits.
    digitsArg = -1;
    if (c == '?' || c == ':') {
      // The argument at fault: for a long option getopt_long has moved past it.
      const int at = ::optopt != 0 && ::optind == before ? before : ::optind - 1;
      // at is checked against argc so that argv is read only within its bounds; out of them the
      // argument text is empty.
      const std::string arg = at >= 1 && at < argc ? argv[static_cast<size_t>(at)] : "";
      int letter = 0;
      // Only a value below kLongBase is a letter. A long option's code, or 0, leaves Refused to
      // work from the argument's text.
      if (::optopt > 0 && ::optopt < kLongBase) letter = ::optopt;
      throw EUsage(Refused(arg, letter, c == ':'));
    }
    const TOptionSpec* o = nullptr;
    // A long code indexes the table directly; a letter is looked up by Short.
    if (c >= kLongBase) {
      o = &kOptions[c - kLongBase];
    } else {
      for (const TOptionSpec& row : kOptions) {
        if (row.Short == c) o = &row;
      }
    }
    // A code found neither way is reported as an invalid letter.
    if (o == nullptr) throw EUsage(Refused("", c, false));
    // optarg is null for options without a value and for --color or --aozora without "=", and
    // Apply then receives "".
    o->Apply(opt, ::optarg != nullptr ? std::string(::optarg) : std::string());
  }
  // getopt_long has moved the operands behind the options, in their order.
  for (int k = ::optind; k < argc; ++k) operands.emplace_back(argv[static_cast<size_t>(k)]);

  // --help and --version return before any check, so they work without a pattern and despite
  // clashing options.
  if (opt.Help || opt.Version) return opt;
  // Only the first clash in this order is named. -c is recognised by its mode, so "-c -l --stats"
  // is reported as -l.
  if (opt.Stats) {
    const char* clash = opt.Mode == TOutputMode::Count          ? "--count"
                        : opt.Mode == TOutputMode::FilesWith    ? "-l"
                        : opt.Mode == TOutputMode::FilesWithout ? "-L"
                        : opt.Mode == TOutputMode::Quiet        ? "-q"
                        : opt.OnlyMatching                      ? "-o"
                        : opt.MaxCount                          ? "-m"
                        : opt.After || opt.Before || opt.Context ? "-A, -B and -C"
                                                                 : nullptr;
    if (clash != nullptr) throw EUsage(std::string("--stats and ") + clash + " cannot be used together");
  }
  // --json and --parts only shape --stats output; without --stats either is refused, with --json
  // named first when both are given.
  if (!opt.Stats && (opt.Json || opt.Parts)) {
    throw EUsage(std::string(opt.Json ? "--json" : "--parts") + " is used only with --stats");
  }
  // Runs after the --stats checks, so a --stats clash is reported before any clash between word
  // options.
  CheckWordOptions(opt);
  size_t first = 0;
  // Without -e, -f, --lemma or --word-list, the first operand is the pattern. "foo a b" gives
  // pattern foo and files a and b, "-e foo a b" gives files a and b, and no operand at all is
  // refused.
  const bool noPattern = !opt.Lemma.empty() || opt.WordList;
  if (!noPattern && opt.Patterns.empty() && opt.PatternFiles.empty()) {
    if (operands.empty()) throw EUsage("no pattern given");
    opt.Patterns.push_back(operands[0]);
    first = 1;
  }
  // Files may end up empty.
  opt.Files.assign(operands.begin() + static_cast<std::ptrdiff_t>(first), operands.end());
  return opt;
}

const char* UsageLine() {
  // Also the first line of the help text.
  return "Usage: tamsel-grep [OPTION]... PATTERN [FILE]...";
}

const char* VersionText() {
  // TAMSEL_VERSION must expand to a string literal, since it is joined to the text at compile
  // time.
  return "tamsel-grep (Tamsel) " TAMSEL_VERSION "\n"
         "License: none granted yet; all rights reserved by the Tamsel developers.\n";
}

const char* HelpText() {
  // Built once, on the first call, as a function-local static whose initialisation C++ makes
  // thread-safe. The raw string keeps quotes and backslashes as written. The pointer returned
  // stays valid for the rest of the run.
  static const std::string text = std::string(UsageLine()) + "\n" + R"HELP(       tamsel-grep [OPTION]... -e PATTERN [-e PATTERN]... [FILE]...
       tamsel-grep [OPTION]... -f PATTERNFILE [FILE]...
       tamsel-grep [OPTION]... --lemma WORD [FILE]...
       tamsel-grep --collocates [--span N] PATTERN [FILE]...
       tamsel-grep --word-list [FILE]...
Search text files in UTF-8, UTF-16 or code page 932 (Shift-JIS) for
PATTERN, a regular expression, and print every line that contains a match
as LINENO:LINE, or as FILE:LINENO:LINE when more than one FILE is given.
Each line is printed once, in file order; a FILE of "-" is the standard input, named
"(standard input)" in the output and in messages. Without FILE the
standard input is searched, or with -r the working directory.

PATTERN is read as UTF-8 and converted to code page 932; a character that
code page 932 cannot hold, or bytes that are not UTF-8, are an error. A
character code page 932 holds under more than one code (the NEC and IBM
extensions: ≒, Ⅰ, ￢, 纊 ...) finds every code of it. A look-alike that
converts to another character's code (¥ to the byte 0x5C, ‾ to ~, ¬ to ￢;
the README lists all nine) is searched as that code, and always as a
literal: "x¥.y" finds x, byte 0x5C, any character, y.

Lines are printed in UTF-8: a UTF-8 file's lines as the file holds them,
a UTF-16 file's converted, a code page 932 file's converted with bytes that
are not code page 932 showing as U+FFFD.

Patterns:
  -e, --regexp=PATTERN  use PATTERN, also one that begins with '-'; given
                        several times, a line matches when any of them does
  -f, --file=FILE       take patterns from FILE, one per line (UTF-8, or code
                        page 932 with --raw); a line matches when any of
                        them matches; empty lines add nothing. With -e as
                        well, those patterns count too. No length limit: the
                        way in for patterns longer than an argument may be
  -F, --fixed-strings   each PATTERN is a string searched as it is: no
                        character in it is an operator
  -w, --word-regexp     select only lines where a PATTERN matches whole
                        words: no letter, digit or _ right before or after
                        the match (kana and kanji are letters, as in a
                        Japanese locale; punctuation and blanks are not)
  -x, --line-regexp     select only lines that a PATTERN matches whole
                        (-x wins over -w)
  -i, --ignore-case     Latin letters match in either case, full-width ones
                        (ａ, Ａ) too; --no-ignore-case undoes it
  -v, --invert-match    select the lines that no PATTERN matches (-c, -l,
                        -L, -q and -m count those; -o prints nothing)
      --raw             take PATTERN (and -f and --synonyms files) as code
                        page 932 bytes as given, each code only itself, and
                        print lines as the file's bytes, unconverted
      --fuzzy           also match width, kana and voicing variants of the
                        pattern's characters (the built-in dictionary)
      --synonyms=FILE   also match synonyms: FILE holds one group of
                        interchangeable words per line (see below)

Output:
  -n, --line-number     print the line number before each line (the default)
      --no-line-number  do not print line numbers
  -H, --with-filename   print the file name before each line (the default
                        with more than one FILE, or with -r on a directory)
  -h, --no-filename     do not print file names
  -o, --only-matching   print only the matching parts of each matching line,
                        each on a line of its own (see Matches below)
  -c, --count           print only the number of matching lines of each file
                        (FILE:COUNT with file names)
  -l, --files-with-matches  print only the names of files with a match
  -L, --files-without-match print only the names of files without a match
  -q, --quiet, --silent print nothing; stop at the first matching line
                        (exit status 0 then, even after an error)
  -m, --max-count=NUM   stop reading a file after NUM matching lines (with
                        -A, the context after the last one is still printed)
  -A, --after-context=NUM   print NUM lines after each matching line
  -B, --before-context=NUM  print NUM lines before each matching line
  -C, --context=NUM, -NUM  print NUM lines before and after (-A and -B win);
                        context lines show '-' for ':', and "--" stands
                        between groups of lines that do not touch
      --color[=WHEN], --colour[=WHEN]  highlight the matches, file names,
                        line numbers and separators: WHEN is never (the
                        default), always, or auto (when the output is a
                        terminal whose TERM is not dumb); GREP_COLORS may
                        set ms, mt, fn, ln, se and ne as for grep
  -b, --byte-offset     print before each line the offset in bytes of its
                        start in the file (with -o: of the match), as the
                        file holds its bytes (UTF-16: two per character)
  -Z, --null            print a NUL byte instead of the ':' after each file
                        name (with -l and -L: instead of the line end)
  -s, --no-messages     say nothing about files that are missing or cannot
                        be read (the exit status still tells)
  -a, --text            print the lines of binary files too (see Files)
      --stats           instead of the lines, print how the matching lines
                        spread over each FILE (see Statistics below)
      --parts=N         with --stats: cut each FILE into N parts of
                        consecutive lines for DP, DPnorm and D (default 10)
      --json            with --stats: print a JSON array instead of
                        tab-separated values

Words (through MeCab; the dictionary is loaded when one of these is given):
      --lemma=WORD      instead of PATTERN: the lines holding WORD in any
                        inflected form (--lemma 見る finds 見た, 見て, 見ない);
                        -o prints the forms as written. Works with -c, -l,
                        -L, -q, -m, -n, -r, -A/-B/-C, --stats and -j
      --collocates      instead of the lines: the words near the hits of
                        PATTERN (or of --lemma WORD), one row each, under
                        the header collocate, span_freq, total_freq, MI,
                        T-score, log-likelihood, log_Dice
      --span=N          N words left and right of each hit (default 5);
      --span-left=N, --span-right=N  each side on its own. Spans stay on
                        the hit's line; punctuation and symbols are no words
      --sort=MEASURE    span_freq, total_freq, mi, t-score, log-likelihood
                        or log-dice (the default), highest first
      --min-freq=N      only collocates at least N times in the spans
      --word-list       instead of PATTERN: every word of the FILEs by its
                        dictionary form, under the header word, pos, freq,
                        files, lines (most frequent first)
      --dictionary=DIC  ipadic (the default, mecab-ipadic-utf8), unidic
                        (unidic-mecab) or the folder of a UTF-8 dictionary
      --no-cache        count the words of each FILE anew; otherwise the
                        counts, and the lines a --lemma search read whole
                        found, are kept in $XDG_CACHE_HOME/tamsel (or
                        ~/.cache/tamsel) until the FILE changes

Files:
  -r, --recursive       search the files in each directory FILE and in its
                        subdirectories, in byte order of their names;
                        symbolic links inside are skipped (a FILE given as
                        a link is followed), so are FIFOs, devices and
                        sockets, which may block or never end
  -R, --dereference-recursive  like -r, but follow every symbolic link; a
                        link back to a directory being searched is reported
                        as a warning and skipped
      --include=GLOB    search only files whose name matches GLOB
      --exclude=GLOB    skip files whose name matches GLOB. Both match the
                        base name of files found in directories and any
                        trailing part of a FILE after a '/'; the last of
                        them that matches decides, and a file no glob
                        matches is searched unless the first is --include
      --exclude-dir=GLOB  with -r, skip the directories found inside whose
                        name matches GLOB (a directory given as FILE is
                        searched)
  -j, --threads=NUM     search with NUM threads (default: one per core):
                        several files at a time, and a code page 932 or
                        UTF-8 file of more than 4 MiB in parts side by
                        side; the
                        output is the same as with -j 1, in order
      --encoding=ENC    read each FILE in ENC: cp932, utf-8, utf-16le,
                        utf-16be, euc-jp, iso-2022-jp, or auto (the
                        default; see Files below)
      --aozora[=MODE]   read each FILE in Aozora Bunko's notation: search
                        and print its lines as read (MODE text, the
                        default), or with each ruby's reading in place of
                        its base (MODE reading); only the body is searched
                        (see Aozora Bunko below)
      --help            show this help and exit
  -V, --version         show the version and the licence, and exit
  --                    end of the options; what follows is PATTERN (unless
                        -e or -f gave patterns) and FILEs

Matches: a line is reported when a match starts in it. What -o prints and
--color highlights is found by matching the line alone, leftmost-longest,
from the end of the previous match on (an empty match moves on by one
character); a match that runs over a line end ("a\nb") has no part within
the line: its line is printed unhighlighted, and -o prints nothing for it.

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
caret under the character at fault. The automaton a pattern becomes is
bounded, each bound growing with the pattern's length: a literal of any
length and lists of 100 000 words compile; one that outgrows a bound is
refused as it grows, naming the bound, placed as a syntax error is
(FILE:LINE for a line of a -f file).

Files: CR LF, LF and a lone CR all end a line; the last line needs no line
end; NUL bytes read as spaces. Lines may be of any length that fits in
memory. A regular file with a NUL byte in its first 32 KiB is binary: code
page 932 text never holds one, and its "lines" would garble a terminal, so
instead of its lines tamsel-grep says "FILE: binary file matches" on the
standard error, as grep does (-c, -l, -L and -q count it as any file; -a
prints its lines). The standard input and FIFOs are not read ahead for this,
nor is a UTF-16 FILE, whose NUL bytes are half of its ASCII characters.

With --encoding=auto a byte-order mark decides the encoding (UTF-8,
UTF-16LE, UTF-16BE); otherwise a sample does, from the FILE's start to 1 MiB
past its first byte above 0x7F (the standard input: its first MiB): UTF-8
when it is UTF-8, or UTF-8 over a long stretch that then breaks; ISO-2022-JP
for 7-bit text with its escapes; EUC-JP when it has EUC-JP's form; any other
is code page 932. Where a FILE recognised as UTF-8 stops being UTF-8, it is
read as code page 932 from that byte on, and a message names the byte and
the line. A UTF-8, UTF-16, EUC-JP or ISO-2022-JP
FILE is searched as code page 932, converted as it is read, with the same
lines and line numbers; each character that code page 932 cannot hold is
searched as one 〓 (U+3013) and a message tells how many there were and the
first line holding one. Bytes that are not valid in the encoding given (or
in UTF-8 read from the standard input) are an error naming the FILE and the
byte; the lines before them are searched.

Aozora Bunko (--aozora): 外套《がいとう》を reads 外套を (がいとうを with
--aozora=reading); ｜ marks where a ruby's base starts, which is otherwise
the run of kanji before 《 (々〆ヶ〇※ included); annotations ［＃...］ are
dropped, ※［＃...］ reads ※; いろ／＼ reads いろいろ and さま／″＼ さまざま.
Broken notation reads as stored. The header (the title and the block between
the two lines of hyphens) and the footer (from the line beginning 底本：) are
not searched, not shown as context and not measured by --stats. Line numbers
are the file's; -o and --color show the match as read.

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
With several FILEs, or a directory with -r, a last row per PATTERN with the
file (corpus): the FILEs read taken as one corpus, each FILE a part of its
own size (FILEs without lines are no parts; parts = the others): DP and
DPnorm over s_i = N_i / N, Juilland's D over the FILEs' relative
frequencies v_i / N_i (Gries 2008), ARF over the FILEs laid end to end in
their order. Tamsel's corpus view shows the same numbers for the same
files.

Exit status: 0 if a line was selected, 1 if none was, 2 if an error occurred
(with -q, 0 if a line was selected even after an error). A missing or
unreadable FILE, or one with a line too long for the memory, is reported and
the other FILEs are still searched; a write error (a full disk, a closed
pipe when SIGPIPE is ignored) ends the run at once.

A long option may be shortened to any prefix that names only it (--coun).
)HELP";
  return text.c_str();
}

}  // namespace tamsel::cli
