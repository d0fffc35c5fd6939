// The preprocessor rewrites a pattern in one or two passes over its tokens.
// Each pass copies the text of every token unchanged, except for runs of
// literal characters outside bracket expressions: at each position of such a
// run the dictionaries are searched in order, and the first entry that
// matches the characters there is replaced, with however many tokens it
// covers, by an alternation of its whole group. Characters are compared by
// their decoded WCh, so "\." matches the entry "." and the escape as written
// is what gets replaced. A match never reaches past the run: operators,
// parentheses, anchors and bracket expressions are never part of one; nor
// does it take the last character of a run that a "*", "+" or "?" follows,
// since the operator applies to that character alone ("abc+" repeats the c,
// and "(abc|xyz)+" would repeat the word).

#include "regex/front/preprocessor.h"

#include <algorithm>
#include <functional>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel {

TREPreProcessor::TREPreProcessor(const std::string& Str) : Scanner(Str) {}

void TREPreProcessor::Run() {
  ProcessedRegExpStr = Scanner.RegExpStr;
  if (UseSynonymDic) {
    Process(&TREPreProcessor::FindSynonym);
    // The fuzzy pass reads the pattern as the synonyms left it.
    Scanner.SetRegExpStr(ProcessedRegExpStr);
  }
  if (UseFuzzyCharDic) {
    Process(&TREPreProcessor::FindFuzzyWChar);
    Scanner.SetRegExpStr(ProcessedRegExpStr);
  }
  if (UseCaseFolding) {
    ProcessCaseFolding();
    Scanner.SetRegExpStr(ProcessedRegExpStr);
  }
  if (UseEquivalentCodes) ProcessEquivalentCodes();
}

void TREPreProcessor::MakeTokenList() {
  int32_t start = Scanner.Index;
  DestroyTokenListItems();
  while (Scanner.GetToken() != retk_End) {
    const RESymbol_t& s = Scanner.Symbol;
    TokenList.push_back({s.Token, s.WCh, s.CharClass, start, Scanner.Index});
    start = Scanner.Index;
  }
  TokenList.push_back({retk_End, 0, RECharClass_t{0, 0}, 0, 0});
}

void TREPreProcessor::Process(TREPreProcessorFindFunc FindFunc) {
  ProcessedRegExpStr.clear();
  MakeTokenList();
  const std::string& pattern = Scanner.RegExpStr;
  // The closing retk_End entry spans 0 to 0: no text.
  auto appendText = [&](const RETokenInfo_t& t) {
    if (t.ToIndex > t.FromIndex) {
      ProcessedRegExpStr.append(pattern, t.FromIndex - 1, t.ToIndex - t.FromIndex);
    }
  };

  const int32_t count = static_cast<int32_t>(TokenList.size());
  bool inside = false;
  int32_t i = 0;
  while (i < count) {
    const RETokenInfo_t& t = TokenList[i];
    if (t.Token == retk_LBra || t.Token == retk_LBraNeg) inside = true;
    if (t.Token == retk_RBra) inside = false;
    if (t.Token != retk_Char || inside) {
      appendText(t);
      ++i;
      continue;
    }
    // The list ends in retk_End, so every run ends inside it.
    int32_t j = i + 1;
    while (TokenList[j].Token == retk_Char) ++j;
    // A postfix operator after the run binds only its last character, so no
    // entry may take that character along with others: it is looked up on
    // its own, where only a one-character entry can match it.
    const REToken_t after = TokenList[j].Token;
    const bool lastBound = after == retk_Star || after == retk_Plus || after == retk_QMark;
    for (int32_t end : {lastBound ? j - 1 : j, j}) {
      while (i < end) {
        int32_t r = (this->*FindFunc)(i, end);
        if (r != -1) {
          ProcessedRegExpStr += ReplaceStr;
          i = r;
        } else {
          appendText(TokenList[i]);
          ++i;
        }
      }
    }
    i = j;
  }
}

void TREPreProcessor::WidenTokens(
    const std::function<void(const RETokenInfo_t&, std::string_view, bool)>& Widen) {
  ProcessedRegExpStr.clear();
  MakeTokenList();
  const std::string& pattern = Scanner.RegExpStr;
  bool inside = false;
  for (const RETokenInfo_t& t : TokenList) {
    if (t.Token == retk_LBra || t.Token == retk_LBraNeg) inside = true;
    if (t.Token == retk_RBra) inside = false;
    if (t.ToIndex <= t.FromIndex) continue;  // the closing retk_End entry
    Widen(t, std::string_view(pattern.data() + t.FromIndex - 1,
                              static_cast<size_t>(t.ToIndex - t.FromIndex)),
          inside);
  }
}

