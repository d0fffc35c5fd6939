// How often each word of a file occurs: its dictionary form and part of
// speech, with the number of its occurrences and of the lines holding it,
// and the file's number of words. Punctuation, symbols and blanks are not
// words here.
//
// A file is analysed a batch of lines at a time on several threads, each
// with its own analyser over the one dictionary; memory holds a few batches
// and the table of words, whatever the file's size. The table is kept in
// the user's cache folder ($XDG_CACHE_HOME/tamsel, or ~/.cache/tamsel),
// keyed by the file's path, size and modification time, the encoding asked
// for and the dictionary,
// so that the next question about the same unchanged file reads the table
// instead of analysing it again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grep/text_source.h"
#include "words/morph_analyzer.h"

namespace tamsel {

struct TWordCount {
  int64_t Freq = 0;   // occurrences
  int64_t Lines = 0;  // lines holding it
};

struct TFileWords {
  int64_t Words = 0;  // occurrences of all words
  int64_t Lines = 0;  // lines of the file
  // By dictionary form, then part of speech (code page 932).
  std::map<std::pair<std::string, std::string>, TWordCount> Counts;
};

struct TWordsOptions {
  // The encoding, and how lines are read (Notation: the body as read); the
  // range is the whole file.
  TTextReadOptions Read;
  unsigned Threads = 2;
  bool UseCache = true;
  // Progress: bytes read of the file's size, now and then; cancel by
  // setting *pCancel (raises EGrepCancel).
  std::function<void(uint64_t Done, uint64_t Size)> Progress;
  const bool* pCancel = nullptr;
};

// What happened to the cached table, for the user.
struct TCacheReport {
  bool Used = false;     // the table came from the cache
  bool Stale = false;    // a table was there but the file has changed since
  std::string Warning;   // writing it failed (UTF-8; the answer stands)
};

// The words of FileName. Read errors and invalid text reach the caller as
// the reader raises them; a line MeCab cannot analyse raises EWordsError
// naming it.
TFileWords CountFileWords(const std::string& FileName, std::shared_ptr<const TMorphModel> Model,
                          const TWordsOptions& Options, TCacheReport* pReport = nullptr);

// The cached table of FileName when there is one for the file as it is
// now; nothing is analysed.
std::optional<TFileWords> CachedFileWords(const std::string& FileName, const TMorphModel& Model,
                                          TTextEncoding_t Encoding,
                                          TReadingMode_t Mode = rdm_Stored);

// Lines of a file handed to Analyse a batch at a time by several threads,
// in order: Analyse(Analyzer, Line, LineNo) runs on the thread that owns
// Analyzer, and every batch of one thread comes after the ones it took
// before. Raises what a thread raised, after all have stopped.
void AnalyseLines(const std::string& FileName, std::shared_ptr<const TMorphModel> Model,
                  const TWordsOptions& Options, size_t Threads,
                  const std::function<void(size_t Thread, TMorphAnalyzer& Analyzer,
                                           const std::string& Line, int64_t LineNo)>& Analyse);

// What every index of a file's words depends on besides the file: the
// dictionary, the encoding asked for (given, or auto) and how the lines are
// read (as stored, or the body as read in Aozora Bunko's notation).
std::string IndexKey(const TMorphModel& Model, TTextEncoding_t Encoding,
                     TReadingMode_t Mode = rdm_Stored);

// The cache file of a file's table (exposed for tests); empty when no
// cache folder can be named.
std::string WordsCachePath(const std::string& FileName, const TMorphModel& Model,
                           TTextEncoding_t Encoding = tenc_Auto,
                           TReadingMode_t Mode = rdm_Stored);

}  // namespace tamsel
