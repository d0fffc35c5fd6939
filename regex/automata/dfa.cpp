// Subset construction, transition sorting and the plain-string test.
//
// States are registered in the order a breadth-first construction meets
// them, and the numbering is observable (item 0 is the start state; tests and
// dumps read StateList), so the construction keeps one fixed order: for each
// state, its ranges are gathered in the order of their first appearance and
// their targets registered in the reverse of that order; its SubList holds
// them in first-appearance order until the stable sort by StartChar.
//
// Work per state is proportional to its set's members and their transitions,
// never to a scan of all states or of all NFA states: sets are lists of
// members, closures mark NFA states with a closure number instead of
// clearing a bit set, and states are looked up through a hash of their sets.
// The construction stops with a "too complex" error as soon as one of its
// bounds (LimitsFor) is passed, before the state past it is made.
#include "regex/automata/dfa.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <unordered_map>

namespace tamsel {

namespace {

size_t HashMembers(const std::vector<int32_t>& M) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(M.data()), M.size() * sizeof(int32_t)));
}

bool IsEmptyTransition(const RE_NFANode_t& t) {
  return t.CharClass.StartChar == CONST_EMPTYCharClass.StartChar;
}

}  // namespace

TRE_DFA::TRE_DFA(TRE_NFA* NFA) : NFA(NFA) {}

TRE_DFA::TLimits TRE_DFA::LimitsFor(size_t NFAStates) {
  return {kBaseStates + kStatesPerNFAState * NFAStates,
          kBaseTransitions + kTransitionsPerNFAState * NFAStates,
          kBaseSetMembers + kSetMembersPerNFAState * NFAStates,
          kBaseWork + kWorkPerNFAState * NFAStates};
}

void TRE_DFA::RaiseTooComplex(const char* What, size_t Limit,
                              const std::vector<int32_t>& Members) const {
  // The place: the furthest construct of the pattern among the NFA states
  // the DFA had reached when it outgrew the bound.
  int32_t position = 0;
  for (int32_t q : Members) {
    if (static_cast<size_t>(q) < NFA->StatePosition.size()) {
      position = std::max(position, NFA->StatePosition[static_cast<size_t>(q)]);
    }
  }
  throw ERegExpParser(msg::PatternTooComplexAt(What, Limit), position);
}

void TRE_DFA::Run() {
  HasLHead = NFA->HasLHead;
  HasLTail = NFA->HasLTail;
  Convert_NFA_to_DFA();
  StateListSort();
  CheckIfRegExpIsSimple();
}

void TRE_DFA::Convert_NFA_to_DFA() {
  const int32_t nfa_states = static_cast<int32_t>(NFA->StateList.size());
  FLimits = LimitsFor(static_cast<size_t>(nfa_states));
  FMark.assign(static_cast<size_t>(nfa_states), 0);
  FEpoch = 0;
  std::vector<int32_t> start{NFA->EntryState};
  CloseSorted(start);
  pInitialState = Register(std::move(start));
  NumberRanges();
  size_t transitions = 0;

  for (RE_pDFAState_t s = Fetch_Unvisited_D_state(); s != nullptr; s = Fetch_Unvisited_D_state()) {
    s->Visited = 0xFFFF;
    std::vector<TransGroup_t> groups = Compute_Reachable_N_state(*s);
    transitions += groups.size();
    if (transitions > FLimits.Transitions) {
      RaiseTooComplex("DFAの遷移数", FLimits.Transitions, s->StateSet->Members());
    }
    s->SubList.reserve(groups.size());
    // Many ranges of one state often lead to the same targets (a "." split
    // into pieces by the pattern's other characters); the same targets give
    // the same closure and so the same registered state, so each target set
    // is closed and looked up once per state.
    std::unordered_map<std::string_view, RE_pDFAState_t> byTargets;
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
      std::sort(g->Targets.begin(), g->Targets.end());
      g->Targets.erase(std::unique(g->Targets.begin(), g->Targets.end()), g->Targets.end());
      const std::string_view key(reinterpret_cast<const char*>(g->Targets.data()),
                                 g->Targets.size() * sizeof(int32_t));
      RE_pDFAState_t& to = byTargets[key];
      if (to == nullptr) {
        std::vector<int32_t> members = g->Targets;
        CloseSorted(members);
        to = Register(std::move(members));
      }
      s->SubList.push_back(RE_DFAStateSub_t{g->CharClass, to});
    }
    // Built back to front; the list reads in first-appearance order.
    std::reverse(s->SubList.begin(), s->SubList.end());
  }
  FStateSlots = {};
  FStateHash = {};
  FRangeId = {};
  FRangeBegin = {};
  FGroupOfRange = {};
  FMark.clear();
  FMark.shrink_to_fit();
}