void TREPreProcessor::ProcessEquivalentCodes() {
  WidenTokens([this](const RETokenInfo_t& t, std::string_view text, bool inside) {
    const bool writtenAsCode = text.size() >= 2 && text[0] == '\\' &&
                               (text[1] == 'x' || (text[1] >= '0' && text[1] <= '7'));
    static const std::vector<uint16_t> kNone;
    const std::vector<uint16_t>& codes =
        t.Token == retk_Char && !writtenAsCode ? Cp932Equivalents(t.WCh) : kNone;
    if (codes.empty()) {
      ProcessedRegExpStr += text;
    } else if (inside) {
      ProcessedRegExpStr += text;
      for (uint16_t c : codes) {
        if (c != t.WCh) ProcessedRegExpStr += WCharToStr(c);
      }
    } else {
      // Every code is double-byte, so none needs an escape in brackets.
      ProcessedRegExpStr += '[';
      for (uint16_t c : codes) ProcessedRegExpStr += WCharToStr(c);
      ProcessedRegExpStr += ']';
    }
  });
}

namespace {

// The Latin letters of code page 932: each case's first and last code, and
// the distance to the other case.
struct TCaseRange {
  WChar First, Last;
  int32_t ToOther;
};
constexpr TCaseRange kCaseRanges[] = {
    {'a', 'z', 'A' - 'a'},
    {'A', 'Z', 'a' - 'A'},
    {0x8281, 0x829A, 0x8260 - 0x8281},  // full-width ａ-ｚ
    {0x8260, 0x8279, 0x8281 - 0x8260},  // full-width Ａ-Ｚ
};

}  // namespace

void TREPreProcessor::ProcessCaseFolding() {
  WidenTokens([this](const RETokenInfo_t& t, std::string_view text, bool inside) {
    // The other case of the letters in [Start, End], as bracket members; a
    // letter is never an operator, so none needs an escape.
    std::string others;
    const bool range = t.Token == retk_CharClass;
    const WChar start = range ? t.CharClass.StartChar : t.WCh;
    const WChar end = range ? t.CharClass.EndChar : t.WCh;
    if (t.Token == retk_Char || range) {
      for (const TCaseRange& c : kCaseRanges) {
        const WChar lo = std::max(start, c.First), hi = std::min(end, c.Last);
        if (lo > hi) continue;
        others += WCharToStr(static_cast<WChar>(lo + c.ToOther));
        if (hi > lo) others += "-" + WCharToStr(static_cast<WChar>(hi + c.ToOther));
      }
    }
    if (others.empty()) {
      ProcessedRegExpStr += text;
    } else if (inside) {
      ProcessedRegExpStr += text;
      ProcessedRegExpStr += others;
    } else {
      ProcessedRegExpStr += '[';
      ProcessedRegExpStr += text;
      ProcessedRegExpStr += others;
      ProcessedRegExpStr += ']';
    }
  });
}

int32_t TREPreProcessor::ReferToOneList(int32_t FromTokenIndex, int32_t ToTokenIndex,
                                        const REDictionary_t& Dictionary) {
  for (const TStringList& group : Dictionary) {
    for (const std::string& entry : group.Items()) {
      if (entry.empty()) continue;
      int32_t pos = 1;
      int32_t t = FromTokenIndex;
      WChar c = GetWChar(entry, pos);
      while (c != 0 && t < ToTokenIndex) {
        if (TokenList[t].WCh != c) break;
        ++t;
        c = GetWChar(entry, pos);
      }
      // Matched only if the whole entry was consumed; the run may go on.
      if (c != 0) continue;

      std::string alternation(1, '(');
      for (size_t k = 0; k < group.Items().size(); ++k) {
        if (k > 0) alternation += '|';
        alternation += QuoteMetaWChar(group.Items()[k]);
      }
      alternation += ')';
      ReplaceStr = std::move(alternation);
      return t;
    }
  }
  return -1;
}

namespace {

int32_t FindInList(TREPreProcessor& pp, const REDictionaryList_t& list, int32_t FromTokenIndex,
                   int32_t ToTokenIndex) {
  for (const REDictionary_t* dic : list) {
    if (dic == nullptr) continue;
    int32_t r = pp.ReferToOneList(FromTokenIndex, ToTokenIndex, *dic);
    if (r != -1) return r;
  }
  return -1;
}

}  // namespace

int32_t TREPreProcessor::FindSynonym(int32_t FromTokenIndex, int32_t ToTokenIndex) {
  return FindInList(*this, ListOfSynonymDic, FromTokenIndex, ToTokenIndex);
}

int32_t TREPreProcessor::FindFuzzyWChar(int32_t FromTokenIndex, int32_t ToTokenIndex) {
  return FindInList(*this, ListOfFuzzyCharDic, FromTokenIndex, ToTokenIndex);
}

}  // namespace tamsel
