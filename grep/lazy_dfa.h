// The lazy DFA of the fast search: a DFA over sets of automaton states,
// read byte by byte and built as the text needs it.
//
// A state at a character boundary holds the automaton states that walks
// begun earlier in the line have reached, plus the start state (a walk may
// begin at every character). A state after a lead byte also knows the lead
// byte's group. Stepping onto an accepting automaton state is a match. A
// line end leads to the state at the start of a line, unless the LF there
// completes a match: then it is reported as such (kEol). Line numbers are
// therefore counted only where a line is reported.
//
// Invariant: a state's code is its index times 256, so Table()[S + B] is the
// entry of state S for byte B, and every entry is either kUnknown or the
// true step. The table stays bounded: when it is full it is emptied, and
// only the states the caller holds are made again, under new codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "grep/fast_plan.h"

namespace tamsel {

class TLazyDFA {
 public:
  static constexpr uint32_t kEol = 0xFFFFFFFD;
  static constexpr uint32_t kMatch = 0xFFFFFFFE;
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  static constexpr uint32_t kSpecial = kEol;  // codes at or above it are not states

  explicit TLazyDFA(const TFastGrepPlan& P) : P(P) { Reset(); }

  // The state at the start of a line (after its LF has been read), or kMatch
  // when that LF alone completes a match.
  uint32_t LineStart() const { return FLineStart; }
  // The state inside a line where walks begin at the next character only
  // (none from the LF before the line).
  uint32_t InnerStart() const { return FInnerStart; }
  // States made so far, those made again after the cache was emptied
  // included.
  uint64_t Created() const { return FCreated; }
  const uint32_t* Table() const { return FTable.data(); }
  bool EolMatch(uint32_t S) const { return FStates[S >> 8].EolMatch; }

  // Fills in the entry of state S for byte B and returns it. When the cache
  // is full it is emptied first, and S (and Other, a state or a special code
  // another walk holds) are given their new codes.
  uint32_t Resolve(uint32_t& S, unsigned char B, uint32_t& Other);
  uint32_t Resolve(uint32_t& S, unsigned char B) {
    uint32_t none = kMatch;
    return Resolve(S, B, none);
  }

 private:
  static constexpr size_t kMaxStates = 2048;  // 2 MB of transitions
  static constexpr size_t kMaxSetMembers = size_t{1} << 20;

  struct TState {
    std::vector<int32_t> Set;
    int16_t Group;  // -1 at a character boundary
    bool EolMatch;
  };
  struct TKeyHash {
    size_t operator()(const std::vector<int32_t>& v) const {
      uint64_t h = 1469598103934665603ull;
      for (int32_t x : v) h = (h ^ static_cast<uint32_t>(x)) * 1099511628211ull;
      return static_cast<size_t>(h);
    }
  };

  void Reset();
  uint32_t Intern(std::vector<int32_t> Set, int16_t Group);
  // The walks of Set on character class C: kMatch, or the boundary state.
  uint32_t StepSet(const std::vector<int32_t>& Set, uint16_t C);
  std::vector<int32_t> Targets(const std::vector<int32_t>& Set, uint16_t C, bool& Accepts) const;
  bool LfAccepts(const std::vector<int32_t>& Set) const {
    for (int32_t s : Set) {
      const int32_t t = P.Step(s, fastgrep::kLF);
      if (t >= 0 && P.Accepting[static_cast<size_t>(t)]) return true;
    }
    return false;
  }

  const TFastGrepPlan& P;
  std::vector<uint32_t> FTable;
  std::vector<TState> FStates;
  std::unordered_map<std::vector<int32_t>, uint32_t, TKeyHash> FIndex;
  size_t FMembers = 0;
  uint64_t FCreated = 0;
  uint32_t FLineStart = kMatch;
  uint32_t FInnerStart = 0;
};

}  // namespace tamsel
