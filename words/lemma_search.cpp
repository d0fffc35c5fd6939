#include "words/lemma_search.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/cp932.h"

namespace tamsel {

namespace {

// The bytes of S without its last character.
std::string_view WithoutLastCharacter(std::string_view S) {
  size_t last = 0;
  for (size_t i = 0; i < S.size();) {
    last = i;
    i += IsDBCSLeadByte(static_cast<unsigned char>(S[i])) && i + 1 < S.size() ? 2 : 1;
  }
  return S.substr(0, last);
}

bool Has(const std::string& S, const char* Utf8) {
  return S.find(Cp932(Utf8)) != std::string::npos;
}

bool EndsWith(std::string_view S, const std::string& Tail) {
  return S.size() >= Tail.size() && S.substr(S.size() - Tail.size()) == Tail;
}

std::vector<std::string> Kana(std::initializer_list<const char*> Utf8) {
  std::vector<std::string> out;
  for (const char* k : Utf8) out.push_back(Cp932(k));
  return out;
}

// Strings every inflected form of a word with this entry holds, from its
// conjugation type; empty when the forms share none that is safe to name.
// Only the regular families are trusted: the stem (the form less its last
// character) begins every form of a godan or ichidan verb and of an
// adjective; suru and kuru verbs change their first kana.
std::vector<std::string> StemsOf(const std::string& Lemma, const TMorphEntry& E) {
  const std::string& c = E.ConjType;
  if (c == "*" || c.empty()) return {Lemma};
  const bool verb = E.Pos.rfind(Cp932("動詞"), 0) == 0;
  const bool adjective = E.Pos.rfind(Cp932("形容詞"), 0) == 0;
  if (!verb && !adjective) return {};
  if (Has(c, "サ変") || Has(c, "サ行変格")) {
    for (const char* tail : {"する", "ずる"}) {
      if (!EndsWith(Lemma, Cp932(tail))) continue;
      const std::string stem = Lemma.substr(0, Lemma.size() - Cp932(tail).size());
      if (!stem.empty()) return {stem};
      return std::string_view(tail) == "する" ? Kana({"さ", "し", "す", "せ"}) : Kana({"ざ", "じ", "ず", "ぜ"});
    }
    return {};
  }
  if (Has(c, "カ変") || Has(c, "カ行変格")) {
    if (Lemma == Cp932("くる")) return Kana({"こ", "き", "く"});
    const std::string_view stem = WithoutLastCharacter(Lemma);
    if (stem.empty() || stem == Cp932("く")) return {};
    return {std::string(stem)};
  }
  if (Has(c, "五段") || Has(c, "一段") || Has(c, "形容詞")) {
    const std::string_view stem = WithoutLastCharacter(Lemma);
    if (stem.empty()) return {};
    return {std::string(stem)};
  }
  return {};
}

}  // namespace

TLemmaQuery PrepareLemmaQuery(TMorphAnalyzer& Analyzer, const std::string& Lemma) {
  TLemmaQuery q;
  q.Lemma = Lemma;
  // Every entry written as the word whose dictionary form it is: する is a
  // suru verb and also a godan one (擦る), and a search must find the forms
  // of both.
  bool known = false, allStems = true;
  for (const TMorphEntry* e : Analyzer.EntriesWritten(Lemma)) {
    if (!e->Lemma.empty() && e->Lemma != Lemma) continue;
    known = true;
    const std::vector<std::string> stems = StemsOf(Lemma, *e);
    if (stems.empty()) allStems = false;
    for (const std::string& s : stems) {
      if (std::find(q.Needles.begin(), q.Needles.end(), s) == q.Needles.end()) q.Needles.push_back(s);
    }
  }
  if (known) {
    if (!allStems) q.Needles.clear();
    std::sort(q.Needles.begin(), q.Needles.end());
    return q;
  }
  const std::vector<TMorpheme>& ms = Analyzer.Analyse(Lemma);
  std::string parts;
  for (const TMorpheme& m : ms) {
    if (!parts.empty()) parts += "|";
    parts += Lemma.substr(m.Begin, m.End - m.Begin);
  }
  q.Note = ms.size() == 1 ? Lemma + Cp932(" は辞書形ではありません（辞書形は ") + std::string(ms[0].Lemma) +
                                Cp932(" です）")
                          : Lemma + Cp932(" は辞書では一語ではありません（") + parts + Cp932(" と区切られます）");
  return q;
}

std::string NeedlePattern(const std::vector<std::string>& Needles) {
  std::string out;
  for (const std::string& n : Needles) {
    if (!out.empty()) out += '|';
    for (size_t i = 0; i < n.size();) {
      const unsigned char b = static_cast<unsigned char>(n[i]);
      if (IsDBCSLeadByte(b) && i + 1 < n.size()) {
        out.append(n, i, 2);
        i += 2;
        continue;
      }
      // A byte that could be an operator is escaped; letters and digits
      // may not be (\n, \x...), and stay as they are.
      if (b < 0x80 && !std::isalnum(b)) out += '\\';
      out += static_cast<char>(b);
      ++i;
    }
  }
  return out;
}

std::vector<TByteSpan> LemmaSpans(TMorphAnalyzer& Analyzer, std::string_view Line,
                                  std::string_view Lemma) {
  std::vector<TByteSpan> spans;
  for (const TMorpheme& m : Analyzer.Analyse(Line)) {
    if (m.Lemma == Lemma) spans.push_back({m.Begin, m.End});
  }
  return spans;
}

uint64_t LineHash(std::string_view Line) {
  // FNV-1a, 64 bits, eight bytes a step for speed, then the rest.
  uint64_t h = 14695981039346656037ull ^ Line.size();
  size_t i = 0;
  for (; i + 8 <= Line.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, Line.data() + i, 8);
    h = (h ^ w) * 1099511628211ull;
    h ^= h >> 29;
  }
  for (; i < Line.size(); ++i) h = (h ^ static_cast<unsigned char>(Line[i])) * 1099511628211ull;
  return h ^ (h >> 32);
}

