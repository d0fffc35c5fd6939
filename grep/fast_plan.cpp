// The plan: the line-local test, the character classes, and the needles (a
// minimum cut between the start state and the accepting states, over edges
// weighted by how common their characters are in Japanese text).
#include "grep/fast_plan.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tamsel {

namespace {

using fastgrep::IsLeadByte;
using fastgrep::kCR;
using fastgrep::kLF;

// ---------------------------------------------------------------------------
// Characters a file can hold, and how common they are.

// Whether the reader can ever hand out C inside a line or at its end: a byte
// that is not a line end, a lead byte with a trail byte that is not one, and
// the LF that ends a line. (A lead byte alone is a character before a line
// end.)
bool IsPossibleChar(uint32_t C) {
  if (C <= 0xFF) return C != 0 && C != kCR;
  const unsigned lo = C & 0xFF;
  return IsLeadByte(C >> 8) && lo != 0 && lo != kLF && lo != kCR;
}

// A rough cost of searching for character C: how often it turns up in
// Japanese text, on an arbitrary scale. kInfinite: not to be searched for.
constexpr int64_t kInfinite = int64_t{1} << 40;

int64_t CharCost(uint32_t C) {
  if (C == kLF) return kInfinite;
  if (C == 0x20) return 60;
  if (C < 0x80) return 30;
  if (C >= 0xA1 && C <= 0xDF) return 10;  // half-width katakana
  if (C <= 0xFF) return 1;
  if (C >= 0x8140 && C <= 0x81FF) return 20;  // punctuation and symbols
  if (C >= 0x8240 && C <= 0x829E) return 4;   // full-width digits and letters
  if (C >= 0x829F && C <= 0x82FF) return 35;  // hiragana
  if (C >= 0x8340 && C <= 0x8396) return 15;  // katakana
  return 4;                                   // kanji and the rest
}

// Byte frequency ranks in Japanese text (0 rare .. 255 most common), for
// choosing which bytes of a needle to look for.
// caller learns "more than Limit" without walking a huge range).
std::vector<uint32_t> PossibleChars(uint32_t Start, uint32_t End, size_t Limit) {
  std::vector<uint32_t> out;
  for (uint32_t c = Start; c <= End && out.size() <= Limit;) {
    if (c > 0xFF && !IsLeadByte(c >> 8)) {
      c = ((c >> 8) + 1) << 8;  // no character has this high byte
      continue;
    }
    if (IsPossibleChar(c)) out.push_back(c);
    ++c;
  }
  return out;
}

void AppendChar(std::string& S, uint32_t C) {
  if (C > 0xFF) S += static_cast<char>(C >> 8);
  S += static_cast<char>(C & 0xFF);
}

// A character that reads back as itself from its bytes at a character
// boundary inside a line: a plain byte, or a lead byte with a trail byte.
bool IsSelfDecoding(uint32_t C) {
  if (C <= 0xFF) return C != 0 && C != kLF && C != kCR && !IsLeadByte(C);
  return IsPossibleChar(C);
}

// Whether the characters of S hold those of K, starting at one of them.
bool HoldsAtBoundary(const std::string& S, const std::string& K) {
  for (size_t i = 0; i + K.size() <= S.size();) {
    if (S.compare(i, K.size(), K) == 0) return true;
    i += IsLeadByte(static_cast<unsigned char>(S[i])) && i + 1 < S.size() ? 2 : 1;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Needles: a minimum cut between the start state and the accepting states,
// over edges weighted by the cost of their characters.

class TNeedleFinder {
 public:
  explicit TNeedleFinder(const TFastGrepPlan& P) : P(P) {}

  // The needles, or none when every cut costs more than MaxCost or the
  // needles found would cost more than MaxNeedleCost.
  std::vector<std::string> Find(int64_t MaxCost, int64_t MaxNeedleCost);

 private:
  struct TEdge {
    int32_t To;
    int64_t Cap;
    int32_t Rev;    // index of the reverse edge in Adj[To]
    int32_t Trans;  // the automaton transition, -1 for the sink's edges
  };
  void AddEdge(int32_t From, int32_t To, int64_t Cap, int32_t Trans) {
    Adj[From].push_back({To, Cap, static_cast<int32_t>(Adj[To].size()), Trans});
    Adj[To].push_back({From, 0, static_cast<int32_t>(Adj[From].size()) - 1, -1});
  }
  // The characters every walk that reaches From has just read, in text
  // order; only transitions from the states in Sources count (null: all).
  std::vector<WChar> ExtendBack(int32_t From, const std::vector<uint8_t>* Sources) const;
  // The characters every walk from To reads before it accepts; only
  // transitions to the states in Targets count (null: all).
  std::vector<WChar> ExtendForward(int32_t To, const std::vector<uint8_t>* Targets) const;
  // The only possible character of transition t, or 0 when it has none or
  // several, or when it is an LF.
  uint32_t SoleChar(uint32_t t) const {
    std::vector<uint32_t> c = PossibleChars(P.Trans[t].StartChar, P.Trans[t].EndChar, 1);
    return c.size() == 1 && c[0] != kLF ? c[0] : 0;
  }
  bool HasPossibleChar(uint32_t t) const {
    return !PossibleChars(P.Trans[t].StartChar, P.Trans[t].EndChar, 0).empty();
  }

  const TFastGrepPlan& P;
  std::vector<std::vector<TEdge>> Adj;
  std::vector<uint8_t> Reached;                // walked into from the start
  std::vector<std::vector<uint32_t>> InTrans;  // possible transitions into a state
  std::vector<int32_t> TransFrom;              // the state a transition leaves
};

std::vector<WChar> TNeedleFinder::ExtendForward(int32_t To,
                                                const std::vector<uint8_t>* Targets) const {
  std::vector<WChar> out;
  for (int32_t s = To; !P.Accepting[s] && out.size() < 16;) {
    int32_t only = -1;
    for (uint32_t t = P.TransBegin[s]; t < P.TransBegin[s + 1]; ++t) {
      if (!HasPossibleChar(t)) continue;
      if (Targets != nullptr && !(*Targets)[static_cast<size_t>(P.Trans[t].To)]) continue;
      if (only >= 0) return out;
      only = static_cast<int32_t>(t);
    }
    if (only < 0) break;
    const uint32_t c = SoleChar(static_cast<uint32_t>(only));
    if (c == 0) break;
    out.push_back(static_cast<WChar>(c));
    s = P.Trans[static_cast<size_t>(only)].To;
  }
  return out;
}

std::vector<WChar> TNeedleFinder::ExtendBack(int32_t From,
                                             const std::vector<uint8_t>* Sources) const {
  std::vector<WChar> out;
  std::vector<int32_t> states{From};
  while (out.size() < 16) {
    uint32_t c = 0;
    std::vector<int32_t> sources;
    for (int32_t s : states) {
      // A walk may start at the start state with nothing before it.
      if (s == 0) return out;
      for (uint32_t t : InTrans[static_cast<size_t>(s)]) {
        if (Sources != nullptr && !(*Sources)[static_cast<size_t>(TransFrom[t])]) continue;
        const uint32_t tc = SoleChar(t);
        if (tc == 0 || (c != 0 && tc != c)) return out;
        c = tc;
        sources.push_back(TransFrom[t]);
      }
    }
    if (c == 0) return out;
    out.insert(out.begin(), static_cast<WChar>(c));
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    states = std::move(sources);
  }
  return out;
}

std::vector<std::string> TNeedleFinder::Find(int64_t MaxCost, int64_t MaxNeedleCost) {
  const size_t n = P.Accepting.size();
  const int32_t sink = static_cast<int32_t>(n);
  Adj.assign(n + 1, {});
  Reached.assign(n, 0);
  InTrans.assign(n, {});
  TransFrom.assign(P.Trans.size(), -1);
  for (size_t s = 0; s < n; ++s) {
    for (uint32_t t = P.TransBegin[s]; t < P.TransBegin[s + 1]; ++t) {
      TransFrom[t] = static_cast<int32_t>(s);
    }
  }
  // Walks end at the first accepting state, so only the transitions of the
  // states walked into before acceptance count.
  std::vector<int32_t> stack{0};
  Reached[0] = 1;
  size_t edges = 0;
  while (!stack.empty()) {
    const int32_t s = stack.back();
    stack.pop_back();
    if (P.Accepting[static_cast<size_t>(s)]) {
      AddEdge(s, sink, kInfinite, -1);
      continue;
    }
    for (uint32_t t = P.TransBegin[s]; t < P.TransBegin[s + 1]; ++t) {
      std::vector<uint32_t> chars = PossibleChars(P.Trans[t].StartChar, P.Trans[t].EndChar, 4);
      if (chars.empty()) continue;  // no file holds these characters
      int64_t cost = 0;
      if (chars.size() > 4) {
        cost = kInfinite;
      } else {
        for (uint32_t c : chars) cost = std::min(kInfinite, cost + CharCost(c));
      }
      const int32_t to = P.Trans[t].To;
      AddEdge(s, to, cost, static_cast<int32_t>(t));
      InTrans[static_cast<size_t>(to)].push_back(t);
      if (++edges > 20000) return {};
      if (!Reached[static_cast<size_t>(to)]) {
        Reached[static_cast<size_t>(to)] = 1;
        stack.push_back(to);
      }
    }
  }
  // Augmenting paths, shortest first, until the flow passes MaxCost.
  int64_t flow = 0;
  std::vector<std::pair<int32_t, int32_t>> prev(n + 1);
  for (;;) {
    std::fill(prev.begin(), prev.end(), std::make_pair(-1, -1));
    std::vector<int32_t> queue{0};
    prev[0] = {0, -1};
    for (size_t qi = 0; qi < queue.size() && prev[static_cast<size_t>(sink)].first < 0; ++qi) {
      const int32_t u = queue[qi];
      for (size_t e = 0; e < Adj[static_cast<size_t>(u)].size(); ++e) {
        const TEdge& edge = Adj[static_cast<size_t>(u)][e];
        if (edge.Cap > 0 && prev[static_cast<size_t>(edge.To)].first < 0) {
          prev[static_cast<size_t>(edge.To)] = {u, static_cast<int32_t>(e)};
          queue.push_back(edge.To);
        }
      }
    }
    if (prev[static_cast<size_t>(sink)].first < 0) break;
    int64_t push = kInfinite;
    for (int32_t v = sink; v != 0; v = prev[static_cast<size_t>(v)].first) {
      const auto [u, e] = prev[static_cast<size_t>(v)];
      push = std::min(push, Adj[static_cast<size_t>(u)][static_cast<size_t>(e)].Cap);
    }
    for (int32_t v = sink; v != 0; v = prev[static_cast<size_t>(v)].first) {
      const auto [u, e] = prev[static_cast<size_t>(v)];
      TEdge& edge = Adj[static_cast<size_t>(u)][static_cast<size_t>(e)];
      edge.Cap -= push;
      Adj[static_cast<size_t>(v)][static_cast<size_t>(edge.Rev)].Cap += push;
    }
    flow += push;
    if (flow > MaxCost) return {};
  }
  // The cut: edges from the start's side of the residual graph to the other.
  std::vector<uint8_t> side(n + 1, 0);
  std::vector<int32_t> queue{0};
  side[0] = 1;
  for (size_t qi = 0; qi < queue.size(); ++qi) {
    for (const TEdge& edge : Adj[static_cast<size_t>(queue[qi])]) {
      if (edge.Cap > 0 && !side[static_cast<size_t>(edge.To)]) {
        side[static_cast<size_t>(edge.To)] = 1;
        queue.push_back(edge.To);
      }
    }
  }
  // A match may cross the cut more than once. Before its first crossing it
  // stays on the start's side; after its last one, among the states that
  // reach acceptance without crossing. Either restriction lengthens the
  // needle on one side, with the other side taken unrestricted.
  std::vector<uint8_t> isCut(P.Trans.size(), 0);
  for (size_t u = 0; u < n; ++u) {
    if (!side[u]) continue;
    for (const TEdge& edge : Adj[u]) {
      if (edge.Trans >= 0 && !side[static_cast<size_t>(edge.To)]) {
        isCut[static_cast<size_t>(edge.Trans)] = 1;
      }
    }
  }
  std::vector<uint8_t> finishes(n, 0);
  std::vector<int32_t> pending;
  for (size_t s = 0; s < n; ++s) {
    if (Reached[s] && P.Accepting[s]) {
      finishes[s] = 1;
      pending.push_back(static_cast<int32_t>(s));
    }
  }
  while (!pending.empty()) {
    const int32_t s = pending.back();
    pending.pop_back();
    for (uint32_t t : InTrans[static_cast<size_t>(s)]) {
      const size_t from = static_cast<size_t>(TransFrom[t]);
      if (!isCut[t] && !finishes[from]) {
        finishes[from] = 1;
        pending.push_back(static_cast<int32_t>(from));
      }
    }
  }
  std::vector<std::string> needles;
  for (size_t t = 0; t < P.Trans.size(); ++t) {
    if (!isCut[t]) continue;
    const int32_t u = TransFrom[t];
    const int32_t v = P.Trans[t].To;
    std::vector<WChar> before = ExtendBack(u, nullptr);
    std::vector<WChar> after = ExtendForward(v, &finishes);
    std::vector<WChar> before2 = ExtendBack(u, &side);
    std::vector<WChar> after2 = ExtendForward(v, nullptr);
    if (before2.size() + after2.size() > before.size() + after.size()) {
      before = std::move(before2);
      after = std::move(after2);
    }
    for (uint32_t c : PossibleChars(P.Trans[t].StartChar, P.Trans[t].EndChar, 4)) {
      std::string s;
      for (WChar b : before) AppendChar(s, b);
      AppendChar(s, c);
      for (WChar a : after) AppendChar(s, a);
      needles.push_back(s.substr(0, 32));
    }
  }
  // A needle that holds another at a character boundary is implied by it.
  // Only there: ファイル (83 74 83 40 ...) holds the bytes of tァ (74 83 40)
  // inside its first character, which the search, finding tァ inside a
  // character, would pass by.
  std::sort(needles.begin(), needles.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  std::vector<std::string> kept;
  for (const std::string& s : needles) {
    if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return HoldsAtBoundary(s, k); })) {
      kept.push_back(s);
    }
  }
  if (kept.empty() || kept.size() > 8) return {};
  // What the search will meet: a longer needle turns up far less often than
  // its rarest character.
  int64_t cost = 0;
  for (const std::string& k : kept) {
    int64_t rarest = kInfinite;
    size_t chars = 0;
    for (size_t i = 0; i < k.size(); ++chars) {
      const unsigned char b = static_cast<unsigned char>(k[i]);
      const bool pair = IsLeadByte(b) && i + 1 < k.size();
      rarest =
          std::min(rarest, CharCost(pair ? (b << 8) | static_cast<unsigned char>(k[i + 1]) : b));
      i += pair ? 2 : 1;
    }
    cost += chars >= 3 ? rarest / 4 : chars == 2 ? rarest / 2 : rarest;
  }
  if (cost > MaxNeedleCost) return {};
  return kept;
}

}  // namespace

