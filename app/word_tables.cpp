/*
 * Answers the window's questions about words with MeCab and turns the answers into tables and CSV.
 * FindCollocates first counts the file's words through FindFileWords. It then walks the hit lines,
 * marks each hit's spans by the search pattern or by the word's forms, and counts the words around
 * them. A cancel comes out as EGrepCancel from TWorkControl::Check, which runs before and after
 * the count and every 256 lines.
 */
#include "app/word_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "app/kwic.h"
#include "app/line_index.h"
#include "grep/txt_file.h"
#include "platform/cp932.h"
#include "regex/match/match_core.h"
#include "words/lemma_search.h"

namespace tamsel {

// The static mutex makes the check and the load happen once when more than one thread calls; a
// constructor that throws leaves model null.
std::shared_ptr<const TMorphModel> WordsModel() {
  static std::mutex mutex;
  static std::shared_ptr<const TMorphModel> model;
  std::lock_guard lock(mutex);
  // A failed load is tried again next time: the package may have been
  // installed meanwhile.
  if (!model) model = std::make_shared<const TMorphModel>(TDictionaryChoice{});
  return model;
}

void MakeLemmaRequest(TSearchRequest& Request, const std::string& Word) {
  Request.Model = WordsModel();
  TMorphAnalyzer analyzer(Request.Model);
  const TLemmaQuery query = PrepareLemmaQuery(analyzer, Word);
  Request.Lemma = Word;
  // Without stems to look for every line is a candidate: "^" reports each.
  Request.Pattern = query.Needles.empty() ? std::string("^") : NeedlePattern(query.Needles);
  Request.Fuzzy = false;
  Request.Synonyms = false;
}

void TWorkControl::Check() const {
  if (Cancel.load(std::memory_order_relaxed)) throw EGrepCancel();
}

TFileWords FindFileWords(const std::string& Path, TTextEncoding_t Encoding, TReadingMode_t Mode,
                         std::shared_ptr<const TMorphModel> Model, TWorkControl& Control,
                         TCacheReport* pReport) {
  TWordsOptions options;
  options.Read.Encoding = Encoding;
  options.Read.Notation = Mode;
  // The reader looks at its flag at every fill, on its own thread; the flag
  // follows the control's there, at each report of progress.
  bool cancel = false;
  options.pCancel = &cancel;
  options.Progress = [&](uint64_t Done, uint64_t Size) {
    cancel = Control.Cancel.load(std::memory_order_relaxed);
    if (Control.Progress) Control.Progress(Done, Size);
  };
  // The second Check raises EGrepCancel for a cancel made during the count, whatever the count
  // returned.
  Control.Check();
  TFileWords words = CountFileWords(Path, std::move(Model), options, pReport);
  Control.Check();
  return words;
}

TCollocatesAnswer FindCollocates(const TCollocatesQuery& Query, std::shared_ptr<const TMorphModel> Model,
                                 TWorkControl& Control) {
  TCollocatesAnswer answer;
  const TSearchRequest& search = Query.Search;
  const TFileWords words = FindFileWords(search.File.Path, search.Encoding, NotationOf(search.Mode),
                                           Model, Control, &answer.Cache);
  answer.Words = words.Words;
  // TotalFreq sums over every part of speech of a form: a form counted 3 times under one part of
  // speech and 2 under another gets 5.
  for (const auto& [key, count] : words.Counts) answer.TotalFreq[key.first] += count.Freq;

  // The hits' spans as the concordance marks them: the word's forms, or
  // the pattern's matches with the search's dictionaries.
  TMorphAnalyzer analyzer(Model);
  std::unique_ptr<TMatchCORE> matcher;
  // A pattern search builds a matcher; a word search (Lemma set) leaves it null and marks the
  // word's forms with LemmaSpans instead.
  if (search.Lemma.empty()) {
    matcher = std::make_unique<TMatchCORE>(nullptr);
    ApplyRequest(*matcher, search);
  }
  TLineIndex lines(search.File.Path, search.Encoding);
  std::vector<std::pair<size_t, size_t>> spans;
  size_t done = 0;
  lines.ForEach(Query.Lines, [&](int64_t LineNo, const std::string& Line) {
    if ((++done & 255) == 0) {
      Control.Check();
      if (Control.Progress) Control.Progress(done, Query.Lines.size());
    }
    spans.clear();
    if (matcher) {
      for (const TMatchSpan& s : FindMatches(*matcher, Line)) spans.emplace_back(s.Start, s.End);
    } else {
      for (const TByteSpan& s : LemmaSpans(analyzer, Line, search.Lemma)) spans.emplace_back(s.Begin, s.End);
    }
    if (spans.empty()) return;
    TCollocateCounts line;
    try {
      AddCollocates(analyzer.Analyse(Line), spans, Query.SpanLeft, Query.SpanRight, line);
    } catch (const EWordsError& e) {
      // The line number goes in front so the user can find the line MeCab failed on.
      throw EWordsError(Cp932("行 ") + std::to_string(LineNo) + ": " + e.Message());
    }
    answer.Counts.Nodes += line.Nodes;
    answer.Counts.SpanWords += line.SpanWords;
    for (const auto& [lemma, freq] : line.SpanFreq) {
      answer.Counts.SpanFreq[lemma] += freq;
      std::vector<int64_t>& near = answer.LinesOf[lemma];
      if (near.empty() || near.back() != LineNo) near.push_back(LineNo);
    }
  });
  Control.Check();
  return answer;
}

std::vector<TWordRow> WordRows(const TFileWords& Words) {
  std::vector<TWordRow> rows;
  rows.reserve(Words.Counts.size());
  for (const auto& [key, count] : Words.Counts) rows.push_back({key.first, key.second, count.Freq, count.Lines});
  // stable_sort compares only Freq, so rows of equal frequency keep the order Counts gave them.
  std::stable_sort(rows.begin(), rows.end(), [](const TWordRow& a, const TWordRow& b) { return a.Freq > b.Freq; });
  return rows;
}

std::string CsvField(const std::string& Utf8) {
  // Fields without a comma, quote, CR or LF go out unchanged; others are wrapped in quotes with
  // each quote doubled, so a"b becomes "a""b".
  if (Utf8.find_first_of(",\"\r\n") == std::string::npos) return Utf8;
  std::string quoted = "\"";
  for (char c : Utf8) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

namespace {

std::string Number(double Value) {
  // An infinite or NaN measure leaves its cell empty.
  if (!std::isfinite(Value)) return std::string();
  char text[32];
  // Ten significant digits: 3.14159265358979 prints as 3.141592654.
  std::snprintf(text, sizeof text, "%.10g", Value);
  return text;
}

}  // namespace

std::string CollocatesCsv(const std::vector<TCollocateRow>& Rows) {
  std::string csv = "collocate,span_freq,total_freq,MI,T-score,log-likelihood,log_Dice\n";
  for (const TCollocateRow& r : Rows) {
    const TCollocateMeasures& m = r.Measures;
    csv += CsvField(Cp932ToUtf8(r.Lemma, true)) + ',' + std::to_string(r.SpanFreq) + ',' +
           std::to_string(r.TotalFreq) + ',' + Number(m.MI) + ',' + Number(m.TScore) + ',' +
           Number(m.LogLikelihood) + ',' + Number(m.LogDice) + '\n';
  }
  return csv;
}

std::string WordListCsv(const std::vector<TWordRow>& Rows) {
  std::string csv = "word,pos,freq,lines\n";
  for (const TWordRow& r : Rows) {
    csv += CsvField(Cp932ToUtf8(r.Lemma, true)) + ',' + CsvField(Cp932ToUtf8(r.Pos, true)) + ',' +
           std::to_string(r.Freq) + ',' + std::to_string(r.Lines) + '\n';
  }
  return csv;
}

}  // namespace tamsel
