#include "cli/file_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "cli/file_parts.h"
#include "cli/line_offsets.h"
#include "cli/output.h"
#include "cli/stdin_file.h"
#include "cli/word_chars.h"
#include "grep/file_cut.h"
#include "grep/grep.h"
#include "grep/open_file.h"
#include "platform/cp932.h"
#include "platform/events.h"
#include "regex/front/preprocessor.h"

namespace tamsel::cli {

namespace {

// The system's words for a failed read of an item, which the reader gave as
// "PATH: words" with /dev/stdin as the path of the standard input.
std::string ReadErrorText(const TFileItem& Item, const std::string& Path,
                          const std::string& Message) {
  // A closed standard input has no /dev/stdin to open: the system's words
  // for what is wrong, not for the missing name.
  if (Item.Path == "-" && StandardInputClosed()) {
    return Item.Shown + ": " + std::strerror(EBADF);
  }
  if (Message.compare(0, Path.size() + 2, Path + ": ") == 0) {
    return Item.Shown + Message.substr(Path.size());
  }
  return Message;
}

// What the user should know of how a searched file was read: a fall back
// to code page 932, characters read as 〓. Info.Replaced is left 0 by a
// search that stopped at its limit (-m, -l, -q): it read only part of the
// file, and a count of part of it would be taken for the file's.
void EncodingNotes(const std::string& Shown, const TTextSourceInfo& Info, TFileOutput& Out) {
  if (Info.FellBack) {
    Out.Message(Shown + ": not UTF-8 from byte " + std::to_string(Info.NotUtf8At + 1) + " (line " +
                std::to_string(Info.NotUtf8Line) + ") on; read as code page 932 from there");
  }
  if (Info.Replaced > 0) {
    const bool one = Info.Replaced == 1;
    Out.Message(Shown + ": " + std::to_string(Info.Replaced) +
                (one ? " character" : " characters") +
                " of this file cannot be shown in code page 932 (the first on line " +
                std::to_string(Info.FirstReplacedLine) + "); " + (one ? "it reads" : "they read") +
                " as 〓");
  }
}

// What -c, -l and -L print for a file with Count selected lines.
void PrintFileResult(const TLinePrinter& Printer, TOutputMode Mode, const std::string& Shown,
                     int64_t Count, TFileOutput& Out) {
  switch (Mode) {
    case TOutputMode::Count:
      Printer.Count(Out, Shown, Count);
      break;
    case TOutputMode::FilesWith:
      if (Count > 0) Printer.FileName(Out, Shown);
      break;
    case TOutputMode::FilesWithout:
      if (Count == 0) Printer.FileName(Out, Shown);
      break;
    default:
      break;
  }
}

// A step of the run: a whole item, or a part of one.
struct TWork {
  const TFileItem* Item = nullptr;
  TFileParts* Parts = nullptr;  // null: the whole item
  TByteRange Range;
  bool CountLines = false;  // later parts need this part's line ends
  // The file, opened once for all its parts (or when it was cut); null:
  // opened by its search.
  std::shared_ptr<const TOpenFile> File;
  // Its size is not known yet (the walk did not ask): one large enough to
  // be worth cutting ends the run before it (ECutAfterAll), to be run
  // again from there with the sizes asked.
  bool SizeUnknown = false;
};

// A file found larger than kCutAbove when opened, its size not known when
// the run was planned.
struct ECutAfterAll {};

// What a run of the works learnt of the files it opened: their sizes (by
// the item's index; -1 for none), written by the thread that opened each.
struct TRunLearnt {
  std::vector<int64_t> Sizes;
  std::atomic<size_t> RestartAt{SIZE_MAX};
};

// One worker's search: its own grep and matcher, compiled from the setup.
class TFileSearcher {
 public:
  explicit TFileSearcher(const TSearchSetup& Setup)
      : TFileSearcher(Setup, Setup.Compiled != nullptr ? Setup.Compiled->exchange(nullptr) : nullptr) {}

  TFileSearcher(const TSearchSetup& Setup, TGrep* Compiled)
      : FSetup(Setup),
        FOpt(*Setup.Options),
        FPrinter(*Setup.Printer),
        FOwnGrep(Compiled != nullptr ? nullptr : std::make_unique<TGrep>(nullptr)),
        FGrep(Compiled != nullptr ? *Compiled : *FOwnGrep) {
    if (Compiled == nullptr) {
      Configure(FGrep);
      FGrep.SetRegExp(Setup.Pattern);
    }
    FGrep.ReadOptions.Encoding = FOpt.Encoding;
    // Lines are printed as the file holds them (UTF-16 converted to UTF-8),
    // or as read in the notation.
    FGrep.ReadOptions.Notation = FOpt.Notation;
    // Read in the notation, the lines kept are those whose ※ shows another
    // character.
    FGrep.ReadOptions.KeepOriginal = FOpt.Mode == TOutputMode::Lines;
    if (FOpt.OnlyMatching || Setup.Highlight) {
      FMatcher = std::make_unique<TMatchCORE>(nullptr);
      FMatcher->GetListOfFuzzyCharDic().push_back(&RE_FuzzyCharDic());
      FMatcher->SetLineSeparator(mcls_LF);
      Configure(*FMatcher);
      FMatcher->SetRegExp(Setup.MatchPattern.empty() ? Setup.Pattern : Setup.MatchPattern);
    }
    if (Setup.MakeSelector) FSelector = Setup.MakeSelector();
  }

