// Words of a line, from the morphological analyser MeCab. The library's
// text is code page 932; MeCab's dictionaries are UTF-8. Each line is
// handed to MeCab on its own, in UTF-8, and every morpheme it returns is
// placed back on the line's own bytes: Begin and End are byte offsets in the
// code page 932 line, always on character boundaries.
//
// One TMorphModel (the dictionary, loaded once) serves any number of
// TMorphAnalyzers, one per thread: an analyser holds the lattice MeCab
// works in and is not shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/exception.h"

namespace tamsel {

// A dictionary that cannot be loaded, a line MeCab cannot analyse, a broken
// index; the message is in code page 932 and says what to do.
class EWordsError : public Exception {
 public:
  using Exception::Exception;
};

// Which dictionary: "ipadic" (the default, Debian's mecab-ipadic-utf8),
// "unidic" (unidic-mecab) or the path of a dictionary folder.
struct TDictionaryChoice {
  std::string Name = "ipadic";
};

// The folder of the dictionary chosen; raises EWordsError naming the
// package to install when it is not there.
std::string DictionaryFolder(const TDictionaryChoice& Choice);

// What a dictionary entry says of a morpheme, in code page 932.
struct TMorphEntry {
  std::string Lemma;     // the dictionary form; empty: the surface is its own
  std::string Pos;       // part of speech, e.g. 動詞-自立
  std::string ConjType;  // conjugation type, "*" for words that do not inflect
  bool Symbol = false;   // punctuation, symbols and blanks
};

struct TMorpheme {
  uint32_t Begin = 0;  // bytes of the line
  uint32_t End = 0;
  std::string_view Lemma;  // valid while the line analysed and the analyser live
  const TMorphEntry* Entry = nullptr;
};

class TMorphModel {
 public:
  // Loads the dictionary; EWordsError when it cannot be.
  explicit TMorphModel(const TDictionaryChoice& Choice);
  ~TMorphModel();
  TMorphModel(const TMorphModel&) = delete;
  TMorphModel& operator=(const TMorphModel&) = delete;

  const std::string& Folder() const { return FFolder; }
  // Names the dictionary and its version, for the index's key.
  const std::string& Identity() const { return FIdentity; }
  // Which comma-separated feature field holds the dictionary form and the
  // conjugation type (ipadic and UniDic differ).
  int LemmaField() const { return FLemmaField; }
  int ConjTypeField() const { return FConjTypeField; }

  struct TImpl;
  TImpl& Impl() const { return *FImpl; }

 private:
  std::unique_ptr<TImpl> FImpl;
  std::string FFolder;
  std::string FIdentity;
  int FLemmaField = 6;
  int FConjTypeField = 4;
};

class TMorphAnalyzer {
 public:
  explicit TMorphAnalyzer(std::shared_ptr<const TMorphModel> Model);
  ~TMorphAnalyzer();
  TMorphAnalyzer(const TMorphAnalyzer&) = delete;
  TMorphAnalyzer& operator=(const TMorphAnalyzer&) = delete;

  // The morphemes of Line (code page 932, without its line end), in order;
  // blanks between them are not morphemes. Valid until the next call; the
  // lemmas of unknown words point into Line, which must outlive them.
  // EWordsError when MeCab cannot analyse the line. A long line is analysed
  // in pieces of 4 KiB, cut after a sentence's end where there is one, so
  // that memory and time stay linear in its length.
  const std::vector<TMorpheme>& Analyse(std::string_view Line);

  // Every entry of the dictionary written Word (code page 932): the
  // dictionary forms a search for Word must cover.
  std::vector<const TMorphEntry*> EntriesWritten(std::string_view Word);

  const TMorphModel& Model() const { return *FModel; }

 private:
  const TMorphEntry& EntryOf(const char* Feature);
  void AnalysePiece(std::string_view Line, size_t From, size_t To);

  std::shared_ptr<const TMorphModel> FModel;
  struct TLattice;
  std::unique_ptr<TLattice> FLattice;
  std::string FUtf8;
  std::vector<uint32_t> FOrigin;
  std::vector<TMorpheme> FMorphemes;
  // Entries by the feature string MeCab returns; most of them are the
  // dictionary's own (the same pointer every time), so parsing and
  // converting a feature happens once per word.
  struct TCached {
    std::string Feature;
    std::unique_ptr<TMorphEntry> Entry;
  };
  std::unordered_map<const char*, TCached> FEntries;
};

// The code page 932 bytes [Begin, End) that the UTF-8 bytes [Begin, End) of
// a line converted by Cp932ToUtf8Mapped come from: every character they
// touch, whole. Cp932Size is the length of the code page 932 line.
struct TByteSpan {
  uint32_t Begin = 0;
  uint32_t End = 0;
};
TByteSpan Cp932SpanOf(const std::vector<uint32_t>& Origin, size_t Cp932Size, size_t Begin,
                      size_t End);

}  // namespace tamsel
