// The file grep. Every character of the file, in order, is tried as the start
// of a match; as soon as a match is complete the current line is reported and
// the next start tried is the LF that ends it, so each line is reported at
// most once and the shortest match decides. The automaton search reads
// further characters only while the DFA has a transition; the literal search
// compares characters.
//
// A running search owns its reader and its automaton (a shared_ptr taken at
// its start) or character array, so an OnMatch handler may set other
// patterns, evict cache entries or start another search on this component.
#include "grep/grep.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "grep/lazy_dfa.h"
#include "regex/front/preprocessor.h"

namespace tamsel {

namespace {

// Opens the reader; an empty file is no error, it just has nothing to report.
std::unique_ptr<TTxtFile> OpenReader(const std::string& FileName, const bool* pCancel,
                                     const TTextReadOptions& Options) {
  try {
    return std::make_unique<TTxtFile>(FileName, pCancel, Options);
  } catch (const EEndOfFile&) {
    return nullptr;
  }
}

// Raises OnMatch with the current line. The handler is copied first, so that
// it may reassign OnMatch while it runs.
void ReportLine(TGrep& Grep, TTxtFile& Reader) {
  RE_LineInfo_t info = Reader.GetThisLine();
  // A file read in the notation: its header and footer are not searched.
  if (!Reader.SourceInfo().Layout.InBody(info.LineNo)) return;
  if (Grep.LineSink != nullptr) {
    Grep.LineSink->push_back(info.LineNo);
    if (static_cast<int64_t>(Grep.LineSink->size()) % TGrep::kLineSinkPoll == 0) Grep.PollLineSink();
    return;
  }
  if (TGrepOnMatch handler = Grep.OnMatch) handler(Grep, info);
}

// The characters of a plain-string pattern, read off the automaton's chain of
// single-character transitions. Splitting the plain string's bytes again
// would not always give them back: an escape such as "\x81" followed by "a"
// is two characters, but its bytes read as one double-byte character.
std::vector<WChar> SimpleChars(const TRE_DFA& DFA) {
  std::vector<WChar> chars;
  if (!DFA.RegExpIsSimple) return chars;
  for (RE_pDFAState_t s = DFA.pInitialState; !s->SubList.empty();
       s = s->SubList.front().TransitTo) {
    chars.push_back(s->SubList.front().CharClass.StartChar);
  }
  return chars;
}


// Remembers how walks went on from (position, DFA state) pairs: the walk
// from such a pair is the same whichever start reached it, so once one walk
// has accepted or died from it, a later walk that reaches it ends there with
// the same outcome. Open addressing; when full, the pairs behind the base
// (which no walk can reach again) are dropped, and if that frees too little
// everything is, which only forgets and never changes what is reported.
class TWalkOutcomes {
 public:
  enum TOutcome_t : uint8_t { wo_Unknown, wo_Dies, wo_Accepts };

  TOutcome_t Find(uint64_t Position, RE_pDFAState_t S) const {
    if (FCount == 0) return wo_Unknown;
    for (size_t i = Slot(Position, S);; i = (i + 1) & FMask) {
      if (FTable[i].State == nullptr) return wo_Unknown;
      if (FTable[i].Position == Position && FTable[i].State == S) return FTable[i].Outcome;
    }
  }
  // Positions below Behind are never looked up again.
  void Insert(uint64_t Position, RE_pDFAState_t S, TOutcome_t Outcome, uint64_t Behind) {
    if (2 * (FCount + 1) > FTable.size()) {
      if (FTable.size() < kMaxSlots) {
        Rebuild(2 * FTable.size(), 0);
      } else {
        Rebuild(FTable.size(), Behind);
        if (4 * FCount > FTable.size()) Rebuild(FTable.size(), UINT64_MAX);
      }
    }
    Put({Position, S, Outcome});
  }

