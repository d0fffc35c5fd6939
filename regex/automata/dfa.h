// TRE_DFA: subset construction from an NFA (breadth first, states in order of
// registration, item 0 the start state), each state's transitions sorted
// stably by StartChar, and the plain-string test. The automaton is not
// minimised and has no dead state: a character without a transition ends a
// walk. After Run the DFA is immutable.
//
// Construction is bounded in states, transitions, the members of all state
// sets (its memory) and the work done, each bound a fixed room plus a share
// proportional to the NFA, so to the pattern: a literal or a list of words
// needs about a state per character and fits whatever its length, while a
// short pattern whose automaton explodes is refused as soon as it passes a
// bound. A pattern past a bound raises ERegExpParser
// (msg::PatternTooComplexAt, naming the bound), placed at the furthest
// character of the pattern that the state being built had reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "regex/automata/nfa.h"

namespace tamsel {

struct RE_DFAState_t;
using RE_pDFAState_t = RE_DFAState_t*;

struct RE_DFAStateSub_t {
  RECharClass_t CharClass;
  RE_pDFAState_t TransitTo;  // never null
};

struct RE_DFAState_t {
  std::unique_ptr<TRE_NFAStateSet> StateSet;
  // Its place in the DFA's StateList, for tables built over the states.
  int32_t Number = 0;
  uint16_t Visited = 0;   // 0xFFFF once its transitions are computed
  uint16_t Accepted = 0;  // 0xFFFF when StateSet holds the NFA's exit state
  // Sorted ascending by CharClass.StartChar (stable). A walker stops as soon
  // as the character is below an entry's StartChar and takes the first entry
  // whose EndChar is not below it.
  std::vector<RE_DFAStateSub_t> SubList;
};

class TRE_DFA {
 public:
  // The fixed rooms and the shares per NFA state. Transitions of all states
  // together: the work and memory of a construction grow with them, and
  // ranges split small (a "." among fuzzy characters) give every state
  // dozens. Set members are 4 bytes each. Work counts every NFA transition
  // looked at, so that it bounds the time even where sets are large and
  // states few.
  static constexpr size_t kBaseStates = 65536, kStatesPerNFAState = 2;
  static constexpr size_t kBaseTransitions = 300000, kTransitionsPerNFAState = 4;
  static constexpr size_t kBaseSetMembers = size_t{1} << 22, kSetMembersPerNFAState = 16;
  static constexpr size_t kBaseWork = size_t{1} << 25, kWorkPerNFAState = 64;

  // The bounds for an NFA of NFAStates states.
  struct TLimits {
    size_t States, Transitions, SetMembers, Work;
  };
  static TLimits LimitsFor(size_t NFAStates);

  explicit TRE_DFA(TRE_NFA* NFA);

  void Run();
  void Convert_NFA_to_DFA();
  void Collect_Empty_Transition(TRE_NFAStateSet& S);
  RE_pDFAState_t Register_DFA_State(std::unique_ptr<TRE_NFAStateSet> S);
  RE_pDFAState_t Fetch_Unvisited_D_state();
  void StateListSort();
  void CheckIfRegExpIsSimple();

  std::vector<std::unique_ptr<RE_DFAState_t>> StateList;
  RE_pDFAState_t pInitialState = nullptr;
  TRE_NFA* NFA;  // not owned; read only during Run
  bool RegExpIsSimple = false;
  std::string SimpleRegExp;
  bool HasLHead = false;
  bool HasLTail = false;

 private:
  // The distinct ranges leaving one state's NFA states, in the order of their
  // first appearance (NFA states ascending, each state's transitions in list
  // order), each with the NFA states it reaches (before the closure).
  struct TransGroup_t {
    RECharClass_t CharClass;
    std::vector<int32_t> Targets;
  };
  std::vector<TransGroup_t> Compute_Reachable_N_state(const RE_DFAState_t& S);
  void NumberRanges();
  // The closure of Members under empty transitions, sorted.
  void CloseSorted(std::vector<int32_t>& Members);
  RE_pDFAState_t Register(std::vector<int32_t>&& Members);
  // Makes FStateSlots from FStateHash, four slots a state.
  void IndexStates();
  [[noreturn]] void RaiseTooComplex(const char* What, size_t Limit,
                                    const std::vector<int32_t>& Members) const;

  TLimits FLimits{};
  size_t FSetMembers = 0;  // of all registered states
  size_t FWork = 0;
  // Per NFA state, the number of the closure that last met it: marks that
  // need no clearing between closures.
  std::vector<uint32_t> FMark;
  uint32_t FEpoch = 0;

  // During construction: per NFA transition, the number of its range among
  // the NFA's distinct ranges (-1 for an empty transition), and per range its
  // group in the state being computed (-1 for none), so that grouping is
  // array indexing rather than hashing.
  // Transition k of NFA state q is FRangeId[FRangeBegin[q] + k].
  std::vector<int32_t> FRangeId;
  std::vector<uint32_t> FRangeBegin;
  std::vector<int32_t> FGroupOfRange;

  // States by a hash of their set's bytes, open addressing: a slot holds a
  // state's number + 1 (0: empty), FStateHash each state's hash. Sets are
  // unique, so a lookup gives the same state as a scan of StateList; both
  // are dropped after construction. (A table of nodes cost an allocation
  // per state, and half the construction of a large trie.)
  std::vector<uint32_t> FStateSlots;
  std::vector<size_t> FStateHash;
  // Every state before this index has been visited (Visited is never reset).
  size_t FNextUnvisited = 0;
};

}  // namespace tamsel