namespace {

std::string LemmaKey(const std::string& IndexKey, const std::string& Lemma) {
  std::string key = IndexKey + " lemma ";
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : Lemma) {
    key += kHex[c >> 4];
    key += kHex[c & 15];
  }
  return key;
}

}  // namespace

std::optional<std::vector<uint64_t>> ReadLemmaLines(const std::string& FileName,
                                                    const std::string& IndexKey,
                                                    const std::string& Lemma) {
  const TFileStamp stamp = StampOf(FileName);
  if (!stamp.Regular) return std::nullopt;
  const std::string key = LemmaKey(IndexKey, Lemma);
  const std::string path = IndexPath("lemma", FileName, key);
  if (path.empty()) return std::nullopt;
  std::ifstream in;
  if (OpenIndex(in, path, "lemma", FileName, key, stamp) != is_Read) return std::nullopt;
  std::string line;
  size_t count = 0;
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "lines\t%zu", &count) != 1) return std::nullopt;
  std::vector<uint64_t> hashes;
  hashes.reserve(std::min<size_t>(count, 1 << 20));
  while (std::getline(in, line)) {
    if (line == "\tend") {
      if (hashes.size() != count || !std::is_sorted(hashes.begin(), hashes.end())) return std::nullopt;
      return hashes;
    }
    char* end = nullptr;
    hashes.push_back(std::strtoull(line.c_str(), &end, 16));
    if (line.empty() || *end != '\0') return std::nullopt;
  }
  return std::nullopt;  // cut off
}

std::string WriteLemmaLines(const std::string& FileName, const std::string& IndexKey,
                            const std::string& Lemma, const TFileStamp& Stamp,
                            std::vector<uint64_t> Hashes) {
  const std::string key = LemmaKey(IndexKey, Lemma);
  const std::string path = IndexPath("lemma", FileName, key);
  if (path.empty()) return "";
  std::sort(Hashes.begin(), Hashes.end());
  Hashes.erase(std::unique(Hashes.begin(), Hashes.end()), Hashes.end());
  size_t next = 0;
  bool started = false;
  return WriteIndex(path, "lemma", FileName, key, Stamp, [&](std::string& text) {
    if (!started) {
      text += "lines\t" + std::to_string(Hashes.size()) + "\n";
      started = true;
    }
    char buf[24];
    for (; next < Hashes.size() && text.size() < (size_t{1} << 16); ++next) {
      std::snprintf(buf, sizeof buf, "%llx\n", static_cast<unsigned long long>(Hashes[next]));
      text += buf;
    }
    if (next < Hashes.size()) return true;
    text += "\tend\n";
    return false;
  });
}

}  // namespace tamsel