// ---------------------------------------------------------------------------
// The plan.

namespace {

// The most characters a walk from the start state reads before it accepts,
// or -1 when a walk can go round a loop (or reads more than Limit).
int32_t LongestMatch(const TFastGrepPlan& P, int32_t Limit) {
  const size_t n = P.Accepting.size();
  std::vector<int32_t> longest(n, -2);  // -2: not seen; -3: being walked
  // An explicit stack: a chain of thousands of states must not overflow.
  struct TFrame {
    int32_t State;
    uint32_t Next;  // the next transition to follow
    int32_t Best;
  };
  std::vector<TFrame> stack{{0, P.TransBegin[0], 0}};
  longest[0] = -3;
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (f.Next == P.TransBegin[static_cast<size_t>(f.State) + 1]) {
      longest[static_cast<size_t>(f.State)] = f.Best;
      const int32_t done = f.Best;
      stack.pop_back();
      if (!stack.empty()) stack.back().Best = std::max(stack.back().Best, 1 + done);
      continue;
    }
    const int32_t to = P.Trans[f.Next++].To;
    // A walk stops at the first accepting state after its first step.
    if (P.Accepting[static_cast<size_t>(to)]) {
      f.Best = std::max(f.Best, 1);
      continue;
    }
    const int32_t known = longest[static_cast<size_t>(to)];
    if (known == -3) return -1;  // a loop
    if (known >= 0) {
      f.Best = std::max(f.Best, 1 + known);
    } else {
      longest[static_cast<size_t>(to)] = -3;
      stack.push_back({to, P.TransBegin[static_cast<size_t>(to)], 0});
    }
    if (stack.size() > static_cast<size_t>(Limit)) return -1;
  }
  return longest[0] <= Limit ? longest[0] : -1;
}