 private:
  static constexpr size_t kMaxSlots = size_t{1} << 20;
  struct TEntry {
    uint64_t Position = 0;
    RE_pDFAState_t State = nullptr;
    TOutcome_t Outcome = wo_Unknown;
  };
  size_t Slot(uint64_t Position, RE_pDFAState_t S) const {
    uint64_t h = Position * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<uintptr_t>(S);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h >> 32) & FMask;
  }
  void Put(const TEntry& E) {
    for (size_t i = Slot(E.Position, E.State);; i = (i + 1) & FMask) {
      if (FTable[i].State == nullptr) {
        FTable[i] = E;
        ++FCount;
        return;
      }
      if (FTable[i].Position == E.Position && FTable[i].State == E.State) return;
    }
  }
  // A table of Slots slots holding the entries at or past Keep.
  void Rebuild(size_t Slots, uint64_t Keep) {
    std::vector<TEntry> old = std::exchange(FTable, std::vector<TEntry>(Slots));
    FMask = Slots - 1;
    FCount = 0;
    for (const TEntry& e : old) {
      if (e.State != nullptr && e.Position >= Keep) Put(e);
    }
  }
  std::vector<TEntry> FTable = std::vector<TEntry>(1024);
  size_t FMask = 1023;
  size_t FCount = 0;
};

// The automaton search of GrepByRegExp, reporting the same lines, for the
// automata the fast search does not take: those whose walks may read past a
// line end. Trying every start costs the length of the line (or of the rest
// of the file, for "a[^b]*c" or "(a|\n)*c") per start; remembering how walks
// ended lets a walk stop soon after it joins one that went before, whether
// that one died or accepted, so the search stays linear in the file.
//
// Positions are the reader's offsets, which name the same byte across fills
// and reports. All walks step over the same character boundaries, so two
// walks that have joined stay joined: they look up and record only the first
// position in each block of kBlock bytes. A long walk thins its records out,
// keeping every second, fourth, ... block, to keep at most kMaxRecords: a
// walk that joins it late pays at most that spacing, and then records its
// own way up to there, so the next walk joins within a block.
void GrepRememberingWalks(TGrep& Grep, const std::shared_ptr<const TRE_DFA>& DFA,
                          const std::string& FileName, const TTextReadOptions& Options) {
  const RE_pDFAState_t s0 = DFA->pInitialState;
  // Past the end of the file the lookahead reads 0 for ever; see GrepByRegExp.
  const size_t maxZeros = DFA->StateList.size();
  std::unique_ptr<TTxtFile> reader = OpenReader(FileName, &Grep.Cancel, Options);
  if (!reader) return;
  constexpr unsigned kBlockBits = 4;  // blocks of 16 bytes
  constexpr size_t kMaxRecords = size_t{1} << 14;
  TWalkOutcomes outcomes;
  std::vector<std::pair<uint64_t, RE_pDFAState_t>> records;
  try {
    for (;;) {
      uint64_t block = reader->BasePosition() >> kBlockBits;
      RE_pDFAState_t s = TRegularExpression::NextDFAState(s0, reader->AdvanceBase());
      uint64_t spacing = 1;  // record every spacing-th block
      size_t zeros = 0;
      TWalkOutcomes::TOutcome_t outcome = TWalkOutcomes::wo_Dies;
      records.clear();
      while (s != nullptr) {
        if (s->Accepted != 0) {
          outcome = TWalkOutcomes::wo_Accepts;
          break;
        }
        const uint64_t at = reader->ForwardPosition();
        if (at >> kBlockBits != block) {
          block = at >> kBlockBits;
          const TWalkOutcomes::TOutcome_t known = outcomes.Find(at, s);
          if (known != TWalkOutcomes::wo_Unknown) {
            outcome = known;
            break;
          }
          if (block % spacing == 0) {
            if (records.size() == kMaxRecords) {
              spacing *= 2;
              std::erase_if(records,
                            [&](const auto& r) { return (r.first >> kBlockBits) % spacing != 0; });
            }
            if (block % spacing == 0) records.emplace_back(at, s);
          }
        }
        const WChar c = reader->GetWChar();
        if (c == 0 && ++zeros > maxZeros) break;
        s = TRegularExpression::NextDFAState(s, c);
      }
      const uint64_t behind = reader->BasePosition();
      for (const auto& [position, state] : records) {
        outcomes.Insert(position, state, outcome, behind);
      }
      if (outcome == TWalkOutcomes::wo_Accepts) ReportLine(Grep, *reader);
    }
  } catch (const EEndOfFile&) {
  }
}

}  // namespace

TGrep::TGrep(TComponent* AOwner) : TRegularExpression(AOwner) {
  GetListOfFuzzyCharDic().push_back(&RE_FuzzyCharDic());
  // The empty pattern is current: choose its procedure so that Grep works
  // before any pattern is set.
  FGrepProc = GetRegExpIsSimple() ? &TGrep::GrepByStr : &TGrep::GrepByRegExp;
}

