// Lines holding a word by its dictionary form: 見る finds 見た, 見て, 見ない.
//
// Analysing every line costs far more than searching it, so a search first
// looks for strings every inflected form of the word contains (its needles:
// the stem of a verb or adjective, the word itself when it does not
// inflect), and only the lines holding one are analysed. Where no such
// strings are known (auxiliaries like た, whose forms share nothing; a word
// the dictionary does not know as one), every line is analysed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace tamsel