  TGrep& Grep() { return FGrep; }
  // Where to note the sizes of files opened whose size was not known.
  void LearnInto(TRunLearnt* Learnt, const TFileItem* FirstItem) {
    FLearnt = Learnt;
    FFirstItem = FirstItem;
  }

  bool UsesContext() const { return FOpt.After || FOpt.Before || FOpt.Context; }

  // The selected lines a file may show.
  int64_t Limit() const {
    if (FOpt.Mode != TOutputMode::Lines && FOpt.Mode != TOutputMode::Count) return 1;
    return FOpt.MaxCount.value_or(std::numeric_limits<int64_t>::max());
  }

  void Search(const TWork& Work, TFileOutput& Out) {
    const TFileItem& Item = *Work.Item;
    FWork = &Work;
    FReachedLimit = false;
    if (Work.Parts != nullptr) {
      FGrep.ReadOptions.Encoding = Work.Parts->Encoding;
      FGrep.ReadOptions.Start = Work.Range.Start;
      FGrep.ReadOptions.End = Work.Range.End;
      // A part of a file recognised as UTF-8 goes on as code page 932 where
      // it breaks, as the file read whole would.
      FGrep.ReadOptions.SwitchToCp932 = FOpt.Encoding == tenc_Auto;
    } else {
      FGrep.ReadOptions.Encoding = FOpt.Encoding;
      FGrep.ReadOptions.Start = 0;
      FGrep.ReadOptions.End = UINT64_MAX;
      FGrep.ReadOptions.SwitchToCp932 = false;
    }
    if (!Item.Message.empty()) {
      // -s silences the errors of files and directories, not the warnings.
      if (!(Item.IsError && FOpt.NoMessages)) Out.Message(Item.Message);
      Out.Error = Item.IsError;
      return;
    }
    // Numbers are wanted for printed lines; and by the parts of a file
    // whose later parts print numbered lines, or whose characters read as
    // 〓 are noted with the line of the first (counted across the parts;
    // for UTF-8, only where there is one, by LinesBefore).
    FGrep.NumberLines =
        FOpt.Mode == TOutputMode::Lines ||
        (Work.Parts != nullptr &&
         (Work.CountLines || (Work.Parts->Encoding != tenc_Cp932 && !Work.Parts->LinesBefore)));
    // -c, -l, -L and -q only count the lines, unless a selector reads them.
    FGrep.ReportText = FOpt.Mode == TOutputMode::Lines || FSelector != nullptr;
    if (FSelector != nullptr) FGrep.NumberLines = true;  // for its messages
    TStdinFile copy;  // used when a pipe is read twice
    std::string path = Item.Path == "-" ? "/dev/stdin" : Item.Path;
    FCount = 0;
    // Closed when the search ends, however it ends.
    struct TRelease {
      TTextReadOptions& Options;
      ~TRelease() { Options.File.reset(); }
    } release{FGrep.ReadOptions};
    try {
      if (Item.Path == "-" && StandardInputClosed()) {
        throw EInOutError(path + ": " + std::strerror(EBADF));
      }
      // Opened once: everything below reads this descriptor, so a FIFO's
      // writer is read and a file replaced meanwhile is searched whole. A
      // file a walk found as a regular file is opened without a status
      // call; its first bytes, as many as the reader takes at once, come
      // with the opening.
      std::shared_ptr<const TOpenFile> file = Work.File ? Work.File
                                              : Item.Unsized
                                                  ? TOpenFile::OpenFound(path, size_t{1} << 16)
                                                  : TOpenFile::Open(path);
      if (Work.SizeUnknown && file->Regular()) {
        if (file->Size() > kCutAbove) throw ECutAfterAll();
        if (FLearnt != nullptr) FLearnt->Sizes[ItemIndex()] = static_cast<int64_t>(file->Size());
      }
      // Context lines, -v and -b read the file again, which a pipe cannot be.
      if (FOpt.Mode == TOutputMode::Lines && (UsesContext() || FOpt.ByteOffset) &&
          !file->Regular()) {
        path = copy.CopyOf(file->Fd(), Item.Shown);
        file = TOpenFile::Open(path);
      } else if (FOpt.Invert && !file->Regular()) {
        path = copy.CopyOf(file->Fd(), Item.Shown);
        file = TOpenFile::Open(path);
      }
      FGrep.ReadOptions.File = file;
      if (FOpt.Invert) {
        SearchInverted(Item, path, *file, Out);
      } else if (FOpt.Mode == TOutputMode::Lines) {
        SearchLines(Item, path, *file, Out);
      } else {
        SearchForCount(Item, path, Out);
      }
      if (Work.Parts == nullptr) {
        TTextSourceInfo info = FGrep.SourceInfo;
        // A search that stopped at its limit read only part of the file (and
        // the reader some way past it): no note speaks for the whole, as
        // none does when the file is searched in parts.
        if (FReachedLimit) {
          info.Replaced = 0;
          info.FellBack = false;
        }
        EncodingNotes(Item.Shown, info, Out);
      } else {
        // The part's share of the file's note; the line is the part's own,
        // which needs the part's line count (the fast search has it).
        Out.Replaced = FGrep.SourceInfo.Replaced;
        Out.FirstReplacedLine = FGrep.SourceInfo.FirstReplacedLine;
        if (FGrep.SourceInfo.FellBack) {
          uint64_t first = Work.Parts->NotUtf8At.load();
          while (FGrep.SourceInfo.NotUtf8At < first &&
                 !Work.Parts->NotUtf8At.compare_exchange_weak(first,
                                                              FGrep.SourceInfo.NotUtf8At)) {
          }
        }
        if (!FGrep.Cancel && FGrep.LinesRead >= 0) Out.Lines = FGrep.LinesRead;
      }
    } catch (const EInvalidText& e) {
      Failed(Item, Item.Shown + ": " + Cp932ToUtf8(e.Detail(), true) +
                       "（別のエンコーディングのファイルなら --encoding で指定できます）",
             Out);
    } catch (const EFileShrank& e) {
      Failed(Item, Item.Shown + ": " + Cp932ToUtf8(e.Detail(), true), Out);
    } catch (const ELineTooLong& e) {
      Failed(Item, Item.Shown + ": " + Cp932ToUtf8(e.Detail(), true), Out);
    } catch (const EInOutError& e) {
      // -s silences the errors of files, not the exit status.
      Failed(Item, FOpt.NoMessages ? "" : ReadErrorText(Item, path, e.Message()), Out);
    } catch (const std::bad_alloc&) {
      // The reader holds a line (or what a match may span) whole.
      Failed(Item,
             Item.Shown +
                 ": not enough memory to search it (a line, or a match across lines, too long "
                 "to hold)",
             Out);
    }
  }