void TRE_DFA::CloseSorted(std::vector<int32_t>& Members) {
  if (FMark.size() < NFA->StateList.size()) FMark.assign(NFA->StateList.size(), 0);
  if (++FEpoch == 0) {  // wrapped: old marks could read as this closure's
    std::fill(FMark.begin(), FMark.end(), 0);
    FEpoch = 1;
  }
  for (int32_t q : Members) FMark[static_cast<size_t>(q)] = FEpoch;
  for (size_t i = 0; i < Members.size(); ++i) {
    for (const RE_NFANode_t& t : NFA->StateList[static_cast<size_t>(Members[i])]) {
      ++FWork;
      if (IsEmptyTransition(t) && FMark[static_cast<size_t>(t.TransitTo)] != FEpoch) {
        FMark[static_cast<size_t>(t.TransitTo)] = FEpoch;
        Members.push_back(t.TransitTo);
      }
    }
  }
  std::sort(Members.begin(), Members.end());
  FWork += Members.size();
  if (FLimits.Work != 0 && FWork > FLimits.Work) {
    RaiseTooComplex("DFAを作る手間", FLimits.Work, Members);
  }
}

void TRE_DFA::Collect_Empty_Transition(TRE_NFAStateSet& S) {
  std::vector<int32_t> members = S.Members();
  CloseSorted(members);
  S.Assign(std::move(members));
}

RE_pDFAState_t TRE_DFA::Register(std::vector<int32_t>&& Members) {
  if (FStateHash.size() != StateList.size()) {
    // The index was dropped after a construction: made again from the states.
    FStateHash.clear();
    for (const auto& state : StateList) FStateHash.push_back(HashMembers(state->StateSet->Members()));
    IndexStates();
  }
  const size_t hash = HashMembers(Members);
  size_t mask = FStateSlots.size() - 1;
  size_t slot = hash & mask;
  for (; !FStateSlots.empty() && FStateSlots[slot] != 0; slot = (slot + 1) & mask) {
    const uint32_t k = FStateSlots[slot] - 1;
    if (FStateHash[k] == hash && StateList[k]->StateSet->Members() == Members) {
      return StateList[k].get();
    }
  }

  if (FLimits.States == 0) FLimits = LimitsFor(NFA->StateList.size());
  if (StateList.size() + 1 > FLimits.States) {
    RaiseTooComplex("DFAの状態数", FLimits.States, Members);
  }
  if (FSetMembers + Members.size() > FLimits.SetMembers) {
    RaiseTooComplex("DFAの状態集合の大きさ", FLimits.SetMembers, Members);
  }
  FSetMembers += Members.size();
  auto state = std::make_unique<RE_DFAState_t>();
  state->Accepted =
      std::binary_search(Members.begin(), Members.end(), NFA->ExitState) ? 0xFFFF : 0;
  state->StateSet = std::make_unique<TRE_NFAStateSet>(static_cast<int32_t>(NFA->StateList.size()));
  state->StateSet->Assign(std::move(Members));
  state->Number = static_cast<int32_t>(StateList.size());
  const RE_pDFAState_t result = state.get();
  StateList.push_back(std::move(state));
  FStateHash.push_back(hash);
  if (2 * StateList.size() > FStateSlots.size()) {
    IndexStates();  // half full at most
  } else {
    FStateSlots[slot] = static_cast<uint32_t>(StateList.size());
  }
  return result;
}

