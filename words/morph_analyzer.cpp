#include "words/morph_analyzer.h"

#include <mecab.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/cp932.h"

namespace tamsel {

namespace {

bool IsDictionaryFolder(const std::string& Folder) {
  struct stat st;
  return ::stat((Folder + "/dicrc").c_str(), &st) == 0 && ::stat((Folder + "/sys.dic").c_str(), &st) == 0;
}

std::vector<std::string_view> SplitFeature(std::string_view Feature) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = Feature.find(',', start);
    fields.push_back(Feature.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

// A dictionary's field as library text; a character code page 932 cannot
// hold reads as 〓, as it does in a file.
std::string FieldToCp932(std::string_view Utf8) {
  try {
    return Utf8ToCp932(Utf8);
  } catch (const EConvertError&) {
    std::string out;
    for (size_t i = 0; i < Utf8.size();) {
      size_t n = Utf8SequenceLength(Utf8.substr(i));
      if (n == 0) n = 1;
      try {
        out += Utf8ToCp932(Utf8.substr(i, n));
      } catch (const EConvertError&) {
        out += static_cast<char>(kReplacementLead);
        out += static_cast<char>(kReplacementTrail);
      }
      i += n;
    }
    return out;
  }
}

std::string Utf8Message(const std::string& Utf8) {
  return FieldToCp932(Utf8);
}

}  // namespace

std::string DictionaryFolder(const TDictionaryChoice& Choice) {
  struct TKnown {
    const char* Name;
    const char* Package;
    std::vector<std::string> Folders;
  };
  static const TKnown known[] = {
      {"ipadic", "mecab-ipadic-utf8", {"/var/lib/mecab/dic/ipadic-utf8"}},
      {"unidic", "unidic-mecab", {"/var/lib/mecab/dic/unidic", "/usr/share/mecab/dic/unidic"}},
  };
  for (const TKnown& k : known) {
    if (Choice.Name != k.Name) continue;
    for (const std::string& f : k.Folders) {
      if (IsDictionaryFolder(f)) return f;
    }
    throw EWordsError(Utf8Message(std::string("MeCabの辞書 ") + k.Name + " がインストールされていません（" +
                                  k.Folders.front() + " にありません）。Debianのパッケージ " + k.Package +
                                  " をインストールしてください"));
  }
  if (Choice.Name.find('/') == std::string::npos && Choice.Name != "." && Choice.Name != "..") {
    struct stat st;
    if (::stat(Choice.Name.c_str(), &st) != 0) {
      throw EWordsError(Utf8Message("辞書 '" + Choice.Name +
                                    "' が見つかりません: ipadic、unidic、またはMeCabの辞書フォルダのパスを指定してください"));
    }
  }
  if (!IsDictionaryFolder(Choice.Name)) {
    throw EWordsError(Utf8Message(Choice.Name + ": MeCabの辞書フォルダではありません（dicrc と sys.dic が必要です）"));
  }
  return Choice.Name;
}

struct TMorphModel::TImpl {
  std::unique_ptr<MeCab::Model> Model;
};

struct TMorphAnalyzer::TLattice {
  std::unique_ptr<MeCab::Tagger> Tagger;
  std::unique_ptr<MeCab::Lattice> Lattice;
};

TMorphModel::TMorphModel(const TDictionaryChoice& Choice) : FImpl(std::make_unique<TImpl>()) {
  FFolder = DictionaryFolder(Choice);
  // No resource file: the folder says everything, and a user's ~/.mecabrc
  // must not change what a search finds.
  std::string a0 = "mecab", a1 = "-r", a2 = "/dev/null", a3 = "-d", a4 = FFolder;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  FImpl->Model.reset(MeCab::createModel(5, argv));
  if (!FImpl->Model) {
    throw EWordsError(Utf8Message(FFolder + ": MeCabがこの辞書を読みこめません: " + MeCab::getLastError()));
  }
  const MeCab::DictionaryInfo* info = FImpl->Model->dictionary_info();
  std::string charset = info != nullptr && info->charset != nullptr ? info->charset : "";
  for (char& c : charset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (charset != "utf-8" && charset != "utf8") {
    throw EWordsError(Utf8Message(FFolder + ": 辞書の文字コードが " + charset +
                                  " で、UTF-8ではありません（DebianのUTF-8の辞書は mecab-ipadic-utf8 です）"));
  }
  struct stat st {};
  ::stat((FFolder + "/sys.dic").c_str(), &st);
  FIdentity = FFolder + " " + std::to_string(info->version) + " " + std::to_string(info->size) + " " +
              std::to_string(static_cast<long long>(st.st_size)) + " " +
              std::to_string(static_cast<long long>(st.st_mtime));

  // Where the dictionary form stands differs between dictionaries (ipadic:
  // the 7th field; UniDic: orthBase, further on). The field is the one that
  // gives 書く for 書いた and かく for かいた: the form as written, not a
  // normalised lemma.
  std::unique_ptr<MeCab::Tagger> tagger(FImpl->Model->createTagger());
  std::unique_ptr<MeCab::Lattice> lattice(FImpl->Model->createLattice());
  auto firstFeature = [&](const char* utf8) {
    lattice->set_sentence(utf8);
    std::string feature;
    if (tagger->parse(lattice.get()) && lattice->bos_node()->next != nullptr) {
      feature = lattice->bos_node()->next->feature;
    }
    return feature;
  };
  const std::string kanji = firstFeature("書いた"), kana = firstFeature("かいた");
  const auto k = SplitFeature(kanji), h = SplitFeature(kana);
  int found = -1;
  for (size_t i = 0; i < k.size() && i < h.size(); ++i) {
    if (k[i] == "書く" && h[i] == "かく") {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0) {
    throw EWordsError(Utf8Message(FFolder + ": この辞書の項目のどの欄が辞書形か分かりません"));
  }
  FLemmaField = found;
}

TMorphModel::~TMorphModel() = default;

TMorphAnalyzer::TMorphAnalyzer(std::shared_ptr<const TMorphModel> Model)
    : FModel(std::move(Model)), FLattice(std::make_unique<TLattice>()) {
  MeCab::Model& m = *FModel->Impl().Model;
  FLattice->Tagger.reset(m.createTagger());
  FLattice->Lattice.reset(m.createLattice());
  if (!FLattice->Tagger || !FLattice->Lattice) {
    throw EWordsError(Utf8Message(std::string("MeCabを起動できません: ") + MeCab::getLastError()));
  }
}

TMorphAnalyzer::~TMorphAnalyzer() = default;

const TMorphEntry& TMorphAnalyzer::EntryOf(const char* Feature) {
  TCached& c = FEntries[Feature];
  if (c.Entry && c.Feature == Feature) return *c.Entry;
  c.Feature = Feature;
  c.Entry = std::make_unique<TMorphEntry>();
  TMorphEntry& e = *c.Entry;
  const auto fields = SplitFeature(c.Feature);
  auto field = [&](int i) -> std::string_view {
    return i < static_cast<int>(fields.size()) ? fields[i] : std::string_view("*");
  };
  const std::string_view pos1 = field(0), pos2 = field(1);
  e.Pos = FieldToCp932(pos1);
  if (pos2 != "*" && !pos2.empty()) e.Pos += "-" + FieldToCp932(pos2);
  e.Symbol = pos1 == "記号" || pos1 == "補助記号" || pos1 == "空白";
  e.ConjType = FieldToCp932(field(FModel->ConjTypeField()));
  const std::string_view lemma = field(FModel->LemmaField());
  if (lemma != "*" && !lemma.empty()) e.Lemma = FieldToCp932(lemma);
  return e;
}

namespace {

// MeCab's lattice grows with the sentence, its words' lengths are 16-bit,
// and a run of letters of one kind costs it time in the square of the run's
// length: a longer line is converted and analysed in pieces of at most this
// many bytes (code page 932), cut after a sentence's end or a blank in the
// piece's second half where there is one (a paragraph on one line loses
// nothing by that). The memory of an analysis then follows the piece, not
// the line.
constexpr size_t kPieceBytes = size_t{1} << 12;

size_t PieceEnd(std::string_view Line, size_t From) {
  if (Line.size() - From <= kPieceBytes) return Line.size();
  const size_t limit = From + kPieceBytes;
  size_t cut = 0;  // after the last sentence's end or blank in the second half
  size_t k = From;
  while (k < limit) {
    const auto b = static_cast<unsigned char>(Line[k]);
    const size_t width = IsDBCSLeadByte(b) && k + 1 < Line.size() ? 2 : 1;
    if (k + width > limit) break;
    k += width;
    if (k <= From + kPieceBytes / 2) continue;
    const std::string_view c = Line.substr(k - width, width);
    if (c == "\x81\x42" || c == "\x81\x49" || c == "\x81\x48" || c == "\x81\x40" ||  // 。！？　
        c == "." || c == "!" || c == "?" || c == " ") {
      cut = k;
    }
  }
  return cut > 0 ? cut : k;
}

}  // namespace

const std::vector<TMorpheme>& TMorphAnalyzer::Analyse(std::string_view Line) {
  FMorphemes.clear();
  size_t from = 0;
  do {
    const size_t to = PieceEnd(Line, from);
    AnalysePiece(Line, from, to);
    from = to;
  } while (from < Line.size());
  return FMorphemes;
}

void TMorphAnalyzer::AnalysePiece(std::string_view Line, size_t From, size_t To) {
  const std::string_view piece = Line.substr(From, To - From);
  FUtf8 = Cp932ToUtf8Mapped(piece, FOrigin);
  MeCab::Lattice& lattice = *FLattice->Lattice;
  lattice.set_sentence(FUtf8.data(), FUtf8.size());
  if (!FLattice->Tagger->parse(&lattice)) {
    throw EWordsError(Utf8Message(std::string("MeCabが行を解析できません: ") + lattice.what()));
  }
  for (const MeCab::Node* n = lattice.bos_node(); n != nullptr; n = n->next) {
    if (n->stat == MECAB_BOS_NODE || n->stat == MECAB_EOS_NODE || n->length == 0) continue;
    const size_t begin = static_cast<size_t>(n->surface - FUtf8.data());
    const TByteSpan span = Cp932SpanOf(FOrigin, piece.size(), begin, begin + n->length);
    const TMorphEntry& e = EntryOf(n->feature);
    TMorpheme m;
    m.Begin = static_cast<uint32_t>(From + span.Begin);
    m.End = static_cast<uint32_t>(From + span.End);
    m.Entry = &e;
    m.Lemma = e.Lemma.empty() ? Line.substr(m.Begin, m.End - m.Begin) : std::string_view(e.Lemma);
    // Two tokens inside one character cannot be told apart on the line.
    if (!FMorphemes.empty() && m.Begin < FMorphemes.back().End) continue;
    FMorphemes.push_back(m);
  }
}

std::vector<const TMorphEntry*> TMorphAnalyzer::EntriesWritten(std::string_view Word) {
  std::vector<const TMorphEntry*> out;
  const std::string utf8 = Cp932ToUtf8(Word, true);
  MeCab::Lattice& lattice = *FLattice->Lattice;
  lattice.set_sentence(utf8.data(), utf8.size());
  for (const MeCab::Node* n = FModel->Impl().Model->lookup(utf8.data(), utf8.data() + utf8.size(), &lattice);
       n != nullptr; n = n->bnext) {
    if (n->length == utf8.size() && n->surface == utf8.data()) out.push_back(&EntryOf(n->feature));
  }
  return out;
}

TByteSpan Cp932SpanOf(const std::vector<uint32_t>& Origin, size_t Cp932Size, size_t Begin, size_t End) {
  const size_t n = Origin.size();
  if (Begin > n) Begin = n;
  if (End > n) End = n;
  if (End < Begin) End = Begin;
  TByteSpan s;
  s.Begin = Begin < n ? Origin[Begin] : static_cast<uint32_t>(Cp932Size);
  // The end: the first character past the last byte touched.
  if (End == Begin) {
    s.End = s.Begin;
    return s;
  }
  const uint32_t last = Origin[End - 1];
  size_t k = End;
  while (k < n && Origin[k] == last) ++k;
  s.End = k < n ? Origin[k] : static_cast<uint32_t>(Cp932Size);
  return s;
}

}  // namespace tamsel
