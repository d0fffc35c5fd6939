#include "cli/words.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "cli/line_printer.h"
#include "cli/stdin_file.h"
#include "grep/open_file.h"
#include "platform/cp932.h"
#include "words/collocates.h"
#include "words/word_counts.h"

namespace tamsel::cli {

namespace {

std::string Utf8(const std::string& Cp932) {
  return Cp932ToUtf8(Cp932, true);
}

// What a failed read of a file says: the library's words (code page 932)
// where it has its own, otherwise the system's, the name as given.
std::string ReadFailure(const std::string& Shown, const std::string& Path, const EInOutError& e) {
  if (const auto* t = dynamic_cast<const EInvalidText*>(&e)) return Shown + ": " + Utf8(t->Detail());
  if (const auto* s = dynamic_cast<const EFileShrank*>(&e)) return Shown + ": " + Utf8(s->Detail());
  if (const auto* l = dynamic_cast<const ELineTooLong*>(&e)) return Shown + ": " + Utf8(l->Detail());
  std::string m = e.Message();
  if (m.compare(0, Path.size() + 2, Path + ": ") == 0) m = Shown + m.substr(Path.size());
  return m;
}

// A line of a file that MeCab could not analyse; the message (UTF-8) names
// the file and the line.
class ELineFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

// The lines a search found holding the word, by file, for the index of
// each file's lines (words/lemma_search.h): the selectors of all threads
// add to it.
struct TLemmaLinesLog {
  struct TFile {
    TFileStamp Stamp;  // when its search began
    std::vector<uint64_t> Hashes;
  };
  std::mutex Mutex;
  std::map<std::string, TFile> Files;
};

namespace {

class TLemmaSelector : public TLineSelector {
 public:
  // Mode: how the lines are read; an index is kept for each way, since the
  // lines' hashes are those of the lines as read.
  TLemmaSelector(std::shared_ptr<const TMorphModel> Model, std::string Lemma, TTextEncoding_t Encoding,
                 TReadingMode_t Mode, std::shared_ptr<TLemmaLinesLog> Log)
      : FAnalyzer(std::move(Model)),
        FLemma(std::move(Lemma)),
        FIndexKey(IndexKey(FAnalyzer.Model(), Encoding, Mode)),
        FEncoding(Encoding),
        FMode(Mode),
        FLog(std::move(Log)) {
    // Symbols are left out of a file's word table: its lack of one says
    // nothing.
    for (const TMorphEntry* e : FAnalyzer.EntriesWritten(FLemma)) FTableRulesOut &= !e->Symbol;
    for (const TMorpheme& m : FAnalyzer.Analyse(FLemma)) FTableRulesOut &= !m.Entry->Symbol;
  }

  bool Select(const std::string& Line, std::vector<std::pair<size_t, size_t>>& Spans,
              bool NeedSpans) override {
    Spans.clear();
    if (FKnown) {
      // The index decides; the words are analysed only for their spans.
      if (!std::binary_search(FKnown->begin(), FKnown->end(), LineHash(Line))) return false;
      if (!NeedSpans) return true;
    }
    for (const TByteSpan& s : LemmaSpans(FAnalyzer, Line, FLemma)) Spans.emplace_back(s.Begin, s.End);
    if (!Spans.empty() && FRecord != nullptr) {
      std::lock_guard lock(FLog->Mutex);
      FRecord->Hashes.push_back(LineHash(Line));
    }
    return !Spans.empty();
  }

  // A file whose words were counted before, and which lacks the word, is
  // not searched at all; one whose lines holding it are known has them
  // decided by their hashes.
  bool FileMayHold(const std::string& Path) override {
    FKnown.reset();
    FRecord = nullptr;
    if (FLog == nullptr) return true;
    if (const std::optional<TFileWords> words =
            FTableRulesOut ? CachedFileWords(Path, FAnalyzer.Model(), FEncoding, FMode)
                           : std::nullopt) {
      auto it = words->Counts.lower_bound({FLemma, std::string()});
      if (it == words->Counts.end() || it->first.first != FLemma) return false;
    }
    FKnown = ReadLemmaLines(Path, FIndexKey, FLemma);
    if (!FKnown) {
      const TFileStamp stamp = StampOf(Path);
      if (stamp.Regular) {
        std::lock_guard lock(FLog->Mutex);
        auto [it, added] = FLog->Files.try_emplace(Path);
        if (added) it->second.Stamp = stamp;
        FRecord = &it->second;
      }
    }
    return true;
  }