void TRE_DFA::IndexStates() {
  FStateSlots.assign(std::bit_ceil(std::max<size_t>(64, 4 * StateList.size())), 0);
  const size_t mask = FStateSlots.size() - 1;
  for (size_t k = 0; k < StateList.size(); ++k) {
    size_t at = FStateHash[k] & mask;
    while (FStateSlots[at] != 0) at = (at + 1) & mask;
    FStateSlots[at] = static_cast<uint32_t>(k + 1);
  }
}

RE_pDFAState_t TRE_DFA::Register_DFA_State(std::unique_ptr<TRE_NFAStateSet> S) {
  std::vector<int32_t> members = S->Members();
  return Register(std::move(members));
}

RE_pDFAState_t TRE_DFA::Fetch_Unvisited_D_state() {
  while (FNextUnvisited < StateList.size() && StateList[FNextUnvisited]->Visited != 0) {
    ++FNextUnvisited;
  }
  return FNextUnvisited < StateList.size() ? StateList[FNextUnvisited].get() : nullptr;
}

void TRE_DFA::NumberRanges() {
  std::unordered_map<uint32_t, int32_t> ids;
  FRangeId.clear();
  FRangeBegin.assign(NFA->StateList.size() + 1, 0);
  for (size_t q = 0; q < NFA->StateList.size(); ++q) {
    FRangeBegin[q] = static_cast<uint32_t>(FRangeId.size());
    for (const RE_NFANode_t& t : NFA->StateList[q]) {
      int32_t id = -1;
      if (!IsEmptyTransition(t)) {
        const uint32_t key = (uint32_t{t.CharClass.StartChar} << 16) | t.CharClass.EndChar;
        id = ids.try_emplace(key, static_cast<int32_t>(ids.size())).first->second;
      }
      FRangeId.push_back(id);
    }
  }
  FRangeBegin[NFA->StateList.size()] = static_cast<uint32_t>(FRangeId.size());
  FGroupOfRange.assign(ids.size(), -1);
}

std::vector<TRE_DFA::TransGroup_t> TRE_DFA::Compute_Reachable_N_state(const RE_DFAState_t& S) {
  std::vector<TransGroup_t> groups;
  // Ranges are grouped by exact equality only: the parse tree has already
  // made them disjoint or identical.
  std::vector<int32_t> used;
  for (const int32_t i : S.StateSet->Members()) {
    auto id = FRangeId.begin() + FRangeBegin[static_cast<size_t>(i)];
    for (const RE_NFANode_t& t : NFA->StateList[static_cast<size_t>(i)]) {
      ++FWork;
      const int32_t range = *id++;
      if (range < 0) continue;
      int32_t& group = FGroupOfRange[static_cast<size_t>(range)];
      if (group < 0) {
        group = static_cast<int32_t>(groups.size());
        groups.push_back(TransGroup_t{t.CharClass, {}});
        used.push_back(range);
      }
      groups[static_cast<size_t>(group)].Targets.push_back(t.TransitTo);
    }
  }
  for (int32_t id : used) FGroupOfRange[static_cast<size_t>(id)] = -1;
  return groups;
}

void TRE_DFA::StateListSort() {
  for (const auto& state : StateList) {
    std::stable_sort(state->SubList.begin(), state->SubList.end(),
                     [](const RE_DFAStateSub_t& a, const RE_DFAStateSub_t& b) {
                       return a.CharClass.StartChar < b.CharClass.StartChar;
                     });
  }
}

void TRE_DFA::CheckIfRegExpIsSimple() {
  RegExpIsSimple = false;
  SimpleRegExp.clear();
  RE_pDFAState_t s = pInitialState;
  // Every state reaches an accepting one, so a chain of single transitions
  // cannot circle; the bound only guards that reasoning.
  for (size_t steps = 0; s != nullptr && steps <= StateList.size(); ++steps) {
    if (s->SubList.empty()) {
      RegExpIsSimple = true;
      return;
    }
    const RE_DFAStateSub_t& only = s->SubList.front();
    if (s->SubList.size() > 1 || only.CharClass.StartChar != only.CharClass.EndChar ||
        s->Accepted != 0) {
      break;
    }
    SimpleRegExp += WCharToStr(only.CharClass.StartChar);
    s = only.TransitTo;
  }
  SimpleRegExp.clear();
}

}  // namespace tamsel