 private:
  // The search ended with an error, after Count lines were selected: the
  // message, then what -c, -l and -L print for those lines, as a search
  // that reached the end prints (for a part, the file's end prints it).
  void Failed(const TFileItem& Item, const std::string& Message, TFileOutput& Out) {
    Out.Error = true;
    if (!Message.empty()) Out.Message(Message);
    Out.Selected = FCount > 0;
    Out.Found = FCount;
    if (FWork->Parts == nullptr && FOpt.Mode != TOutputMode::Lines) {
      PrintFileResult(FPrinter, FOpt.Mode, Item.Shown, FCount, Out);
    }
  }

  // The line as the file holds it, when it was converted; read in the
  // notation, the characters its ※s show.
  TOriginalLine OriginalOf(const RE_LineInfo_t& Info) {
    if (FOpt.Notation != rdm_Stored) {
      if (!Info.Original || Info.Original->empty()) return {};
      FGaiji = AozoraGaijiShown(*Info.Original, FOpt.Notation);
      return {nullptr, tenc_Cp932, &FGaiji};
    }
    // Lines of the older Japanese encodings are printed from code page 932:
    // the printer converts only UTF-8 and UTF-16.
    const TTextEncoding_t e = FGrep.SourceInfo.Encoding;
    if (!Info.Original || e == tenc_EucJp || e == tenc_Iso2022Jp) return {};
    return {&*Info.Original, FGrep.SourceInfo.Encoding};
  }

  void Configure(TRegularExpression& R) {
    if (FSetup.Synonyms != nullptr) {
      R.GetListOfSynonymDic().push_back(FSetup.Synonyms);
      R.SetUseSynonymDic(true);
    }
    if (FOpt.Fuzzy) R.SetUseFuzzyCharDic(true);
    if (FOpt.IgnoreCase) R.SetIgnoreCase(true);
    if (!FOpt.Raw) R.SetUseEquivalentCodes(true);
  }

