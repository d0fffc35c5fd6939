#include "app/search_result.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/line_index.h"
#include "grep/txt_file.h"
#include "platform/exception.h"
#include "regex/match/match_core.h"
#include "words/lemma_search.h"

namespace tamsel {

namespace {

// Asks for the 2 MiB pages wholly inside [P, P + Bytes) to be large ones.
void AdviseLargePages(void* P, size_t Bytes) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(P) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(P) + Bytes) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

TFileIdentity IdentifyFile(const std::string& Path) {
  TFileIdentity id;
  id.Path = Path;
  struct stat st {};
  if (::stat(Path.c_str(), &st) == 0) {
    id.Size = static_cast<int64_t>(st.st_size);
    id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return id;
}

void ApplyRequest(TRegularExpression& Target, const TSearchRequest& Request) {
  // The built-in fuzzy-character dictionary is what あいまい検索 means; a
  // component that was not born with it (a matcher) is given it here.
  auto& fuzzy = Target.GetListOfFuzzyCharDic();
  if (std::find(fuzzy.begin(), fuzzy.end(), &RE_FuzzyCharDic()) == fuzzy.end()) {
    fuzzy.push_back(&RE_FuzzyCharDic());
  }
  auto& synonyms = Target.GetListOfSynonymDic();
  synonyms.clear();
  if (Request.SynonymDic) synonyms.push_back(Request.SynonymDic.get());
  Target.SetUseFuzzyCharDic(Request.Fuzzy);
  Target.SetUseSynonymDic(Request.Synonyms);
  Target.SetUseEquivalentCodes(Request.EquivalentCodes);
  Target.SetRegExp(Request.Pattern);
}

TReadingMode_t NotationOf(TReadMode Mode) {
  switch (Mode) {
    case TReadMode::Text:
      return rdm_Text;
    case TReadMode::Readings:
      return rdm_Readings;
    default:
      return rdm_Stored;
  }
}

TSearchResult::TSearchResult(TSearchRequest Request, int64_t LineCount)
    : FRequest(std::move(Request)), FLineCount(LineCount) {
  // A line is a hit once at most: room for every line is taken up front
  // (as address space; only what the hits fill becomes memory), so millions
  // of hits are not copied as the list grows.
  if (!FRequest.Pattern.empty() && LineCount > 0) {
    FHits.reserve(static_cast<size_t>(LineCount) + 1);
    // A search of millions of hits fills it in one go: in large pages that
    // is a fault per 2 MiB instead of one per 4 KiB, a third of the
    // window's work for a search of ".".
    AdviseLargePages(FHits.data(), FHits.capacity() * sizeof(int64_t));
  }
}

TSearchResult::~TSearchResult() = default;

void TSearchResult::AddHits(std::span<const int64_t> LineNos) {
  FHits.insert(FHits.end(), LineNos.begin(), LineNos.end());
}

std::vector<int64_t> TSearchResult::MeasuredHits() const {
  std::vector<int64_t> hits = FHits;
  for (int64_t& line : hits) line -= FMeasuredFrom;
  return hits;
}

int32_t TSearchResult::Ordinal(size_t Hit) const {
  int32_t n = 1;
  while (Hit >= static_cast<size_t>(n) && FHits[Hit - n] == FHits[Hit]) ++n;
  return n;
}

void TSearchResult::OpenText() const {
  if (FOpened) return;
  FOpened = true;
  try {
    FLines = std::make_unique<TLineIndex>(FRequest.File.Path, FRequest.Encoding);
  } catch (const Exception&) {
    FLines.reset();  // the search reports the file's trouble; the lines stay empty
  }
  if (!FRequest.Lemma.empty() && FRequest.Model) {
    FAnalyzer = std::make_unique<TMorphAnalyzer>(FRequest.Model);
    return;
  }
  if (FRequest.Pattern.empty()) return;
  FMatcher = std::make_unique<TMatchCORE>(nullptr);
  try {
    ApplyRequest(*FMatcher, FRequest);
  } catch (const Exception&) {
    FMatcher.reset();  // the search compiled it; a matcher that cannot marks nothing
  }
}

TMatchCORE* TSearchResult::Matcher() const {
  OpenText();
  return FMatcher.get();
}

std::vector<TMatchSpan> TSearchResult::Spans(const std::string& Line) const {
  OpenText();
  std::vector<TMatchSpan> spans;
  if (FMatcher) {
    spans = FindMatches(*FMatcher, Line);
  } else if (FAnalyzer) {
    try {
      for (const TByteSpan& s : LemmaSpans(*FAnalyzer, Line, FRequest.Lemma)) spans.push_back({s.Begin, s.End});
    } catch (const Exception&) {
      spans.clear();  // the search reported the line MeCab could not analyse
    }
  }
  return spans;
}

TResultLine TSearchResult::Make(std::string Stored) const {
  TResultLine line;
  line.Stored = std::move(Stored);
  line.Display = FRequest.Mode == TReadMode::Stored
                     ? line.Stored
                     : AozoraReadLine(line.Stored, NotationOf(FRequest.Mode));
  line.Gaiji = AozoraGaijiShown(line.Stored, NotationOf(FRequest.Mode));
  line.Spans = Spans(line.Display);
  return line;
}

TResultLine TSearchResult::Line(int64_t LineNo) const {
  OpenText();
  if (!FLines) return {};
  try {
    return Make(FLines->Line(LineNo));
  } catch (const Exception&) {
    return {};  // the file went away since
  }
}

void TSearchResult::ForEachLine(
    const std::vector<int64_t>& LineNos,
    const std::function<void(int64_t LineNo, const TResultLine& Line)>& Visit) const {
  OpenText();
  if (!FLines) return;
  FLines->ForEach(LineNos, [&](int64_t LineNo, const std::string& Stored) { Visit(LineNo, Make(Stored)); });
}

std::vector<size_t> TSearchResult::SortedHits(TConcordanceOrder Order) const {
  OpenText();
  std::vector<size_t> order(FHits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (Order == TConcordanceOrder::LineNo || !FLines || (!FMatcher && !FAnalyzer)) return order;
  // Keyed by the lines as the views show them (read in the notation, say).
  std::vector<std::string> keys(FHits.size());
  size_t next = 0;
  ForEachLine(FHits, [&](int64_t, const TResultLine& Line) {
    if (next < keys.size()) keys[next++] = ConcordanceKey(Line.Spans, Line.Display, Order);
  });
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  return order;
}

void EndByCurrentException(TSearchEnd& End, const std::string& NoMemory) {
  try {
    throw;
  } catch (const EGrepCancel&) {
    End.Kind = TSearchEnd::Cancelled;
  } catch (const Exception& e) {
    End.Kind = TSearchEnd::Failed;
    End.Message = e.Message();
  } catch (const std::bad_alloc&) {
    End.Kind = TSearchEnd::Failed;
    End.Message = NoMemory;
  } catch (const std::exception& e) {
    End.Kind = TSearchEnd::Failed;
    End.Message = e.what();
  }
}

}  // namespace tamsel