// The character of code page 932 text S at byte I (a lead byte that ends S
// alone), I moved past it.
WChar NextChar(const std::string& S, size_t& I) {
  const unsigned char b = static_cast<unsigned char>(S[I]);
  if (IsDBCSLeadByte(b) && I + 1 < S.size()) {
    I += 2;
    return static_cast<WChar>(b << 8 | static_cast<unsigned char>(S[I - 1]));
  }
  ++I;
  return b;
}

// The plan, its needles spelled in UTF-8 as well.
std::shared_ptr<const TFastGrepPlan> WithUtf8Needles(std::shared_ptr<TFastGrepPlan> Plan) {
  TFastGrepPlan& P = *Plan;
  const bool automaton = P.Mode == TFastGrepPlan::fgm_Automaton;
  for (const std::string& n : P.Needles) P.NeedleMatches.push_back(P.MatchesWithin(n));
  P.Utf8Usable = NeedlesInUtf8(automaton ? P.RawNeedles : P.Needles, P.Utf8Needles);
  if (!P.Utf8Usable) return Plan;
  TCp932Converter converter(tenc_Utf8);
  std::string cp932;
  P.Utf8WholeLiteral = P.Mode == TFastGrepPlan::fgm_Literal && !P.AnchorHead && !P.AnchorTail;
  for (const std::string& spelling : P.Utf8Needles) {
    const bool whole = ConvertAsLine(
        converter, reinterpret_cast<const unsigned char*>(spelling.data()), spelling.size(), cp932);
    if (!whole || P.Mode != TFastGrepPlan::fgm_Literal || cp932 != P.Needles[0]) {
      P.Utf8WholeLiteral = false;
    }
    P.Utf8NeedleMatches.push_back(whole && P.MatchesWithin(cp932));
  }
  return Plan;
}

}  // namespace