  // Runs the grep with Handler for each reported line until the end of the
  // file or the limit of lines; returns the number of lines taken. A search
  // cancelled from outside (its output is not needed) ends the same way.
  template <typename THandler>
  int64_t RunGrep(const std::string& Path, THandler&& Handler) {
    const int64_t limit = Limit();
    // Kept in FCount, so that a search that fails still tells what it found.
    int64_t& count = FCount;
    count = 0;
    // The handler holds one pointer, so that the search's copy of it for
    // every reported line allocates nothing.
    struct TContext {
      TFileSearcher& Self;
      THandler& Handler;
      int64_t& Count;
      const int64_t Limit;
    } context{*this, Handler, count, limit};
    FGrep.OnMatch = [c = &context](TGrep& g, RE_LineInfo_t& info) {
      if (c->Count >= c->Limit) {
        g.Cancel = true;
        return;
      }
      TFileSearcher& self = c->Self;
      if (self.FSelector != nullptr &&
          !self.Select(info, self.FOpt.Mode == TOutputMode::Lines &&
                                 (self.FOpt.OnlyMatching || self.FSetup.Highlight))) {
        return;
      }
      ++c->Count;
      c->Handler(info);
      if (c->Count >= c->Limit) g.Cancel = true;
    };
    try {
      if (limit > 0 && (FSelector == nullptr || FSelector->FileMayHold(Path))) {
        FGrep.Grep(Path);
      } else {
        // Not read: nothing is known of its lines or encoding.
        FGrep.LinesRead = -1;
        FGrep.SourceInfo = {};
      }
    } catch (const EGrepCancel&) {
    }
    FReachedLimit = count >= limit;
    return count;
  }

  // A candidate line before the selector; its spans are kept for printing.
  bool Select(const RE_LineInfo_t& Info, bool NeedSpans) {
    FSpansReady = false;
    try {
      if (!FSelector->Select(Info.Line, FSpans, NeedSpans)) return false;
    } catch (const Exception& e) {
      throw EInOutError(FWork->Item->Shown + ":" + std::to_string(Info.LineNo) + ": " +
                        Cp932ToUtf8(e.Message(), true));
    }
    FSpansReady = true;
    return true;
  }

  // The parts of a selected line to print alone or mark.
  std::vector<std::pair<size_t, size_t>> Matches(const RE_LineInfo_t& Info) {
    if (FSelector == nullptr) return Matches(Info.Line);
    if (!FSpansReady && !Select(Info, true)) FSpans.clear();
    FSpansReady = false;
    return FSpans;
  }

  void SearchForCount(const TFileItem& Item, const std::string& Path, TFileOutput& Out) {
    const int64_t count = RunGrep(Path, [](RE_LineInfo_t&) {});
    Out.Selected = count > 0;
    Out.Found = count;
    // A part's count is added to the others' when the file's output ends.
    if (FWork->Parts == nullptr) PrintFileResult(FPrinter, FOpt.Mode, Item.Shown, count, Out);
  }

  void PrintSelected(const TFileItem& Item, const RE_LineInfo_t& Info, TFileOutput& Out) {
    const std::string& text = Info.Line;
    const TOriginalLine original = OriginalOf(Info);
    const TLinePrinter::TOffsetOf offsetOf = OffsetOf(Info);
    const TLinePrinter::TOffsetOf* offsets = offsetOf ? &offsetOf : nullptr;
    if (FOpt.Invert) {
      // A line no pattern matches has no match to show or mark.
      if (!FOpt.OnlyMatching) {
        FPrinter.Line(Out, Item.Shown, Info.LineNo, text, ':', nullptr, original, offsets);
      }
    } else if (FOpt.OnlyMatching) {
      FPrinter.OnlyMatching(Out, Item.Shown, Info.LineNo, text, Matches(Info), original, offsets);
    } else if (FSetup.Highlight) {
      const auto matches = Matches(Info);
      FPrinter.Line(Out, Item.Shown, Info.LineNo, text, ':', &matches, original, offsets);
    } else {
      FPrinter.Line(Out, Item.Shown, Info.LineNo, text, ':', nullptr, original, offsets);
    }
    Out.EndSelectedLine();
  }

  // -b: the file offset of a byte index of the line; empty without -b.
  TLinePrinter::TOffsetOf OffsetOf(const RE_LineInfo_t& Info) {
    if (FOffsets == nullptr) return {};
    const TTextEncoding_t encoding = FGrep.SourceInfo.Encoding;
    // The byte-order mark belongs to the first line's bytes, not its text.
    uint64_t start = FOffsets->Of(Info.LineNo);
    if (Info.LineNo == 1 && FGrep.SourceInfo.Bom) start += encoding == tenc_Utf8 ? 3 : 2;
    const std::string* original =
        Info.Original && FOpt.Notation == rdm_Stored ? &*Info.Original : nullptr;
    return [start, encoding, original, &text = Info.Line](size_t at) {
      return at == 0 ? start : start + TLineOffsets::BytesOf(text, at, original, encoding);
    };
  }

  // The matches of a selected line; with -w those that stand as words.
  std::vector<std::pair<size_t, size_t>> Matches(const std::string& Text) const {
    std::vector<std::pair<size_t, size_t>> matches = LineMatches(*FMatcher, Text);
    if (!FOpt.WordRegexp || FOpt.LineRegexp) return matches;
    // The character that ends before each byte index, walked from the start.
    std::vector<WChar> before(Text.size() + 1, 0);
    for (size_t i = 0; i < Text.size();) {
      const unsigned char b = static_cast<unsigned char>(Text[i]);
      const size_t len = IsDBCSLeadByte(b) && i + 1 < Text.size() ? 2 : 1;
      before[i + len] = len == 2 ? static_cast<WChar>(b << 8 | static_cast<unsigned char>(Text[i + 1])) : b;
      i += len;
    }
    std::vector<std::pair<size_t, size_t>> words;
    for (const auto& [from, to] : matches) {
      int32_t at = static_cast<int32_t>(to) + 1;
      const WChar next = to < Text.size() ? GetWChar(Text, at) : 0;
      if (!IsWordWChar(before[from]) && !IsWordWChar(next)) words.emplace_back(from, to);
    }
    return words;
  }

