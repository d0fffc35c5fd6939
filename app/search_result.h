// What a search found, as one object that every view reads: the request it
// answers (the file and how it was read, the pattern and the switches it was
// expanded with) and the answer (the numbers of the reported lines, and the
// spans of the matches in each, found when a line is shown). The chart, the
// concordance, the comparison rows and the exports all read a TSearchResult;
// the window replaces its result in one place when a file is loaded or a new
// search starts, so no view can show an answer to an older question.
//
// The spans come from a matcher set up from the request exactly as the
// search's grep is (ApplyRequest): the same fuzzy-character and synonym
// dictionaries, switches and equivalent codes, so a line found through the
// dictionaries has its match marked too.
//
// How a file is read (TReadMode) decides the text a line shows; the spans
// are positions in that displayed text. A file in Aozora Bunko's notation is
// searched and shown as read (or with its rubies' readings), its stored line
// kept beside for the tooltip; its line numbers stay the file's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/kwic.h"
#include "grep/aozora_notation.h"
#include "platform/text_encoding.h"
#include "regex/front/preprocessor.h"

namespace tamsel {

class TLineIndex;
class TMatchCORE;
class TMorphAnalyzer;
class TMorphModel;
class TRegularExpression;

// How the search and the views read a file's text.
enum class TReadMode {
  Stored,    // the text as the file holds it, converted from its encoding
  Text,      // read in Aozora Bunko's notation: rubies' readings and notes left out
  Readings,  // the same, each ruby's reading in place of its base
};

// The library's reading of a mode.
TReadingMode_t NotationOf(TReadMode Mode);

// A file as it was when it was searched: a later change of size or time
// shows that its lines may no longer be those the result numbers.
struct TFileIdentity {
  std::string Path;       // as the file system takes it
  int64_t Size = -1;      // -1: could not be read
  int64_t ModifiedNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};
TFileIdentity IdentifyFile(const std::string& Path);

struct TSearchRequest {
  TFileIdentity File;
  TTextEncoding_t Encoding = tenc_Cp932;  // as the load found or was told
  TReadMode Mode = TReadMode::Stored;
  std::string Pattern;  // code page 932; empty: no search (a loaded file)
  bool Fuzzy = false;
  bool Synonyms = false;
  bool EquivalentCodes = true;  // a typed character finds every code of it
  // The synonym dictionary as it was when the search started.
  std::shared_ptr<const REDictionary_t> SynonymDic;
  // Not empty: the lines holding this word (code page 932) as a dictionary
  // form, by Model's analysis; Pattern then finds their candidates (the
  // stems every form holds) and the spans are the word's forms as written.
  std::string Lemma;
  std::shared_ptr<const TMorphModel> Model;
};

// What the user asked for: the word searched by its dictionary form, or
// the pattern (code page 932).
inline const std::string& AskedFor(const TSearchRequest& Request) {
  return Request.Lemma.empty() ? Request.Pattern : Request.Lemma;
}

// Gives Target the request's dictionaries and switches, then its pattern
// (ERegExpParser for a bad one): the one expanded expression of a request.
void ApplyRequest(TRegularExpression& Target, const TSearchRequest& Request);

// How a search ended.
struct TSearchEnd {
  enum TKind { Done, Cancelled, Failed };
  TKind Kind = Done;
  std::string Message;  // code page 932, for Failed
  int64_t Lines = -1;   // the file's lines, when the search counted them
  // With them: the file is in Aozora Bunko's notation and was searched as
  // read; its body is the lines after BodyFrom, BodyLines of them.
  bool InNotation = false;
  int64_t BodyFrom = 0;
  int64_t BodyLines = 0;
};

// In a catch block: how the work that threw ended (stopped, or failed with
// the error's message; NoMemory, code page 932, when memory ran out).
void EndByCurrentException(TSearchEnd& End, const std::string& NoMemory);

// One line as a view shows it.
struct TResultLine {
  std::string Stored;   // code page 932, as the search read it
  std::string Display;  // what the views show: the line as read in the result's mode
  std::vector<TMatchSpan> Spans;  // every match, in Display
  // Read in the notation: the ※s of Display that show the characters their
  // notes name.
  std::vector<TGaijiShown> Gaiji;