std::shared_ptr<const TFastGrepPlan> TFastGrepPlan::Make(const TRE_DFA& DFA) {
  auto plan = std::make_shared<TFastGrepPlan>();
  TFastGrepPlan& P = *plan;
  const size_t n = DFA.StateList.size();
  if (n == 0 || DFA.pInitialState == nullptr) return nullptr;

  // States by index, the start state first: the others keep their order.
  const int32_t start = DFA.pInitialState->Number;
  auto index = [start](const RE_DFAState_t* S) {
    return S->Number == start ? 0 : S->Number < start ? S->Number + 1 : S->Number;
  };
  std::vector<const RE_DFAState_t*> states;
  states.reserve(n);
  states.push_back(DFA.pInitialState);
  for (const auto& s : DFA.StateList) {
    if (s.get() != DFA.pInitialState) states.push_back(s.get());
  }
  P.TransBegin.reserve(n + 1);
  for (const RE_DFAState_t* s : states) {
    P.TransBegin.push_back(static_cast<uint32_t>(P.Trans.size()));
    P.Accepting.push_back(s->Accepted != 0);
    for (const RE_DFAStateSub_t& sub : s->SubList) {
      P.Trans.push_back({sub.CharClass.StartChar, sub.CharClass.EndChar, index(sub.TransitTo)});
    }
  }
  P.TransBegin.push_back(static_cast<uint32_t>(P.Trans.size()));

  // Line-local: after at least one character, reading an LF from a state
  // that has not accepted leads nowhere a walk could go on from.
  {
    std::vector<uint8_t> seen(n, 0);
    std::vector<int32_t> stack;
    for (uint32_t t = P.TransBegin[0]; t < P.TransBegin[1]; ++t) {
      const int32_t to = P.Trans[t].To;
      if (!seen[static_cast<size_t>(to)]) {
        seen[static_cast<size_t>(to)] = 1;
        stack.push_back(to);
      }
    }
    while (!stack.empty()) {
      const int32_t s = stack.back();
      stack.pop_back();
      if (P.Accepting[static_cast<size_t>(s)]) continue;
      const int32_t after = P.Step(s, kLF);
      if (after >= 0 && !P.Accepting[static_cast<size_t>(after)] &&
          P.TransBegin[static_cast<size_t>(after)] !=
              P.TransBegin[static_cast<size_t>(after) + 1]) {
        return nullptr;
      }
      for (uint32_t t = P.TransBegin[s]; t < P.TransBegin[s + 1]; ++t) {
        const int32_t to = P.Trans[t].To;
        if (!seen[static_cast<size_t>(to)]) {
          seen[static_cast<size_t>(to)] = 1;
          stack.push_back(to);
        }
      }
    }
  }
  P.AfterLineHead = P.Step(0, kLF);

  // Character classes from the range boundaries.
  // Marked on a row of every character rather than sorted: a trie of many
  // words has millions of transitions and few distinct bounds.
  std::vector<bool> isBound(0x10000, false);
  isBound[0] = true;
  for (const TTrans& t : P.Trans) {
    isBound[t.StartChar] = true;
    if (t.EndChar < 0xFFFF) isBound[t.EndChar + 1u] = true;
  }
  std::vector<uint32_t> bounds;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (isBound[c]) bounds.push_back(c);
  }
  if (bounds.size() > 0xFFFF) return nullptr;
  for (uint32_t b : bounds) P.ClassStart.push_back(static_cast<WChar>(b));
  auto classOf = [&](uint32_t c) {
    return static_cast<uint16_t>(std::upper_bound(bounds.begin(), bounds.end(), c) -
                                 bounds.begin() - 1);
  };
  // Most lead bytes lie in one class with all their trail bytes; only those
  // that a range boundary cuts need a row of their own.
  std::map<std::vector<uint16_t>, int16_t> groups;
  for (unsigned b = 0; b < 256; ++b) {
    P.SingleClass[b] = classOf(b);
    P.LeadGroup[b] = -1;
    if (!IsLeadByte(b)) continue;
    // The key: the class of the lead byte alone, then the trail bytes'
    // classes (just one for a lead byte that no boundary cuts).
    const uint16_t first = classOf(b << 8);
    const bool cut = first != classOf((b << 8) | 0xFF);
    std::vector<uint16_t> key{P.SingleClass[b], first};
    if (cut) {
      key.resize(258);
      for (unsigned t = 0; t < 256; ++t) key[2 + t] = classOf((b << 8) | t);
    }
    auto [it, added] = groups.emplace(std::move(key), static_cast<int16_t>(groups.size()));
    if (added) {
      if (cut) {
        P.GroupTrailClass.insert(P.GroupTrailClass.end(), it->first.begin() + 2, it->first.end());
      } else {
        P.GroupTrailClass.insert(P.GroupTrailClass.end(), 256, first);
      }
      P.GroupLoneClass.push_back(P.SingleClass[b]);
    }
    P.LeadGroup[b] = it->second;
  }

  // Whether every character a UTF-8 file can hold, as converted, is a match
  // by itself: what the conversion gives (〓 for what code page 932 lacks, a
  // space for a NUL).
  P.AnyCharMatches = true;
  for (size_t k = 0; k < P.ClassStart.size() && P.AnyCharMatches; ++k) {
    const int32_t to = P.Step(0, P.ClassStart[k]);
    if (to >= 0 && P.Accepting[static_cast<size_t>(to)]) continue;
    const uint32_t last = k + 1 < P.ClassStart.size() ? P.ClassStart[k + 1] - 1u : 0xFFFFu;
    for (uint32_t c = P.ClassStart[k]; c <= last && P.AnyCharMatches; ++c) {
      if (c != 0 && c != kLF && c != kCR && !Cp932SourcesOf(static_cast<uint16_t>(c)).empty()) {
        P.AnyCharMatches = false;
      }
    }
  }

  P.MaxMatchChars = LongestMatch(P, 64);

  // The search: a plain string whose characters read back from their bytes
  // needs no automaton; otherwise needles, when cheap enough to look for.
  if (DFA.RegExpIsSimple) {
    std::vector<WChar> chars;
    for (int32_t s = 0; P.TransBegin[s] != P.TransBegin[s + 1]; s = P.Trans[P.TransBegin[s]].To) {
      chars.push_back(P.Trans[P.TransBegin[s]].StartChar);
    }
    size_t from = 0, to = chars.size();
    if (to > 0 && chars[0] == kLF) {
      P.AnchorHead = true;
      ++from;
    }
    if (to > from && chars[to - 1] == kLF) {
      P.AnchorTail = true;
      --to;
    }
    bool self = from < to;
    std::string needle;
    for (size_t i = from; i < to && self; ++i) {
      self = IsSelfDecoding(chars[i]);
      AppendChar(needle, chars[i]);
    }
    if (self && needle.size() <= 32) {
      P.Mode = fgm_Literal;
      P.Needles.push_back(needle);
      return WithUtf8Needles(std::move(plan));
    }
    P.AnchorHead = P.AnchorTail = false;
  }
  if (P.AfterLineHead < 0 || !P.Accepting[static_cast<size_t>(P.AfterLineHead)]) {
    // Searching for needles pays while they are rarer than about one
    // katakana character and a half.
    P.Needles = TNeedleFinder(P).Find(200, 24);
    if (!P.Needles.empty()) {
      P.Mode = fgm_Prefiltered;
    } else {
      // Converting every line of a UTF-8 file costs about as much as
      // looking closely at the lines that hold a needle four times as
      // common.
      P.RawNeedles = TNeedleFinder(P).Find(200, 64);
    }
  }
  return WithUtf8Needles(std::move(plan));
}