  void SearchLines(const TFileItem& Item, const std::string& Path, const TOpenFile& File,
                   TFileOutput& Out) {
    const bool context = UsesContext();
    // Binary files: the lines are not printed, only that the file matches,
    // as grep does: their "lines" are bytes that would garble a terminal.
    const bool binary = !FOpt.Text && FWork->Parts == nullptr && LooksBinary(File, FOpt.Encoding);
    if (binary) {
      if (RunGrep(Path, [](RE_LineInfo_t&) {}) > 0) {
        Out.Selected = true;
        Out.Message(Item.Shown + ": binary file matches");
      }
      return;
    }
    if (!context && !FOpt.ByteOffset) {
      const int64_t count =
          RunGrep(Path, [&](RE_LineInfo_t& info) { PrintSelected(Item, info, Out); });
      Out.Selected = count > 0;
      Out.Found = count;
      // Not needed once the search stopped early: the file's output ends in
      // this part.
      // The fast search counts them as it reads; otherwise they are counted.
      if (FWork->CountLines && !FGrep.Cancel) {
        Out.Lines = FGrep.LinesRead >= 0 ? FGrep.LinesRead : CountLineEnds(File, FWork->Range);
      }
      return;
    }
    // The lines found before a read error are printed before it.
    std::vector<int64_t> hits;
    std::exception_ptr failure;
    try {
      RunGrep(Path, [&](RE_LineInfo_t& info) { hits.push_back(info.LineNo); });
    } catch (const Exception&) {
      failure = std::current_exception();
    }
    Out.Selected = !hits.empty();
    if (!hits.empty()) PrintWithContext(Item, Path, hits, Out);
    if (failure) std::rethrow_exception(failure);
  }

  // The file read again as the search read it: in the encoding it found, a
  // file it recognised as UTF-8 going on as code page 932 where it breaks.
  TTextReadOptions RereadOptions() const {
    TTextReadOptions options = FGrep.ReadOptions;
    options.Encoding = FGrep.SourceInfo.Encoding;
    if (FGrep.SourceInfo.Detected && options.Encoding == tenc_Utf8) options.SwitchToCp932 = true;
    return options;
  }

  // -v: the lines no pattern matches. The matching ones are found first, all
  // of them (-m counts the lines selected), then the file is read again for
  // the others, and once more to print them with their context.
  void SearchInverted(const TFileItem& Item, const std::string& Path, const TOpenFile& File,
                      TFileOutput& Out) {
    std::vector<int64_t> hits;
    FGrep.NumberLines = true;
    FGrep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) { hits.push_back(info.LineNo); };
    // A read error ends the search; the lines read before it are selected
    // and printed, then the error is reported.
    std::exception_ptr failure;
    try {
      FGrep.Grep(Path);
    } catch (const EGrepCancel&) {
      return;  // the output is not needed
    } catch (const Exception&) {
      failure = std::current_exception();
    }
    const int64_t limit = Limit();
    std::vector<int64_t> selected;
    try {
      TTxtFile reader(Path, &FGrep.Cancel, RereadOptions());
      size_t k = 0;
      while (static_cast<int64_t>(selected.size()) < limit) {
        reader.AdvanceBase();
        const int64_t n = reader.GetThisLine().LineNo;
        // Read in the notation, the header and footer are not the text.
        if (!reader.SourceInfo().Layout.InBody(n)) continue;
        while (k < hits.size() && hits[k] < n) ++k;
        if (k == hits.size() || hits[k] != n) selected.push_back(n);
      }
    } catch (const EEndOfFile&) {
    } catch (const EGrepCancel&) {
      return;
    } catch (const Exception&) {
      if (!failure) throw;  // otherwise the same error, where the search met it
    }
    FReachedLimit = static_cast<int64_t>(selected.size()) >= limit;
    FCount = static_cast<int64_t>(selected.size());
    Out.Selected = !selected.empty();
    Out.Found = FCount;
    if (FOpt.Mode != TOutputMode::Lines) {
      if (!failure) PrintFileResult(FPrinter, FOpt.Mode, Item.Shown, Out.Found, Out);
    } else if (!FOpt.Text && LooksBinary(File, FOpt.Encoding)) {
      if (Out.Selected) Out.Message(Item.Shown + ": binary file matches");
    } else if (Out.Selected) {
      PrintWithContext(Item, Path, selected, Out);
    }
    if (failure) std::rethrow_exception(failure);
  }

