// TRE_NFA turns a parse tree into an NFA whose transitions carry a character
// range or the empty label (CONST_EMPTYCharClass). States are numbered in the
// order of the walk: 0 (entry) and 1 (exit) first, then one number when a
// concatenation is entered, two when a closure is entered, left before right.
// A state's transitions are listed newest first. A shared sub-tree is walked
// once per parent. The walk uses an explicit stack, so the pattern's depth
// never limits it.
//
// Construction is bounded (kMaxStates states, kMaxTransitions transitions):
// nested "+" operators double the walk at every level, so a short pattern
// could otherwise ask for an automaton beyond any memory. A pattern past the
// bound raises ERegExpParser (msg::PatternTooComplex and the bound), placed
// at the furthest character the walk had reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <utility>
#include <vector>

#include "regex/front/parser.h"

namespace tamsel {

struct RE_NFANode_t {
  RECharClass_t CharClass;
  int32_t TransitTo;
};

class TRE_NFA {
 public:
  // Room for a 1 MB literal (one state and one transition per byte) or a
  // pattern of half a megabyte of closures; about 100 MB at most.
  static constexpr size_t kMaxStates = size_t{1} << 21;
  static constexpr size_t kMaxTransitions = size_t{1} << 21;

  TRE_NFA(TREParser* Parser, WChar LHeadWChar, WChar LTailWChar);

  void Run();
  int32_t NumberNode();
  void AddTransition(int32_t From, int32_t To, RECharClass_t CharClass);
  void GenerateStateList(REpNode_t pNode, int32_t Entry, int32_t Exit);
  void DisposeStateList() {
    StateList.clear();
    StatePosition.clear();
    FTransitionCount = 0;
  }

  // StateList[i]: the transitions of state i, newest first.
  std::vector<std::forward_list<RE_NFANode_t>> StateList;
  int32_t EntryState = 0;
  int32_t ExitState = 0;
  // StatePosition[i]: the byte index in the pattern of the construct that
  // made state i (0 for the entry and exit), so that a DFA too large can say
  // how far into the pattern it got.
  std::vector<int32_t> StatePosition;
  TREParser* Parser;
  bool HasLHead = false;
  bool HasLTail = false;
  WChar LHeadWChar;
  WChar LTailWChar;

 private:
  [[noreturn]] void RaiseTooComplex(const char* What, size_t Limit) const;

  size_t FTransitionCount = 0;
  int32_t FPosition = 0;  // the furthest pattern position the walk has reached
};

// A set of NFA state numbers, 0 to StateMax. Held as its members in
// ascending order: a DFA state's set is usually a handful of the NFA's
// states, and a set as large as the NFA for each DFA state would make a long
// literal cost memory in the square of its length.
class TRE_NFAStateSet {
 public:
  explicit TRE_NFAStateSet(int32_t StateMax) : FStateMax(StateMax) {}
  bool Has(int32_t State) const;
  void Include(int32_t State);
  // Takes members already in ascending order, without repeats.
  void Assign(std::vector<int32_t> SortedMembers) { FMembers = std::move(SortedMembers); }
  // False for sets over different NFAs (never the case within one construction).
  bool Equals(const TRE_NFAStateSet& Other) const {
    return FStateMax == Other.FStateMax && FMembers == Other.FMembers;
  }
  const std::vector<int32_t>& Members() const { return FMembers; }
  int32_t StateMax() const { return FStateMax; }

 private:
  int32_t FStateMax;
  std::vector<int32_t> FMembers;
};

}  // namespace tamsel