void TGrep::SetRegExp(const std::string& V) {
  TRegularExpression::SetRegExp(V);
  FGrepProc = GetRegExpIsSimple() ? &TGrep::GrepByStr : &TGrep::GrepByRegExp;
}

TTextReadOptions TGrep::FileOptions() {
  TTextReadOptions options = ReadOptions;
  options.pInfo = &SourceInfo;
  return options;
}

std::shared_ptr<const TFastGrepPlan> TGrep::FastPlanFor(const std::shared_ptr<const TRE_DFA>& DFA) {
  if (FFastPlanDFA.lock() != DFA) {
    FFastPlan = TFastGrepPlan::Make(*DFA);
    FFastPlanDFA = DFA;
  }
  return FFastPlan;
}

void TGrep::Grep(const std::string& FileName) {
  // Without a handler or a sink the procedures return at once; a plain-string search
  // of an automaton that is no plain string reports nothing.
  const std::shared_ptr<const TRE_DFA> dfa = GetCurrentDFAShared();
  LinesRead = -1;
  if (!Wanted() || (FGrepProc == &TGrep::GrepByStr && !dfa->RegExpIsSimple)) {
    (this->*FGrepProc)(FileName);
    return;
  }
  const std::shared_ptr<const TFastGrepPlan> plan = FastPlanFor(dfa);
  if (!plan) {
    if (FGrepProc != &TGrep::GrepByRegExp) {
      (this->*FGrepProc)(FileName);
      return;
    }
    Cancel = false;
    GrepRememberingWalks(*this, dfa, FileName, FileOptions());
    return;
  }
  Cancel = false;
  if (FLazyLent) {
    FastGrep(*this, *plan, FileName, FileOptions());
    return;
  }
  if (FLazyPlan != plan) {
    FLazyDFA = std::make_shared<TLazyDFA>(*plan);
    FLazyPlan = plan;
  }
  FLazyLent = true;
  struct TGiveBack {
    bool& Lent;
    ~TGiveBack() { Lent = false; }
  } giveBack{FLazyLent};
  FastGrep(*this, *plan, FileName, FileOptions(), FLazyDFA.get());
}

void TGrep::GrepByRegExp(const std::string& FileName) {
  if (!Wanted()) return;
  Cancel = false;
  const std::shared_ptr<const TRE_DFA> dfa = GetCurrentDFAShared();
  const RE_pDFAState_t s0 = dfa->pInitialState;
  // Past the end of the file the lookahead reads 0 for ever. A walk that has
  // read more zeros than the DFA has states without accepting is in a cycle
  // and can never accept.
  const size_t maxZeros = dfa->StateList.size();
  std::unique_ptr<TTxtFile> reader = OpenReader(FileName, &Cancel, FileOptions());
  if (!reader) return;
  try {
    for (;;) {
      RE_pDFAState_t s = NextDFAState(s0, reader->AdvanceBase());
      size_t zeros = 0;
      while (s != nullptr) {
        if (s->Accepted != 0) {
          ReportLine(*this, *reader);
          break;
        }
        const WChar c = reader->GetWChar();
        if (c == 0 && ++zeros > maxZeros) break;
        s = NextDFAState(s, c);
      }
    }
  } catch (const EEndOfFile&) {
  }
}

void TGrep::GrepByStr(const std::string& FileName) {
  Cancel = false;
  const std::shared_ptr<const TRE_DFA> dfa = GetCurrentDFAShared();
  if (!Wanted()) return;
  std::unique_ptr<TTxtFile> reader = OpenReader(FileName, &Cancel, FileOptions());
  if (!reader) return;
  // The pattern's characters and a terminating 0, which the base never
  // returns: the empty pattern reports nothing.
  std::vector<WChar> chars = SimpleChars(*dfa);
  const size_t n = chars.size();
  chars.push_back(0);
  try {
    for (;;) {
      if (reader->AdvanceBase() != chars[0]) continue;
      for (size_t i = 1;; ++i) {
        if (i == n) {
          ReportLine(*this, *reader);
          break;
        }
        if (reader->GetWChar() != chars[i]) break;
      }
    }
  } catch (const EEndOfFile&) {
  }
}

}  // namespace tamsel