bool TFastGrepPlan::MatchesWithin(const std::string& S) const {
  int32_t s = 0;
  for (size_t i = 0; i < S.size();) {
    if (Accepting[static_cast<size_t>(s)]) return true;
    s = Step(s, NextChar(S, i));
    if (s < 0) return false;
  }
  return Accepting[static_cast<size_t>(s)];
}

std::string TFastGrepPlan::Describe() const {
  switch (Mode) {
    case fgm_Literal:
      return "literal";
    case fgm_Prefiltered:
      return "prefiltered " + std::to_string(Needles.size());
    case fgm_Automaton:
      break;
  }
  if (!RawNeedles.empty())
    return "automaton, prefiltered " + std::to_string(RawNeedles.size()) + " raw";
  return "automaton";
}

namespace {

void AppendUtf8(std::string& S, char32_t U) {
  if (U < 0x80) {
    S += static_cast<char>(U);
  } else if (U < 0x800) {
    S += static_cast<char>(0xC0 | U >> 6);
    S += static_cast<char>(0x80 | (U & 0x3F));
  } else if (U < 0x10000) {
    S += static_cast<char>(0xE0 | U >> 12);
    S += static_cast<char>(0x80 | (U >> 6 & 0x3F));
    S += static_cast<char>(0x80 | (U & 0x3F));
  } else {
    S += static_cast<char>(0xF0 | U >> 18);
    S += static_cast<char>(0x80 | (U >> 12 & 0x3F));
    S += static_cast<char>(0x80 | (U >> 6 & 0x3F));
    S += static_cast<char>(0x80 | (U & 0x3F));
  }
}

}  // namespace