  // Display's bytes [From, To) as the views show them, in UTF-8.
  std::string ShownUtf8(size_t From = 0, size_t To = std::string::npos) const {
    return AozoraShownUtf8(Display, Gaiji, From, To);
  }
};

class TSearchResult {
 public:
  TSearchResult(TSearchRequest Request, int64_t LineCount);
  ~TSearchResult();
  TSearchResult(const TSearchResult&) = delete;
  TSearchResult& operator=(const TSearchResult&) = delete;

  const TSearchRequest& Request() const { return FRequest; }
  // The file's number of lines.
  int64_t LineCount() const { return FLineCount; }
  void SetLineCount(int64_t Lines) { FLineCount = Lines; }
  // The lines the measures count: in the notation, the body's (its header
  // and footer are not the work; Before lines come before it); the file's
  // otherwise.
  int64_t MeasuredLineCount() const { return FMeasuredLines >= 0 ? FMeasuredLines : FLineCount; }
  void SetMeasuredLines(int64_t Before, int64_t Count) {
    FMeasuredFrom = Before;
    FMeasuredLines = Count;
  }
  // The hits numbered in the measured lines (1: the body's first).
  std::vector<int64_t> MeasuredHits() const;

  // The reported lines, in the order the search reported them (ascending).
  const std::vector<int64_t>& HitLines() const { return FHits; }
  size_t HitCount() const { return FHits.size(); }
  void AddHit(int64_t LineNo) { FHits.push_back(LineNo); }
  void AddHits(std::span<const int64_t> LineNos);
  void AddHits(const std::vector<int64_t>& LineNos) { AddHits(std::span<const int64_t>(LineNos)); }
  // The hit's ordinal on its line: 1, or more when the same line was
  // reported several times in a row.
  int32_t Ordinal(size_t Hit) const;

  enum class TState { Running, Done, Cancelled, Failed };
  TState State() const { return FState; }
  void SetState(TState State) { FState = State; }

  // Line LineNo with its matches, read from the file (empty when the file
  // cannot be read any more). Reads are cached by the caller, not here.
  TResultLine Line(int64_t LineNo) const;
  // Calls Visit with each line numbered in LineNos (ascending) in one pass.
  void ForEachLine(const std::vector<int64_t>& LineNos,
                   const std::function<void(int64_t LineNo, const TResultLine& Line)>& Visit) const;
  // The sorted order of the hits for a concordance order (indexes of
  // HitLines), read in one pass; EInOutError when the file is gone.
  std::vector<size_t> SortedHits(TConcordanceOrder Order) const;
  // The matcher of the request (for keys and tests); null without a pattern,
  // for a search by a word, or when it failed to compile.
  TMatchCORE* Matcher() const;
  // What a view marks in a line of the file: the pattern's matches, or the
  // forms of the word searched for.
  std::vector<TMatchSpan> Spans(const std::string& Line) const;

 private:
  void OpenText() const;
  TResultLine Make(std::string Stored) const;

  TSearchRequest FRequest;
  int64_t FLineCount = 0;
  int64_t FMeasuredLines = -1;  // -1: the file's
  int64_t FMeasuredFrom = 0;
  std::vector<int64_t> FHits;
  TState FState = TState::Running;
  // Opened on first use: a result nobody reads costs no file handle.
  mutable std::unique_ptr<TLineIndex> FLines;
  mutable std::unique_ptr<TMatchCORE> FMatcher;
  mutable std::unique_ptr<TMorphAnalyzer> FAnalyzer;  // for a search by a word
  mutable bool FOpened = false;
};

}  // namespace tamsel