 private:
  TMorphAnalyzer FAnalyzer;
  std::string FLemma;
  std::string FIndexKey;
  TTextEncoding_t FEncoding;
  TReadingMode_t FMode;
  bool FTableRulesOut = true;  // a file's word table can say the word is not there
  std::shared_ptr<TLemmaLinesLog> FLog;  // null: no index read or kept
  std::optional<std::vector<uint64_t>> FKnown;  // the file's lines holding the word
  TLemmaLinesLog::TFile* FRecord = nullptr;     // where this file's lines go
};

// A measure as --stats writes numbers: 10 significant digits, NA for none.
std::string Number(double V) {
  if (!std::isfinite(V)) return "NA";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", V);
  return buf;
}

unsigned ThreadsFor(const TCliOptions& O) {
  return O.Threads ? static_cast<unsigned>(*O.Threads) : std::max(1u, std::thread::hardware_concurrency());
}

// Progress of a long analysis on a terminal's standard error.
std::function<void(uint64_t, uint64_t)> ProgressFor(const std::string& Shown) {
  if (::isatty(STDERR_FILENO) != 1) return {};
  return [Shown](uint64_t done, uint64_t size) {
    if (size == 0) return;
    std::fprintf(stderr, "\r%s: analysing words, %d%%\33[K", Shown.c_str(),
                 static_cast<int>(100 * done / size));
    std::fflush(stderr);
  };
}

// The words of one file, with what the cache did said to the user. False
// when the file could not be read or analysed (said too).
// A file the walk did not take, or a closed standard input (its message, an
// error or a notice, is told; an error is noted in Error).
bool Skipped(const TWordsRun& Run, const TFileItem& Item, bool& Error) {
  if (Item.Path == "-" && StandardInputClosed()) {
    Run.Error(Item.Shown + ": " + std::strerror(EBADF));
    Error = true;
    return true;
  }
  if (Item.Message.empty()) return false;
  if (Item.IsError) {
    Run.Error(Item.Message);
    Error = true;
  } else {
    Run.Warning(Item.Message);
  }
  return true;
}

bool FileWords(const TWordsRun& Run, const TFileItem& Item, const std::string& Path, TFileWords& Out) {
  const TCliOptions& o = *Run.Options;
  TWordsOptions w;
  w.Read.Encoding = o.Encoding;
  w.Read.Notation = o.Notation;
  w.Threads = ThreadsFor(o);
  w.UseCache = !o.NoCache && Item.Path != "-";
  w.Progress = ProgressFor(Item.Shown);
  TCacheReport report;
  try {
    Out = CountFileWords(Path, Run.Model, w, &report);
  } catch (const EInvalidText& e) {
    Run.Error(Item.Shown + ": " + Utf8(e.Detail()) + " (--encoding reads it in another encoding)");
    return false;
  } catch (const EInOutError& e) {
    Run.Error(ReadFailure(Item.Shown, Path, e));
    return false;
  } catch (const EWordsError& e) {
    Run.Error(Utf8(e.Message()));
    return false;
  } catch (const std::bad_alloc&) {
    Run.Error(Item.Shown + ": not enough memory to count its words");
    return false;
  }
  if (w.Progress) std::fprintf(stderr, "\r\33[K");
  if (report.Stale) Run.Warning(Item.Shown + ": changed since its words were counted; counted again");
  if (!report.Warning.empty()) {
    Run.Warning("the index of " + Item.Shown + "'s words could not be kept (" + report.Warning +
                "); it is counted again next time");
  }
  return true;
}

}  // namespace

std::shared_ptr<const TMorphModel> LoadDictionary(const TCliOptions& Options) {
  return std::make_shared<const TMorphModel>(TDictionaryChoice{Options.Dictionary});
}

TLemmaSearch PrepareLemmaSearch(std::shared_ptr<const TMorphModel> Model, const std::string& Lemma,
                                const TCliOptions& Options) {
  TLemmaSearch s;
  {
    TMorphAnalyzer a(Model);
    s.Query = PrepareLemmaQuery(a, Lemma);
  }
  // Without needles every line is a candidate: "^" reports every line.
  s.Pattern = s.Query.Needles.empty() ? std::string("^") : NeedlePattern(s.Query.Needles);
  const TTextEncoding_t encoding = Options.Encoding;
  const TReadingMode_t mode = Options.Notation;
  if (!Options.NoCache) s.Log = std::make_shared<TLemmaLinesLog>();
  s.MakeSelector = [Model, Lemma, encoding, mode, log = s.Log]() -> std::unique_ptr<TLineSelector> {
    return std::make_unique<TLemmaSelector>(Model, Lemma, encoding, mode, log);
  };
  s.Lemma = Lemma;
  s.IndexKey = IndexKey(*Model, encoding, mode);
  return s;
}

void KeepLemmaLines(const TLemmaSearch& Search, const TCliOptions& Options, int Status,
                    const std::function<void(const std::string&)>& Warning) {
  // Only a search that read every file to its end found all their lines.
  if (Search.Log == nullptr || Status == 2 || Options.MaxCount ||
      (Options.Mode != TOutputMode::Lines && Options.Mode != TOutputMode::Count)) {
    return;
  }
  for (auto& [path, file] : Search.Log->Files) {
    if (StampOf(path) != file.Stamp) continue;  // changed while it was read
    const std::string error =
        WriteLemmaLines(path, Search.IndexKey, Search.Lemma, file.Stamp, std::move(file.Hashes));
    if (!error.empty()) {
      Warning("the index of the lines holding the word could not be kept (" + error + ")");
    }
  }
}

namespace {

// Writes what is left of a table and ends it: the exit status, 2 after an
// error, 1 for a table without rows.
int EndTable(const TWordsRun& Run, const std::string& Rest, bool Error, bool Empty) {
  Run.Out->Append(Rest);
  Run.Out->Flush();
  if (Error) return 2;
  return Empty ? 1 : 0;
}

}  // namespace

int RunCollocates(const TWordsRun& Run, TGrep& Grep, TMatchCORE* Matcher, TLineSelector* Selector,
                  const std::vector<TFileItem>& Items) {
  const TCliOptions& o = *Run.Options;
  const int64_t left = o.SpanLeft.value_or(o.Span.value_or(5));
  const int64_t right = o.SpanRight.value_or(o.Span.value_or(5));
  bool error = false;
  int64_t n = 0;
  std::map<std::string, int64_t> total;  // by dictionary form
  TCollocateCounts counts;
  TMorphAnalyzer analyzer(Run.Model);
  for (const TFileItem& item : Items) {
    if (Skipped(Run, item, error)) continue;
    // The file is read twice (its words, then its hits): standard input is
    // copied first.
    TStdinFile stdinCopy;
    std::string path = item.Path;
    try {
      if (item.Path == "-") path = stdinCopy.Path();
    } catch (const EInOutError& e) {
      Run.Error(e.Message());  // the system's words
      error = true;
      continue;
    }
    TFileWords words;
    if (!FileWords(Run, item, path, words)) {
      error = true;
      continue;
    }
    // The hits of this file, counted apart until the file has been read
    // whole: a file that fails adds nothing.
    TCollocateCounts fileCounts;
    std::vector<std::pair<size_t, size_t>> spans;
    Grep.ReadOptions.Encoding = o.Encoding;
    Grep.OnMatch = [&](TGrep&, RE_LineInfo_t& info) {
      try {
        if (Selector != nullptr) {
          if (!Selector->Select(info.Line, spans)) return;
        } else {
          spans = LineMatches(*Matcher, info.Line);
        }
        AddCollocates(analyzer.Analyse(info.Line), spans, left, right, fileCounts);
      } catch (const EWordsError& e) {
        throw ELineFailure(item.Shown + ":" + std::to_string(info.LineNo) + ": " + Utf8(e.Message()));
      }
    };
    try {
      Grep.Grep(path);
    } catch (const EInvalidText& e) {
      Run.Error(item.Shown + ": " + Utf8(e.Detail()));
      error = true;
      continue;
    } catch (const ELineFailure& e) {
      Run.Error(e.what());
      error = true;
      continue;
    } catch (const EInOutError& e) {
      Run.Error(ReadFailure(item.Shown, path, e));
      error = true;
      continue;
    }
    n += words.Words;
    for (const auto& [key, c] : words.Counts) total[key.first] += c.Freq;
    counts.Nodes += fileCounts.Nodes;
    counts.SpanWords += fileCounts.SpanWords;
    for (const auto& [lemma, f] : fileCounts.SpanFreq) counts.SpanFreq[lemma] += f;
  }

  static const std::map<std::string, TCollocateOrder> orders = {
      {"span_freq", co_SpanFreq}, {"total_freq", co_TotalFreq},       {"mi", co_MI},
      {"t-score", co_TScore},     {"log-likelihood", co_LogLikelihood}, {"log-dice", co_LogDice}};
  const auto order = orders.find(o.Sort);
  const std::vector<TCollocateRow> rows =
      CollocateTable(counts, total, n, o.MinFreq, order == orders.end() ? co_LogDice : order->second);
  std::string out = "collocate\tspan_freq\ttotal_freq\tMI\tT-score\tlog-likelihood\tlog_Dice\n";
  for (const TCollocateRow& r : rows) {
    const TCollocateMeasures& m = r.Measures;
    out += (o.Raw ? r.Lemma : Utf8(r.Lemma)) + "\t" + std::to_string(r.SpanFreq) + "\t" +
           std::to_string(r.TotalFreq) + "\t" + Number(m.MI) + "\t" + Number(m.TScore) + "\t" +
           Number(m.LogLikelihood) + "\t" + Number(m.LogDice) + "\n";
    if (out.size() > (size_t{1} << 16)) {
      Run.Out->Append(out);
      out.clear();
    }
  }
  return EndTable(Run, out, error, rows.empty());
}

int RunWordList(const TWordsRun& Run, const std::vector<TFileItem>& Items) {
  const TCliOptions& o = *Run.Options;
  struct TRow {
    int64_t Freq = 0, Files = 0, Lines = 0;
  };
  std::map<std::pair<std::string, std::string>, TRow> table;
  bool error = false;
  for (const TFileItem& item : Items) {
    if (Skipped(Run, item, error)) continue;
    TFileWords words;
    const std::string path = item.Path == "-" ? "/dev/stdin" : item.Path;
    if (!FileWords(Run, item, path, words)) {
      error = true;
      continue;
    }
    for (const auto& [key, c] : words.Counts) {
      TRow& r = table[key];
      r.Freq += c.Freq;
      r.Lines += c.Lines;
      ++r.Files;
    }
  }
  std::vector<std::pair<const std::pair<std::string, std::string>*, const TRow*>> rows;
  rows.reserve(table.size());
  for (const auto& [key, r] : table) rows.emplace_back(&key, &r);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second->Freq > b.second->Freq; });
  std::string out = "word\tpos\tfreq\tfiles\tlines\n";
  for (const auto& [key, r] : rows) {
    out += (o.Raw ? key->first : Utf8(key->first)) + "\t" + (o.Raw ? key->second : Utf8(key->second)) +
           "\t" + std::to_string(r->Freq) + "\t" + std::to_string(r->Files) + "\t" +
           std::to_string(r->Lines) + "\n";
    if (out.size() > (size_t{1} << 16)) {
      Run.Out->Append(out);
      out.clear();
    }
  }
  return EndTable(Run, out, error, rows.empty());
}

}  // namespace tamsel::cli
