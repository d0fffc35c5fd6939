// The fast file search behind TGrep::Grep. It reports exactly the lines that
// the straightforward searches (GrepByRegExp, GrepByStr) report, with the same
// numbers and texts, lets the user interface process its events after every
// fill of 102400 bytes and before every reported line, and tests the cancel
// flag right after each of those: as many events as the straightforward
// search, though near the end of a fill one may come just before a report
// that it has just after (the reader fills as soon as it has consumed the
// last byte, this search when it needs the next one), and the lines of a
// block are reported once the block has been walked.
//
// Why a file can be searched line by line: the straightforward search tries
// every character as the start of a DFA walk and, after a report, goes on at
// the LF that ends the reported line. So line k is reported exactly when a
// walk from the start state, starting at the LF before line k (the synthetic
// one for line 1) or at one of its characters, reaches an accepting state
// after at least one character. When no walk can read past the line end that
// follows its start (the automaton is "line-local"), that depends on line k
// alone, and all starts of a line can be followed at once by a DFA over sets
// of states, built lazily, byte by byte. Character alignment restarts at
// every line end, since no trail byte is an LF or a CR. Automata that are not
// line-local are left to the straightforward search.
//
// Before the automaton sees a line, a byte search for strings that every
// match must contain (found by a minimum cut of the automaton) skips the
//
// The stages, each in its own file: the plan (fast_plan.h) derived once per
// automaton, the lazy DFA (lazy_dfa.h), the fill reader (fill_reader.h), and
// here the search loops over the reader's buffer. Their invariant: every
// position the loops keep is either the start of the current line or lies
// after it, and a fill keeps the text from the current line's start, so a
// line is always whole in the buffer once its end has been read.
#pragma once

#include <string>

#include "grep/fast_plan.h"
#include "grep/text_source.h"

namespace tamsel {

class TGrep;
class TLazyDFA;

// Searches FileName, read as Options say, for Grep's current automaton,
// given its plan. Raises Grep.OnMatch for each reported line; EFileNotFound,
// EInvalidText, EGrepCancel, read errors and the handler's errors reach the
// caller. Grep.Cancel is read, not reset. DFA, if given, is the lazy DFA of
// Plan that searches before made (kept for the next file of a search of
// many); otherwise one is made for this file.
void FastGrep(TGrep& Grep, const TFastGrepPlan& Plan, const std::string& FileName,
              const TTextReadOptions& Options, TLazyDFA* DFA = nullptr);

}  // namespace tamsel
