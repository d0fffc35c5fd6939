// The plan of the fast search: what it derives once from an automaton before
// any file is read. It decides whether the automaton is line-local (no walk
// can read past the line end that follows its start), numbers the states,
// splits the characters into classes that every state treats alike (bytes
// that are not lead bytes, and groups of lead bytes with the class of each
// trail byte), and chooses how lines are picked out: the plain string
// itself, needles (byte strings every match contains, found by a minimum
// cut of the automaton), or the automaton over every byte.
//
// Invariant: a plan exists only for a line-local automaton, and it is
// immutable once made; every state treats all the characters of a class
// alike, and when there are needles, a line that holds none of them holds
// no match.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "regex/automata/dfa.h"

namespace tamsel {

namespace fastgrep {

constexpr unsigned char kLF = 0x0A;
constexpr unsigned char kCR = 0x0D;

inline bool IsLeadByte(unsigned b) {
  return b <= 0xFF && IsDBCSLeadByte(static_cast<unsigned char>(b));
}

}  // namespace fastgrep

// What the fast search derives from one automaton. Immutable once made; it
// copies what it needs, so it does not keep the automaton alive.
class TFastGrepPlan {
 public:
  enum TMode_t {
    fgm_Literal,      // a plain string: byte search and alignment check only
    fgm_Prefiltered,  // byte search for Needles, then the automaton on the line
    fgm_Automaton,    // the automaton over every byte
  };

  // Null when the automaton is not line-local (or too large to analyse).
  static std::shared_ptr<const TFastGrepPlan> Make(const TRE_DFA& DFA);

  TMode_t Mode = fgm_Automaton;
  // Byte strings every match contains (fgm_Literal: the one string).
  std::vector<std::string> Needles;
  // fgm_Automaton: byte strings every match contains that are too common to
  // pay before the automaton over code page 932 text, but pay before the
  // conversion of a UTF-8 file (a word and its fuzzy kin: its first
  // character as hiragana, katakana and half-width katakana, say).
  std::vector<std::string> RawNeedles;

  // The needles as they stand in a UTF-8 file (NeedlesInUtf8 of Needles, of
  // RawNeedles for fgm_Automaton), made with the plan for every UTF-8 file
  // it searches; Utf8Usable is false where they cannot be looked for there
  // (such a file is converted and searched as code page 932).
  bool Utf8Usable = false;
  std::vector<std::string> Utf8Needles;
  // fgm_Literal without anchors, every UTF-8 needle reading (converted as a
  // line is) as the plain string itself: a line that holds one matches.
  bool Utf8WholeLiteral = false;

  // For each of Needles, and of Utf8Needles: whether it reads (converted,
  // for a UTF-8 one) as text that a match may begin with and end in, so
  // that a line holding it (at a character's start) matches with no
  // automaton to run.
  std::vector<bool> NeedleMatches;
  std::vector<bool> Utf8NeedleMatches;
  // Whether the code page 932 text S, read from a match's start, reaches
  // the end of a match.
  bool MatchesWithin(const std::string& S) const;

  // Every character a line of a UTF-8 file can hold, as converted, is a
  // match by itself from the start state: such a line matches when it holds
  // one (an empty line as the automaton says).
  bool AnyCharMatches = false;

  // The most characters a match reads (the LF before or after its line
  // included), -1 when there is no bound (or it is large): a match that
  // holds a needle lies within that many characters of it on either side.
  int32_t MaxMatchChars = -1;

  // fgm_Literal: the plain string began with "^" / ended with "$".
  bool AnchorHead = false;
  bool AnchorTail = false;

  // The automaton, by state index (0 = the start state).
  struct TTrans {
    WChar StartChar;
    WChar EndChar;
    int32_t To;
  };
  std::vector<uint32_t> TransBegin;  // state s: Trans[TransBegin[s], TransBegin[s + 1])
  std::vector<TTrans> Trans;
  std::vector<uint8_t> Accepting;
  // The state after the LF before a line, -1 for none.
  int32_t AfterLineHead = -1;

  // Character classes: class k holds the codes [ClassStart[k], ClassStart[k + 1]).
  std::vector<WChar> ClassStart;
  uint16_t SingleClass[256] = {};  // a byte that is not a lead byte
  int16_t LeadGroup[256] = {};     // a lead byte's group, -1 for other bytes
  // Per group of lead bytes that behave alike: the class of each trail byte
  // and the class of the lead byte standing alone before a line end.
  std::vector<uint16_t> GroupTrailClass;  // 256 entries per group
  std::vector<uint16_t> GroupLoneClass;

  // One DFA step on a character, as NextDFAState takes it; -1 for none. A
  // state's ranges are disjoint, so a long list (the first characters of
  // thousands of words) is searched by halves for the one range that can
  // hold C.
  int32_t Step(int32_t S, WChar C) const {
    uint32_t i = TransBegin[S];
    const uint32_t end = TransBegin[S + 1];
    if (end - i > kLinearSteps) {
      const TTrans* first = Trans.data() + i;
      const TTrans* past = std::upper_bound(first, Trans.data() + end, C,
                                            [](WChar c, const TTrans& t) { return c < t.StartChar; });
      if (past == first) return -1;
      i = static_cast<uint32_t>(past - 1 - Trans.data());
    }
    for (; i < end; ++i) {
      if (C < Trans[i].StartChar) return -1;
      if (C <= Trans[i].EndChar) return Trans[i].To;
    }
    return -1;
  }
  static constexpr uint32_t kLinearSteps = 16;
  int32_t StepClass(int32_t S, uint16_t Class) const { return Step(S, ClassStart[Class]); }

  // A short description for tests and diagnostics, e.g. "prefiltered 2".
  std::string Describe() const;
};

// The needles of a code page 932 plan as they stand in a UTF-8 file: for
// each, the longest run of its characters with few UTF-8 spellings (several
// characters convert to some codes: U+005C and U+00A5 to 0x5C; a space may
// stand for a NUL, which reads as one), every spelling one needle. A needle holding a code no
// character converts to cannot be found and is left out. False when the needles cannot be looked
// for in UTF-8: a run holds 〓, which every character code page 932 lacks
// converts to, or there would be too many spellings.
bool NeedlesInUtf8(const std::vector<std::string>& Needles, std::vector<std::string>& Utf8);

// The UTF-8 text P[0, N) (whole characters) in code page 932, as a line is
// searched, into Out: a NUL reads as a space (the raw buffer keeps it for
// the line as printed). Returns whether all of it converted.
bool ConvertAsLine(TCp932Converter& Conv, const unsigned char* P, size_t N, std::string& Out);

}  // namespace tamsel
