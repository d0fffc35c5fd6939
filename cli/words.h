// tamsel-grep's searches by words, through MeCab (words/): --lemma (lines
// holding a word in any inflected form, printed as any search's lines),
// --collocates (the words near the hits of a pattern, with association
// measures) and --word-list (the words of the files with their counts).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/file_list.h"
#include "cli/file_search.h"
#include "cli/options.h"
#include "cli/output.h"
#include "grep/grep.h"
#include "words/lemma_search.h"
#include "words/morph_analyzer.h"

namespace tamsel::cli {

// The dictionary the options choose, loaded; EWordsError when it cannot be.
std::shared_ptr<const TMorphModel> LoadDictionary(const TCliOptions& Options);

// A search by a word's dictionary form: the pattern to search for first
// (its needles, or every line) and the selector that decides.
struct TLemmaLinesLog;
struct TLemmaSearch {
  TLemmaQuery Query;
  std::string Pattern;  // code page 932
  std::function<std::unique_ptr<TLineSelector>()> MakeSelector;
  // The lines found holding the word, for each file's index (null with
  // --no-cache).
  std::shared_ptr<TLemmaLinesLog> Log;
  std::string Lemma, IndexKey;
};
// A file whose cached table of words lacks the word is not searched.
TLemmaSearch PrepareLemmaSearch(std::shared_ptr<const TMorphModel> Model, const std::string& Lemma,
                                const TCliOptions& Options);

// After the search (with its exit status): keeps the lines each file was
// found to hold the word in, where the search read every file whole.
void KeepLemmaLines(const TLemmaSearch& Search, const TCliOptions& Options, int Status,
                    const std::function<void(const std::string& Utf8)>& Warning);

// What the word searches print through.
struct TWordsRun {
  TOutBuffer* Out = nullptr;
  const TCliOptions* Options = nullptr;
  std::shared_ptr<const TMorphModel> Model;
  std::function<void(const std::string& Utf8)> Error;    // a message, counted as an error
  std::function<void(const std::string& Utf8)> Warning;  // a message alone
};

// --collocates: Grep holds the pattern; Matcher (or, for --lemma, Selector)
// gives the hits of a line. Returns the exit status.
int RunCollocates(const TWordsRun& Run, TGrep& Grep, TMatchCORE* Matcher,
                  TLineSelector* Selector, const std::vector<TFileItem>& Items);

// --word-list over the files. Returns the exit status.
int RunWordList(const TWordsRun& Run, const std::vector<TFileItem>& Items);

}  // namespace tamsel::cli
