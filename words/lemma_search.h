// Lines holding a word by its dictionary form: 見る finds 見た, 見て, 見ない.
//
// Analysing every line costs far more than searching it, so a search first
// looks for strings every inflected form of the word contains (its needles:
// the stem of a verb or adjective, the word itself when it does not
// inflect), and only the lines holding one are analysed. Where no such
// strings are known (auxiliaries like た, whose forms share nothing; a word
// the dictionary does not know as one), every line is analysed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "words/index_file.h"
#include "words/morph_analyzer.h"

namespace tamsel {

struct TLemmaQuery {
  std::string Lemma;                 // code page 932
  std::vector<std::string> Needles;  // every form holds one; empty: none known
  // Said to the user when the word is not one word of the dictionary, or
  // is no dictionary form (code page 932; empty: nothing to say).
  std::string Note;
};

// What the dictionary knows of Lemma, through Analyzer.
TLemmaQuery PrepareLemmaQuery(TMorphAnalyzer& Analyzer, const std::string& Lemma);

// The needles as a pattern of the library's regular expressions (the
// alternatives, each character literal); empty for no needles.
std::string NeedlePattern(const std::vector<std::string>& Needles);

// The morphemes of Line whose dictionary form is Lemma, as byte ranges.
std::vector<TByteSpan> LemmaSpans(TMorphAnalyzer& Analyzer, std::string_view Line,
                                  std::string_view Lemma);

// The lines of a file holding a word, remembered by the hashes of their
// text (lines of the same text hold the same words): a second search for
// the word over the unchanged file decides a candidate line by its hash
// instead of analysing it. Kept as an index of the file (words/index_file.h)
// keyed by the dictionary, the encoding asked for and the word.
uint64_t LineHash(std::string_view Line);

// The hashes, ascending, when an index for the file as it is now holds them.
std::optional<std::vector<uint64_t>> ReadLemmaLines(const std::string& FileName,
                                                    const std::string& IndexKey,
                                                    const std::string& Lemma);

// Keeps the hashes of every line of the file (as it was at Stamp) holding
// the word. Returns what went wrong (UTF-8), empty for nothing.
std::string WriteLemmaLines(const std::string& FileName, const std::string& IndexKey,
                            const std::string& Lemma, const TFileStamp& Stamp,
                            std::vector<uint64_t> Hashes);

}  // namespace tamsel
