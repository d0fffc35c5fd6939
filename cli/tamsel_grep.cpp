// tamsel-grep: the file grep from a terminal, with grep's options. The
// patterns arrive in UTF-8 and are converted to code page 932 (or taken as
// they are with --raw) and checked here; the operands become the list of
// files (cli/file_list.h), which cli/file_search.h searches, on several
// threads when there are several files (files in UTF-8 or UTF-16 converted as
// they are read, grep/text_source.h), printing in grep's formats
// (cli/line_printer.h); with --stats, how the lines spread over each file
// instead (cli/stats.h). Exit status 0 when a line was selected, 1 when none
// was, 2 after any error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/file_list.h"
#include "cli/file_search.h"
#include "cli/line_printer.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/stats.h"
#include "cli/stdin_file.h"
#include "cli/words.h"
#include "cli/word_chars.h"
#include "grep/grep.h"
#include "platform/cp932.h"
#include "platform/string_list.h"
#include "regex/front/parser.h"
#include "regex/front/preprocessor.h"
#include "regex/front/synonym_file.h"

namespace tamsel::cli {

namespace {

// A library message (code page 932) for the terminal.
std::string ToTerminal(const std::string& cp932) {
  return Cp932ToUtf8(cp932, true);
}

// Columns that one character (code page 932 bytes) takes on a UTF-8
// terminal: wcwidth of what it converts to, or its byte count (which is the
// usual width of code page 932 text) when no UTF-8 locale is available.
size_t DisplayWidth(std::string_view cp932, bool haveUtf8Locale) {
  if (!haveUtf8Locale) return cp932.size();
  const std::string u = Cp932ToUtf8(cp932, true);
  std::mbstate_t state{};
  size_t width = 0;
  const char* p = u.data();
  const char* end = p + u.size();
  while (p < end) {
    wchar_t wc;
    size_t n = std::mbrtowc(&wc, p, static_cast<size_t>(end - p), &state);
    if (n == 0 || n > static_cast<size_t>(end - p)) return cp932.size();
    int w = ::wcwidth(wc);
    if (w > 0) width += static_cast<size_t>(w);
    p += n;
  }
  return width;
}

// What is shown of a pattern around one of its characters: at most about a
// line of the terminal, cut at character boundaries, "..." marking a cut.
struct TExcerpt {
  std::string Text;   // code page 932
  std::string Caret;  // the blanks (and tabs) before the caret
};

TExcerpt Excerpt(const std::string& cp932, int32_t charPosition, bool haveUtf8Locale) {
  constexpr size_t kBefore = 36, kAfter = 36;  // display columns on each side
  const size_t target = charPosition > 0 ? static_cast<size_t>(charPosition - 1) : 0;
  struct TChar {
    size_t At, Len, Width;
  };
  std::vector<TChar> chars;  // only those near the target are measured
  size_t caretChar = 0;
  for (size_t i = 0; i < cp932.size();) {
    const unsigned char b = static_cast<unsigned char>(cp932[i]);
    const size_t len = IsDBCSLeadByte(b) && i + 1 < cp932.size() ? 2 : 1;
    if (i + len <= target) caretChar = chars.size() + 1;
    chars.push_back({i, len, 0});
    i += len;
  }
  // Walk out from the caret's character while the columns last.
  auto width = [&](TChar& c) {
    if (c.Width == 0) {
      c.Width = cp932[c.At] == '\t'
                    ? 8
                    : DisplayWidth(std::string_view(cp932).substr(c.At, c.Len), haveUtf8Locale);
    }
    return c.Width;
  };
  size_t first = caretChar, used = 0;
  while (first > 0 && used + width(chars[first - 1]) <= kBefore) used += width(chars[--first]);
  size_t last = caretChar;
  used = 0;
  while (last < chars.size() && used + width(chars[last]) <= kAfter) used += width(chars[last++]);

  TExcerpt e;
  if (first > 0) {
    e.Text = "...";
    e.Caret = "   ";
  }
  for (size_t k = first; k < last; ++k) {
    e.Text.append(cp932, chars[k].At, chars[k].Len);
    if (k < caretChar) {
      if (cp932[chars[k].At] == '\t') {
        e.Caret += '\t';
      } else {
        e.Caret.append(width(chars[k]), ' ');
      }
    }
  }
  if (last < chars.size()) e.Text += "...";
  return e;
}

// A pattern error: the message, where the pattern came from, and the pattern
// around the character at fault with a caret under it.
void PrintPatternError(TOutBuffer& out, const std::string& origin, const ERegExpParser& e,
                       const std::string& shown, const char* note, bool haveUtf8Locale) {
  std::string text = (origin.empty() ? "" : origin + ": ") + ToTerminal(e.Message());
  if (e.CharPosition > 0) {
    if (note != nullptr) text += std::string("\n  ") + note;
    const TExcerpt ex = Excerpt(shown, e.CharPosition, haveUtf8Locale);
    text += "\n  " + ToTerminal(ex.Text) + "\n  " + ex.Caret + "^";
  }
  PrintError(out, text);
}

// A name for messages: "-" is the standard input.
std::string DisplayName(const std::string& name) {
  return name == "-" ? "(standard input)" : name;
}

// The lines of a file given by name ("-": the standard input), without
// their line ends (LF, CR LF). Raises EInOutError naming the file.
std::vector<std::string> ReadLines(const std::string& name) {
  const std::string path = name == "-" ? "/dev/stdin" : name;
  if (name == "-" && StandardInputClosed()) {
    throw EInOutError(DisplayName(name) + ": " + std::strerror(EBADF));
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw EInOutError(DisplayName(name) + ": " + std::strerror(EISDIR));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EInOutError(DisplayName(name) + ": " + std::strerror(errno));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte-order mark, as editors on Windows save one, is no text.
    if (lines.empty() && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    lines.push_back(std::move(line));
  }
  if (in.bad()) throw EInOutError(DisplayName(name) + ": " + std::strerror(errno));
  return lines;
}

// An error in a line of a file of ours (patterns, synonyms): FILE:LINE: text.
class ELineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text read from the command line or a file of ours, in code page 932: a
// pattern (typed: look-alikes stay literals) or plain text.
std::string ToLibrary(const std::string& text, bool raw, bool pattern) {
  if (raw) return text;
  return pattern ? TypedPatternToCp932(text) : Utf8ToCp932(text);
}

// A string as a pattern that finds it (-F): a backslash before every
// operator. Cp932 says whether a lead byte takes the byte after it (UTF-8
// holds no ASCII byte inside a character, code page 932 may hold one as the
// trail byte of a double-byte character).
std::string QuoteOperators(const std::string& text, bool cp932) {
  std::string quoted;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (cp932 && IsDBCSLeadByte(b) && i + 1 < text.size()) {
      quoted.append(text, i, 2);
      ++i;
      continue;
    }
    if (std::strchr("^(|)+*?.[]$\\", b) != nullptr && b != 0) quoted += '\\';
    quoted += static_cast<char>(b);
  }
  return quoted;
}

// Synonym groups, one per line (see the help text for the format).
REDictionary_t LoadSynonyms(const std::string& name, bool raw) {
  try {
    return ParseSynonymLines(ReadLines(name), raw);
  } catch (const ESynonymLine& e) {
    throw ELineError(DisplayName(name) + ":" + std::to_string(e.Line) + ": " + ToTerminal(e.Message()));
  }
}

// One pattern to search for and where it came from ("" for the command
// line, "FILE:LINE" for a line of a -f file).
struct TPattern {
  std::string Text;  // code page 932
  std::string Origin;
  std::string Given;  // as the user gave it (UTF-8, or bytes with --raw)
  std::string Bare;   // Text without the word boundaries of -w
};

// The patterns of the command line and of the -f files. A pattern that
// cannot be converted raises ELineError naming it.
std::vector<TPattern> GatherPatterns(const TCliOptions& opt) {
  std::vector<TPattern> patterns;
  auto add = [&](const std::string& given, const std::string& origin) {
    try {
      const std::string text = opt.FixedStrings ? QuoteOperators(given, opt.Raw) : given;
      std::string converted = ToLibrary(text, opt.Raw, true);
      if (opt.LineRegexp) converted = "^(" + converted + ")$";
      std::string bare = converted;
      if (opt.WordRegexp && !opt.LineRegexp) converted = AsWord(converted);
      patterns.push_back({std::move(converted), origin, given, std::move(bare)});
    } catch (const EConvertError& e) {
      throw ELineError((origin.empty() ? "パターン" : origin) + ": " + ToTerminal(e.Message()));
    }
  };
  for (const std::string& p : opt.Patterns) add(p, "");
  for (const std::string& name : opt.PatternFiles) {
    const std::vector<std::string> lines = ReadLines(name);
    for (size_t n = 0; n < lines.size(); ++n) {
      // An empty pattern reports nothing, here as on the command line.
      if (!lines[n].empty()) add(lines[n], DisplayName(name) + ":" + std::to_string(n + 1));
    }
  }
  return patterns;
}

// --stats over the files (a directory with -r giving its files); messages
// met while the files were gathered come first. Several files (or a
// directory) are also measured as one corpus.
int Stats(TOutBuffer& out, const std::vector<TPattern>& patterns, const TCliOptions& opt,
          TGrep& grep, const std::function<void(TGrep&)>& setUp, const TFileList& files,
          const TLemmaSearch* lemma) {
  bool gatherError = false;
  std::vector<std::string> names;
  for (const TFileItem& item : files.Items) {
    if (!item.Message.empty()) {
      PrintError(out, item.Message);
      gatherError = gatherError || item.IsError;
    } else {
      names.push_back(item.Path == "-" ? "-" : item.Shown);
    }
  }
  // One row per pattern, named as the user gave it, each measured by a grep
  // of its own set up as the search's (one pattern: the search's own).
  std::vector<std::unique_ptr<TGrep>> own;
  std::vector<TStatsPattern> rows;
  for (const TPattern& p : patterns) {
    TGrep* g = &grep;
    if (patterns.size() > 1) {
      own.push_back(std::make_unique<TGrep>(nullptr));
      g = own.back().get();
      setUp(*g);
      try {
        g->SetRegExp(p.Text);
      } catch (const ERegExpParser& e) {
        PrintError(out, (p.Origin.empty() ? "" : p.Origin + ": ") + ToTerminal(e.Message()));
        return 2;
      }
    }
    rows.push_back({p.Given, opt.Raw, g, {}});
  }
  if (lemma) {
    // The word's row: the lines its stem finds, kept when they hold it.
    std::shared_ptr<TLineSelector> selector = lemma->MakeSelector();
    rows[0].Keep = [selector](const std::string& line) {
      std::vector<std::pair<size_t, size_t>> spans;
      return selector->Select(line, spans, false);
    };
  }
  const int status = RunStats(rows, names, opt.Parts.value_or(kDefaultDispersionParts), opt.Json,
                              {[&](std::string_view s) { out.Append(s); },
                               [&](const std::string& m) { PrintError(out, m); }},
                              files.Several);
  out.Flush();
  return gatherError ? 2 : status;
}

int Search(TOutBuffer& out, const TCliOptions& opt, bool haveUtf8Locale) {
  // Searches by words: the dictionary, and for --lemma the pattern that
  // finds the candidate lines.
  std::shared_ptr<const TMorphModel> model;
  std::optional<TLemmaSearch> lemma;
  if (!opt.Lemma.empty() || opt.Collocates || opt.WordList) {
    try {
      model = LoadDictionary(opt);
      if (!opt.Lemma.empty()) lemma = PrepareLemmaSearch(model, ToLibrary(opt.Lemma, opt.Raw, false), opt);
    } catch (const EConvertError& e) {
      PrintError(out, "--lemma: " + ToTerminal(e.Message()));
      return 2;
    } catch (const Exception& e) {
      PrintError(out, ToTerminal(e.Message()));
      return 2;
    }
    if (lemma && !lemma->Query.Note.empty()) PrintError(out, "注: " + ToTerminal(lemma->Query.Note));
  }
  const TWordsRun wordsRun{&out, &opt, model, [&](const std::string& m) { PrintError(out, m); },
                           [&](const std::string& m) { PrintError(out, m); }};
  if (opt.WordList) return RunWordList(wordsRun, ExpandOperands(opt).Items);

  std::vector<TPattern> patterns;
  // Declared before the grep, which refers to it until it is destroyed.
  REDictionary_t synonyms;
  TGrep grep(nullptr);
  // The dictionaries and reading of every grep of the run.
  auto setUp = [&](TGrep& g) {
    if (!opt.SynonymsFile.empty()) {
      g.GetListOfSynonymDic().push_back(&synonyms);
      g.SetUseSynonymDic(true);
    }
    if (opt.Fuzzy) g.SetUseFuzzyCharDic(true);
    if (opt.IgnoreCase) g.SetIgnoreCase(true);
    if (!opt.Raw) g.SetUseEquivalentCodes(true);
    g.ReadOptions.Encoding = opt.Encoding;
    g.ReadOptions.Notation = opt.Notation;
  };
  try {
    patterns = lemma ? std::vector<TPattern>{{lemma->Pattern, "", opt.Lemma, lemma->Pattern}}
                     : GatherPatterns(opt);
    if (!opt.SynonymsFile.empty()) synonyms = LoadSynonyms(opt.SynonymsFile, opt.Raw);
  } catch (const ELineError& e) {
    PrintError(out, e.what());
    return 2;
  } catch (const EInOutError& e) {
    PrintError(out, e.Message());  // a name and the system's words
    return 2;
  } catch (const std::bad_alloc&) {
    const std::string& name = opt.SynonymsFile.empty() ? opt.PatternFiles.back() : opt.SynonymsFile;
    PrintError(out, DisplayName(name) + ": not enough memory to read it");
    return 2;
  }

  // Each pattern on its own first, so that an error points into it as it was
  // written, before any dictionary expanded it.
  for (const TPattern& p : patterns) {
    try {
      TREParser parser(p.Text);
      parser.Run();
    } catch (const ERegExpParser& e) {
      PrintPatternError(out, p.Origin, e, p.Text, nullptr, haveUtf8Locale);
      return 2;
    }
  }
  // Several patterns: a line matches when any of them does. "^" and "$" mean
  // the line's start and end inside a group as well.
  std::string combined, bare;
  std::vector<size_t> starts;  // where each pattern's text begins in combined
  if (patterns.size() == 1) {
    combined = patterns[0].Text;
    bare = patterns[0].Bare;
    starts.push_back(0);
  } else {
    for (const TPattern& p : patterns) {
      combined += combined.empty() ? "(" : "|(";
      starts.push_back(combined.size());
      combined += p.Text + ")";
      bare += (bare.empty() ? "(" : "|(") + p.Bare + ")";
    }
  }

  std::string shown = combined;
  try {
    setUp(grep);
    // What the parser is given: an error position points into it.
    shown = grep.ExpandedRegExp(combined);
    grep.SetRegExp(combined);
  } catch (const ERegExpParser& e) {
    // Only expansion or size can fail here: the patterns alone were sound.
    if (shown == combined) {
      // Placed in the pattern (of several, the one it falls in) as given.
      const TPattern* at = &patterns[0];
      int32_t position = e.CharPosition;
      for (size_t k = patterns.size(); k-- > 0;) {
        if (e.CharPosition > static_cast<int32_t>(starts[k])) {
          at = &patterns[k];
          position = std::min(e.CharPosition - static_cast<int32_t>(starts[k]),
                              static_cast<int32_t>(at->Text.size()) + 1);
          break;
        }
      }
      PrintPatternError(out, at->Origin, ERegExpParser(e.Message(), position), at->Text, nullptr,
                        haveUtf8Locale);
    } else {
      PrintPatternError(out, patterns.size() == 1 ? patterns[0].Origin : "", e, shown,
                        "（辞書で展開したあとのパターン）", haveUtf8Locale);
    }
    return 2;
  } catch (const Exception& e) {
    PrintError(out, ToTerminal(e.Message()));
    return 2;
  } catch (const std::bad_alloc&) {
    PrintError(out, "not enough memory to compile the pattern");
    return 2;
  }

  const TFileList files = ExpandOperands(opt);
  if (opt.Stats) return Stats(out, patterns, opt, grep, setUp, files, lemma ? &*lemma : nullptr);
  if (opt.Collocates) {
    std::unique_ptr<TLineSelector> selector = lemma ? lemma->MakeSelector() : nullptr;
    TMatchCORE matcher(nullptr);
    try {
      matcher.GetListOfFuzzyCharDic().push_back(&RE_FuzzyCharDic());
      matcher.SetLineSeparator(mcls_LF);
      if (!opt.SynonymsFile.empty()) {
        matcher.GetListOfSynonymDic().push_back(&synonyms);
        matcher.SetUseSynonymDic(true);
      }
      if (opt.Fuzzy) matcher.SetUseFuzzyCharDic(true);
      if (opt.IgnoreCase) matcher.SetIgnoreCase(true);
      if (!opt.Raw) matcher.SetUseEquivalentCodes(true);
      matcher.SetRegExp(bare);
    } catch (const Exception& e) {
      PrintError(out, ToTerminal(e.Message()));
      return 2;
    }
    return RunCollocates(wordsRun, grep, &matcher, selector.get(), files.Items);
  }

  const char* colorEnv = std::getenv("GREP_COLORS");
  const TColors colors = TColors::FromGrepColors(colorEnv);
  const bool color = opt.Color == TColorWhen::Always ||
                     (opt.Color == TColorWhen::Auto && ::isatty(STDOUT_FILENO) == 1 &&
                      std::getenv("TERM") != nullptr && std::strcmp(std::getenv("TERM"), "dumb") != 0);
  TLinePrinter printer(opt.Raw, opt.LineNumbers, files.WithFileNames, color ? &colors : nullptr);
  printer.NullAfterName = opt.NullAfterName;
  TSearchSetup setup;
  setup.Options = &opt;
  setup.Pattern = combined;
  if (bare != combined) setup.MatchPattern = bare;
  setup.Synonyms = opt.SynonymsFile.empty() ? nullptr : &synonyms;
  setup.Printer = &printer;
  setup.Highlight = color;
  setup.LineByLine = grep.SearchesLineByLine();
  if (lemma) setup.MakeSelector = lemma->MakeSelector;
  std::atomic<TGrep*> compiled{&grep};
  setup.Compiled = &compiled;
  // For tests: parts of this many bytes, so that small files are cut.
  if (const char* bytes = std::getenv("TAMSEL_GREP_PART_BYTES")) {
    setup.PartBytes = std::strtoull(bytes, nullptr, 10);
  }
  // For tests and for a user who wonders: which files were cut, and where.
  setup.ShowParts = std::getenv("TAMSEL_GREP_SHOW_PARTS") != nullptr;
  out.Flush();
  const int status = SearchFiles(setup, files.Items);
  if (lemma) KeepLemmaLines(*lemma, opt, status, [&](const std::string& m) { PrintError(out, m); });
  return status;
}

int Run(int argc, char** argv) {
  TOutBuffer out(STDOUT_FILENO);
  try {
    TCliOptions opt;
    try {
      opt = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
      PrintError(out, std::string(e.what()) + "\n" + UsageLine() + "\nTry '" + kProgram +
                          " --help' for more information.");
      return 2;
    }
    if (opt.Help || opt.Version) {
      out.Append(opt.Help ? HelpText() : VersionText());
      out.Flush();
      return 0;
    }
    const bool haveUtf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    return Search(out, opt, haveUtf8Locale);
  } catch (const EWriteError& e) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgram, e.what());
    return 2;
  } catch (const std::runtime_error& e) {
    PrintError(out, e.what());  // a search worker that could not start
    return 2;
  }
}

}  // namespace

}  // namespace tamsel::cli

int main(int argc, char** argv) {
  tamsel::cli::GuardStandardInput();
  try {
    return tamsel::cli::Run(argc, argv);
  } catch (const tamsel::Exception& e) {
    std::fprintf(stderr, "tamsel-grep: %s\n", tamsel::Cp932ToUtf8(e.Message(), true).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamsel-grep: %s\n", e.what());
  }
  return 2;
}
