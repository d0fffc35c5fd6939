// The window's questions about words, through MeCab (words/): the
// dictionary loaded once for the program, a search by a word's dictionary
// form, the collocates of a search's hits and the words of a file, as plain
// C++ tables that the panels show and export. Long work reports its
// progress and stops when asked (EGrepCancel); it runs off the window's
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/search_result.h"
#include "words/collocates.h"
#include "words/morph_analyzer.h"
#include "words/word_counts.h"

namespace tamsel {

// The default dictionary, loaded on first use and shared from then on;
// EWordsError (naming the package to install) when it cannot be.
std::shared_ptr<const TMorphModel> WordsModel();

// Makes Request a search for the lines holding Word (code page 932) as a
// dictionary form: the stems every form holds are what the grep looks for,
// and each line found is analysed (TSearchRequest::Lemma). The dictionary
// switches do not apply to a word. EWordsError when the dictionary is
// missing.
void MakeLemmaRequest(TSearchRequest& Request, const std::string& Word);

// How work off the window's thread is told to stop and reports how far it is.
struct TWorkControl {
  std::atomic<bool> Cancel{false};
  std::function<void(uint64_t Done, uint64_t Size)> Progress;
  // Raises EGrepCancel once Cancel is set.
  void Check() const;
};

struct TCollocatesQuery {
  TSearchRequest Search;       // the search whose hits are the nodes
  std::vector<int64_t> Lines;  // its hit lines, ascending
  int64_t SpanLeft = 5, SpanRight = 5;
};

struct TCollocatesAnswer {
  TCollocateCounts Counts;
  std::map<std::string, int64_t> TotalFreq;  // by dictionary form, in the whole file
  int64_t Words = 0;                         // the file's words
  // The hit lines each collocate was found near (ascending, once each).
  std::map<std::string, std::vector<int64_t>> LinesOf;
  TCacheReport Cache;  // what the cache of the file's words did
};

// The collocates of the query's hits: the file's words are counted (or read
// from the cache), then each hit line is analysed and its spans counted.
// Read errors, a line MeCab cannot analyse and a cancel reach the caller.
TCollocatesAnswer FindCollocates(const TCollocatesQuery& Query, std::shared_ptr<const TMorphModel> Model,
                                 TWorkControl& Control);

// The words of a file read in Mode (in the notation: its body as read; the
// table from the cache when there is one).
TFileWords FindFileWords(const std::string& Path, TTextEncoding_t Encoding, TReadingMode_t Mode,
                         std::shared_ptr<const TMorphModel> Model, TWorkControl& Control,
                         TCacheReport* pReport = nullptr);

// One row of the word list.
struct TWordRow {
  std::string Lemma, Pos;  // code page 932
  int64_t Freq = 0, Lines = 0;
};
// The rows of a file's words, most frequent first (ties by the word).
std::vector<TWordRow> WordRows(const TFileWords& Words);

// A field of CSV (UTF-8): quoted when it holds a comma, quote or line end.
std::string CsvField(const std::string& Utf8);
// The tables as CSV (UTF-8, a header row) in the order given.
std::string CollocatesCsv(const std::vector<TCollocateRow>& Rows);
std::string WordListCsv(const std::vector<TWordRow>& Rows);

}  // namespace tamsel