  // The selected lines with their context, read again from the file: groups
  // of lines within -B before and -A after a selected line, "--" between
  // groups that do not touch. Lines past the -m limit show as context.
  void PrintWithContext(const TFileItem& Item, const std::string& Path,
                        const std::vector<int64_t>& Hits, TFileOutput& Out) {
    const int64_t after = FOpt.After.value_or(FOpt.Context.value_or(0));
    const int64_t before = FOpt.Before.value_or(FOpt.Context.value_or(0));
    const bool context = FOpt.After || FOpt.Before || FOpt.Context;  // "--" between groups
    size_t k = 0;
    int64_t last = 0;        // the last line shown, 0 for none
    int64_t afterUntil = 0;  // context after the last selected line reaches here
    FGrep.Cancel = false;
    FSpansReady = false;  // the lines are read anew
    FOffsets.reset();
    try {
      const TTextReadOptions options = RereadOptions();
      TTxtFile reader(Path, &FGrep.Cancel, options);
      if (FOpt.ByteOffset) FOffsets = std::make_unique<TLineOffsets>(Path, options.Encoding);
      for (;;) {
        reader.AdvanceBase();
        const RE_LineInfo_t line = reader.GetThisLine();
        const int64_t n = line.LineNo;
        const bool selected = k < Hits.size() && Hits[k] == n;
        // Context stays within the body of a file read in the notation.
        const bool shown = selected || reader.SourceInfo().Layout.InBody(n);
        if (shown && (selected || n <= afterUntil || (k < Hits.size() && Hits[k] - n <= before))) {
          if (context && (last == 0 || n != last + 1)) Out.GroupStart();
          last = n;
          if (selected) {
            PrintSelected(Item, line, Out);
            ++k;
            afterUntil = n + after;
          } else if (!FOpt.OnlyMatching) {
            const TLinePrinter::TOffsetOf offsetOf = OffsetOf(line);
            FPrinter.Line(Out, Item.Shown, n, line.Line, '-', nullptr, OriginalOf(line),
                          offsetOf ? &offsetOf : nullptr);
          }
        }
        if (k == Hits.size() && n >= afterUntil) break;
      }
    } catch (const EEndOfFile&) {
    } catch (const EGrepCancel&) {
    }
  }

  size_t ItemIndex() const { return static_cast<size_t>(FWork->Item - FFirstItem); }