bool NeedlesInUtf8(const std::vector<std::string>& Needles, std::vector<std::string>& Utf8) {
  constexpr size_t kMaxSpellings = 4;  // of one needle
  constexpr size_t kMaxNeedles = 8;    // in all, as the needle search takes them
  Utf8.clear();
  for (const std::string& needle : Needles) {
    // The spellings of each character; empty for 〓.
    std::vector<std::vector<char32_t>> chars;
    bool found = true;
    for (size_t i = 0; i < needle.size();) {
      const uint16_t code = NextChar(needle, i);
      // 〓 stands for every character code page 932 lacks: no run holds it.
      if (code == (kReplacementLead << 8 | kReplacementTrail)) {
        chars.emplace_back();
        continue;
      }
      // The reader takes a NUL for a space, and the raw buffer keeps it.
      std::vector<char32_t> sources =
          code == 0x20 ? std::vector<char32_t>{0x00, 0x20} : Cp932SourcesOf(code);
      if (sources.empty()) found = false;  // no converted text holds it
      chars.push_back(std::move(sources));
    }
    if (!found) continue;
    // The run with the longest shortest spelling and few spellings.
    size_t bestFrom = 0, bestTo = 0, bestLen = 0;
    for (size_t from = 0; from < chars.size(); ++from) {
      size_t spellings = 1, len = 0;
      for (size_t to = from; to < chars.size() && !chars[to].empty(); ++to) {
        spellings *= chars[to].size();
        if (spellings > kMaxSpellings) break;
        std::string shortest;
        AppendUtf8(shortest, chars[to].front());
        len += shortest.size();
        if (len > bestLen) {
          bestFrom = from;
          bestTo = to + 1;
          bestLen = len;
        }
      }
    }
    if (bestLen == 0) return false;
    std::vector<std::string> spellings{std::string()};
    for (size_t k = bestFrom; k < bestTo; ++k) {
      std::vector<std::string> longer;
      for (const std::string& s : spellings) {
        for (char32_t u : chars[k]) {
          longer.push_back(s);
          AppendUtf8(longer.back(), u);
        }
      }
      spellings = std::move(longer);
    }
    for (std::string& s : spellings) Utf8.push_back(std::move(s));
    if (Utf8.size() > kMaxNeedles) return false;
  }
  return true;
}

}  // namespace tamsel

namespace tamsel {

bool ConvertAsLine(TCp932Converter& Conv, const unsigned char* P, size_t N, std::string& Out) {
  // No character takes more bytes in code page 932 than in UTF-8.
  Out.resize(N);
  const TCp932Converter::TStep step =
      Conv.Convert(P, N, reinterpret_cast<unsigned char*>(Out.data()), Out.size());
  Out.resize(step.Written);
  for (char* z = Out.data();
       (z = static_cast<char*>(std::memchr(z, 0, Out.data() + Out.size() - z))) != nullptr;) {
    *z = ' ';
  }
  return step.Read == N;
}

}  // namespace tamsel
