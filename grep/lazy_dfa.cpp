// The lazy DFA: states interned by their sets, entries filled in on demand.
#include "grep/lazy_dfa.h"

#include <algorithm>

namespace tamsel {

using fastgrep::kCR;
using fastgrep::kLF;

void TLazyDFA::Reset() {
  FTable.clear();
  FStates.clear();
  FIndex.clear();
  FMembers = 0;
  FInnerStart = Intern({0}, -1);
  const int32_t after = P.AfterLineHead;
  if (after >= 0 && P.Accepting[static_cast<size_t>(after)]) {
    FLineStart = kMatch;
    return;
  }
  std::vector<int32_t> set{0};
  if (after > 0) set.push_back(after);
  FLineStart = Intern(std::move(set), -1);
}

std::vector<int32_t> TLazyDFA::Targets(const std::vector<int32_t>& Set, uint16_t C,
                                       bool& Accepts) const {
  std::vector<int32_t> out;
  Accepts = false;
  for (int32_t s : Set) {
    const int32_t t = P.StepClass(s, C);
    if (t < 0) continue;
    if (P.Accepting[static_cast<size_t>(t)]) Accepts = true;
    out.push_back(t);
  }
  return out;
}

uint32_t TLazyDFA::StepSet(const std::vector<int32_t>& Set, uint16_t C) {
  bool accepts;
  std::vector<int32_t> next = Targets(Set, C, accepts);
  if (accepts) return kMatch;
  next.push_back(0);
  std::sort(next.begin(), next.end());
  next.erase(std::unique(next.begin(), next.end()), next.end());
  return Intern(std::move(next), -1);
}

uint32_t TLazyDFA::Intern(std::vector<int32_t> Set, int16_t Group) {
  std::vector<int32_t> key = Set;
  if (Group >= 0) key.push_back(-1 - Group);
  auto it = FIndex.find(key);
  if (it != FIndex.end()) return it->second;
  bool eol;
  if (Group < 0) {
    eol = LfAccepts(Set);
  } else {
    // The lead byte stands alone before the line end.
    bool accepts;
    std::vector<int32_t> lone = Targets(Set, P.GroupLoneClass[static_cast<size_t>(Group)], accepts);
    eol = accepts || LfAccepts(lone);
  }
  const uint32_t code = static_cast<uint32_t>(FStates.size()) << 8;
  FMembers += Set.size();
  ++FCreated;
  FStates.push_back({std::move(Set), Group, eol});
  FTable.resize(FTable.size() + 256, kUnknown);
  FIndex.emplace(std::move(key), code);
  return code;
}

uint32_t TLazyDFA::Resolve(uint32_t& S, unsigned char B, uint32_t& Other) {
  if (FStates.size() >= kMaxStates || FMembers >= kMaxSetMembers) {
    // Start afresh with only the states in use; what was built is rebuilt
    // as the text needs it.
    TState keep = FStates[S >> 8];
    TState other = Other < kSpecial ? FStates[Other >> 8] : TState{{}, -1, false};
    Reset();
    S = Intern(std::move(keep.Set), keep.Group);
    if (Other < kSpecial) Other = Intern(std::move(other.Set), other.Group);
  }
  const TState& st = FStates[S >> 8];
  uint32_t next;
  if (B == kLF || B == kCR) {
    // A line end that completes nothing just starts the next line: the walk
    // need not stop there. (The LF of a CR LF pair then reads at the line
    // start, which is harmless unless that state stops at line ends.)
    next = st.EolMatch || FLineStart == kMatch ? kEol : FLineStart;
  } else if (st.Group >= 0) {
    next = StepSet(st.Set, P.GroupTrailClass[static_cast<size_t>(st.Group) * 256 + B]);
  } else if (P.LeadGroup[B] >= 0) {
    next = Intern(std::vector<int32_t>(st.Set), P.LeadGroup[B]);
  } else {
    next = StepSet(st.Set, P.SingleClass[B]);
  }
  FTable[S + B] = next;
  return next;
}

}  // namespace tamsel