  const TSearchSetup& FSetup;
  const TCliOptions& FOpt;
  TRunLearnt* FLearnt = nullptr;
  const TFileItem* FFirstItem = nullptr;
  const TLinePrinter& FPrinter;
  const TWork* FWork = nullptr;  // the one being searched
  bool FReachedLimit = false;    // its search stopped at the limit of lines
  int64_t FCount = 0;            // the lines it selected
  std::unique_ptr<TGrep> FOwnGrep;  // null: it searches with the run's compiled grep
  TGrep& FGrep;
  std::unique_ptr<TMatchCORE> FMatcher;
  std::unique_ptr<TLineSelector> FSelector;
  std::vector<std::pair<size_t, size_t>> FSpans;  // of the line selected last
  bool FSpansReady = false;                       // and not yet printed
  std::unique_ptr<TLineOffsets> FOffsets;  // -b, while a file's lines are printed
  std::vector<TGaijiShown> FGaiji;         // of the line being printed
};

// The worker on this thread, for the events hook: a search whose output will
// not be written (a later file after -q found a line, a failed run) is
// cancelled at its next fill or reported line.
struct TWorkerSlot {
  TGrep* Grep = nullptr;
  const TOrderedWriter* Writer = nullptr;
  size_t Index = 0;
};
thread_local TWorkerSlot tlWorker;

void CancelAbandonedSearch() {
  if (tlWorker.Writer != nullptr && tlWorker.Writer->Unwanted(tlWorker.Index)) {
    tlWorker.Grep->Cancel = true;
  }
}

void Worker(const TSearchSetup& Setup, const std::vector<TWork>& Works, TOrderedWriter& Writer,
            size_t Window, TRunLearnt& Learnt, const TFileItem* FirstItem) {
  std::unique_ptr<TFileSearcher> searcher;
  try {
    searcher = std::make_unique<TFileSearcher>(Setup);
  } catch (const std::bad_alloc&) {
    Writer.Fail("not enough memory to compile the pattern", false);
    return;
  } catch (const Exception& e) {
    Writer.Fail(Cp932ToUtf8(e.Message(), true), false);
    return;
  }
  searcher->LearnInto(&Learnt, FirstItem);
  tlWorker.Grep = &searcher->Grep();
  tlWorker.Writer = &Writer;
  for (;;) {
    const size_t i = Writer.TakeNext(Window);
    if (i >= Writer.Count()) break;
    tlWorker.Index = i;
    TFileOutput out(Writer, i);
    const TFileItem& item = *Works[i].Item;
    try {
      searcher->Search(Works[i], out);
    } catch (const TOrderedWriter::EAbandoned&) {
      continue;
    } catch (const ECutAfterAll&) {
      // Not written: the run ends before it and goes on from it anew.
      const size_t from = static_cast<size_t>(&item - FirstItem);
      size_t at = Learnt.RestartAt.load();
      while (from < at && !Learnt.RestartAt.compare_exchange_weak(at, from)) {
      }
      Writer.StopBefore(i);
      continue;
    } catch (const EWriteError& e) {
      Writer.Fail(e.what(), true);
      break;
    } catch (const Exception& e) {
      Writer.Fail(item.Shown + ": " + Cp932ToUtf8(e.Message(), true), false);
      break;
    } catch (const std::exception& e) {
      Writer.Fail(item.Shown + ": " + e.what(), false);
      break;
    }
    if (Setup.Options->Mode == TOutputMode::Quiet && out.Selected) Writer.StopAfter(i);
    // This part alone found all the lines its file may show.
    if (Works[i].Parts != nullptr && out.Found >= searcher->Limit()) Writer.StopPartsAfter(i);
    // The footer of a work read in the notation begins in this part: the
    // parts after it are not the body.
    if (Works[i].Parts != nullptr && searcher->Grep().SourceInfo.Layout.FooterLine > 0) {
      out.EndsBody = true;
      Writer.StopPartsAfter(i);
    }
    Writer.Finish(std::move(out));
  }
  tlWorker = {};
}

size_t ThreadCount(const TCliOptions& Options) {
  return Options.Threads ? static_cast<size_t>(*Options.Threads)
                         : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

namespace {

// What a run of the items from one on came to.
struct TRunEnd {
  bool Selected = false;
  bool Error = false;
  bool AnyGroup = false;
  // The item from which the run is to go on anew (SIZE_MAX: none).
  size_t RestartAt = SIZE_MAX;
};

// Searches Items[From, end) on Threads threads, cutting those Worth it;
// with SizesLater, an item whose size is not known is searched whole unless
// it turns out large (TRunEnd::RestartAt).
TRunEnd RunItems(const TSearchSetup& Setup, const std::vector<TFileItem>& Items, size_t From,
                 size_t Threads, const std::vector<bool>& Worth, bool SizesLater, bool AnyGroup,
                 TRunLearnt& Learnt) {
  const TCliOptions& opt = *Setup.Options;
  // The steps of the run: each item whole, or a large file in parts.
  std::vector<TWork> works;
  std::deque<TFileParts> parts;  // stays where it is as it grows
  for (size_t i = From; i < Items.size(); ++i) {
    const TFileItem& item = Items[i];
    TFileCut split;
    if (Worth[i] && item.Message.empty() && item.Path != "-") {
      try {
        split = SplitForThreads(TOpenFile::Open(item.Path), opt, Threads, Setup.PartBytes);
      } catch (const EInOutError&) {
        // Left whole: its search reports why it cannot be read.
      }
    }
    if (split.Parts.empty()) {
      works.push_back({&item,
                       nullptr,
                       {},
                       false,
                       std::move(split.File),
                       SizesLater && item.Unsized && Learnt.Sizes[i] < 0});
      continue;
    }
    if (Setup.ShowParts) {
      std::string said = std::string(kProgram) + ": " + item.Shown + ": " +
                         std::to_string(split.Parts.size()) + " parts:";
      for (const TByteRange& r : split.Parts) {
        said += " " + std::to_string(r.Start) + "-" + std::to_string(r.End);
      }
      WriteAll(STDERR_FILENO, said + "\n");
    }
    TFileParts& p = parts.emplace_back();
    p.First = works.size();
    p.Count = split.Parts.size();
    if (opt.Mode != TOutputMode::Lines && opt.Mode != TOutputMode::Count) {
      p.Budget = 1;
    } else if (opt.MaxCount) {
      p.Budget = *opt.MaxCount;
      p.MarksSelected = opt.Mode == TOutputMode::Lines;
    }
    p.Encoding = split.Encoding;
    if (split.Encoding == tenc_Utf8 && opt.Mode != TOutputMode::Lines) {
      // Counting a UTF-8 file's line ends in every part would cost a tenth
      // of its search, for the rare note of a character read as 〓.
      p.LinesBefore = [file = split.File, ranges = split.Parts](size_t k) {
        return CountLineEnds(*file, {0, ranges[k].Start});
      };
    }
    p.Trailer = [&Setup, &item, &p, file = split.File](TFileOutput& Out, int64_t Selected,
                                                         bool Error) {
      PrintFileResult(*Setup.Printer, Setup.Options->Mode, item.Shown, Selected, Out);
      if (Error) return;  // as the search of the whole file, which ends at its error
      TTextSourceInfo notes;
      // Where the first part that broke as UTF-8 broke, on the file's line
      // (not when the output ended before the parts were all searched).
      if (const uint64_t at = p.NotUtf8At.load(); at != UINT64_MAX && p.Selected < p.Budget) {
        notes.FellBack = true;
        notes.NotUtf8At = at;
        try {
          notes.NotUtf8Line = CountLineEnds(*file, {0, at}) + 1;
        } catch (const EInOutError&) {
          notes.NotUtf8Line = 0;
        }
      }
      notes.Replaced = p.Selected >= p.Budget ? 0 : p.Replaced;
      notes.FirstReplacedLine = p.FirstReplacedLine;
      EncodingNotes(item.Shown, notes, Out);
    };
    for (size_t k = 0; k < split.Parts.size(); ++k) {
      const bool last = k + 1 == split.Parts.size();
      works.push_back({&item, &p, split.Parts[k],
                       !last && opt.Mode == TOutputMode::Lines && opt.LineNumbers, split.File});
    }
  }
  const size_t threads = std::min(Threads, works.size());
  TOrderedWriter writer(works.size(), threads <= 1, Setup.Printer->GroupSeparator());
  writer.SetAnyGroup(AnyGroup);
  for (TFileParts& p : parts) writer.SetParts(p);
  if (threads <= 1) {
    TFileSearcher searcher(Setup);
    searcher.LearnInto(&Learnt, Items.data());
    for (size_t i = 0; i < works.size(); ++i) {
      TFileOutput out(writer, i);
      try {
        searcher.Search(works[i], out);
      } catch (const ECutAfterAll&) {
        Learnt.RestartAt = static_cast<size_t>(works[i].Item - Items.data());
        break;
      }
      const bool stop = opt.Mode == TOutputMode::Quiet && out.Selected;
      writer.Finish(std::move(out));
      if (stop) break;
    }
    writer.Flush();
  } else {
    // Workers may run ahead of the output by a few files each, so that a
    // slow file holds up no core, while the memory held stays bounded.
    const size_t window = 4 * threads;
    const TProcessMessagesHook previous = SetProcessMessagesHook(CancelAbandonedSearch);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
      pool.emplace_back(Worker, std::cref(Setup), std::cref(works), std::ref(writer), window,
                        std::ref(Learnt), Items.data());
    }
    // Joined on every way out, also when writing fails.
    struct TJoin {
      std::vector<std::thread>& Pool;
      TOrderedWriter& Writer;
      TProcessMessagesHook Previous;
      ~TJoin() {
        Writer.Fail("stopped", false);  // wakes and ends workers still running
        for (std::thread& t : Pool) t.join();
        SetProcessMessagesHook(std::move(Previous));
      }
    } join{pool, writer, previous};
    writer.WriteInOrder();
  }
  TRunEnd end;
  for (const TOrderedWriter::TResult& r : writer.Results()) {
    if (!r.Written) continue;
    end.Selected = end.Selected || r.Selected;
    end.Error = end.Error || r.Error;
  }
  end.AnyGroup = writer.AnyGroup();
  end.RestartAt = Learnt.RestartAt.load();
  return end;
}

}  // namespace

int SearchFiles(const TSearchSetup& Setup, const std::vector<TFileItem>& Items) {
  const TCliOptions& opt = *Setup.Options;
  const size_t threads = ThreadCount(opt);
  // A given part size (for tests) cuts every file that exceeds it.
  // -v and -b read each file again (the lines that do not match, the
  // offsets): kept whole.
  const bool cutting = Setup.LineByLine && threads > 1 && !opt.Invert && !opt.ByteOffset;
  TRunLearnt learnt;
  learnt.Sizes.assign(Items.size(), -1);
  // Which files are worth cutting follows from their sizes. The files a
  // walk found are not asked for theirs (a status call per file costs a
  // search of many small files a fifth of its time): each is searched
  // whole unless it turns out, when opened, larger than any file that is
  // searched whole; the run then ends before it and goes on from it with
  // every size asked.
  const bool bySize = cutting && Setup.PartBytes == 0;
  if (bySize) LearnSizes(Items, 0, false, learnt.Sizes);
  const std::vector<bool> worth =
      bySize ? WorthSplitting(learnt.Sizes, threads) : std::vector<bool>(Items.size(), cutting);
  TRunEnd end = RunItems(Setup, Items, 0, threads, worth, bySize, false, learnt);
  bool selected = end.Selected, error = end.Error;
  if (end.RestartAt != SIZE_MAX && !(opt.Mode == TOutputMode::Quiet && selected)) {
    const size_t from = end.RestartAt;
    LearnSizes(Items, from, true, learnt.Sizes);
    TRunLearnt again;
    again.Sizes = learnt.Sizes;
    const TRunEnd rest = RunItems(Setup, Items, from, threads, WorthSplitting(again.Sizes, threads),
                                  false, end.AnyGroup, again);
    selected = selected || rest.Selected;
    error = error || rest.Error;
  }
  if (opt.Mode == TOutputMode::Quiet && selected) return 0;
  if (error) return 2;
  return selected ? 0 : 1;
}

}  // namespace tamsel::cli
