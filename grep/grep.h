// TGrep searches a text file for the current pattern and raises OnMatch once
// for every line that contains a match, in order, with the line's text and
// number. A plain-string pattern is searched character by character
// (GrepByStr), any other pattern with the automaton (GrepByRegExp). Both "^"
// and "$" stand for the line feed: the reader presents every line as
// beginning with an LF. A match must consume at least one character; the
// shortest match decides and the search goes on at the end of that line.
//
// A search keeps the automaton (or character array) it started with alive,
// even if an OnMatch handler sets other patterns on this component or starts
// another search with it.
//
// Grep runs the fast search of fast_search.h, which reports the same lines as
// the chosen procedure; GrepByRegExp and GrepByStr stay the straightforward
// searches it is checked against, and Grep uses them for the automata the
// fast search does not take.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grep/fast_search.h"
#include "grep/txt_file.h"
#include "regex/match/regular_expression.h"

namespace tamsel {

class TGrep;
using TGrepOnMatch = std::function<void(TGrep& Sender, RE_LineInfo_t& LineInfo)>;
using TGrepGrepProc = void (TGrep::*)(const std::string& FileName);

class TGrep : public TRegularExpression {
 public:
  explicit TGrep(TComponent* AOwner);

  void SetRegExp(const std::string& V) override;
  WChar GetLineHeadWChar() override { return 0x0A; }
  WChar GetLineTailWChar() override { return 0x0A; }

  // Searches as the procedure chosen by the last successful SetRegExp does.
  void Grep(const std::string& FileName);
  void GrepByRegExp(const std::string& FileName);
  void GrepByStr(const std::string& FileName);

  // Whether Grep searches the current pattern one line at a time: no match
  // runs over a line end, so a run of whole lines, searched alone, reports
  // the lines that the search of the whole file reports there.
  bool SearchesLineByLine() { return FastPlanFor(GetCurrentDFAShared()) != nullptr; }

  TGrepOnMatch OnMatch;  // unassigned (and no LineSink): searches return at once
  bool Cancel = false;
  // Where set, the number of each reported line is appended here instead of
  // raising OnMatch: a caller that collects line numbers by the million
  // spares a call for each. The events hook, then SinkPoll, are called every
  // kLineSinkPoll lines instead of at each, and the search ends (EGrepCancel)
  // at the first of those calls after Cancel is set.
  std::vector<int64_t>* LineSink = nullptr;
  std::function<void(TGrep& Sender)> SinkPoll;
  static constexpr int64_t kLineSinkPoll = 1024;
  // Whether a search has anywhere to report to.
  bool Wanted() const { return OnMatch || LineSink != nullptr; }
  // The searches' call every kLineSinkPoll lines into LineSink.
  void PollLineSink() {
    if (SinkPoll) SinkPoll(*this);
    if (Cancel) throw EGrepCancel();
  }

  // How files are read: their encoding (recognised when each is opened, by
  // default) and whether reported lines also carry the file's own bytes
  // (RE_LineInfo_t::Original). pInfo is not used: see SourceInfo.
  TTextReadOptions ReadOptions;
  // What the search that ran last learned of its file: the encoding it was
  // read in and the characters read as 〓.
  TTextSourceInfo SourceInfo;
  // The lines of the file (as the reader counts them: the last needs no
  // line end), when the search that ran last was the fast search and read
  // to the end; -1 otherwise.
  int64_t LinesRead = -1;
  // Whether reported lines need their numbers. Off, the fast search does
  // not number its reports (LineNo 0) and may skip counting line ends
  // (LinesRead -1); the straightforward searches number them all the same.
  bool NumberLines = true;
  // Whether reported lines need their text. Off, the fast search reports
  // lines with Line empty, and converts a line of a UTF-8 file only where
  // its answer needs the conversion.
  bool ReportText = true;

 protected:
  TGrepGrepProc FGrepProc;

 private:
  // The fast search's plan for the automaton it was made for (null: that
  // automaton is left to the procedure).
  // ReadOptions, reporting into SourceInfo.
  TTextReadOptions FileOptions();
  std::shared_ptr<const TFastGrepPlan> FastPlanFor(const std::shared_ptr<const TRE_DFA>& DFA);
  std::weak_ptr<const TRE_DFA> FFastPlanDFA;
  std::shared_ptr<const TFastGrepPlan> FFastPlan;
  // The lazy DFA of FLazyPlan, kept from one file to the next: a search of
  // many small files would otherwise make its states again for each. Lent
  // to one search at a time (a search started from OnMatch makes its own).
  std::shared_ptr<const TFastGrepPlan> FLazyPlan;
  std::shared_ptr<TLazyDFA> FLazyDFA;
  bool FLazyLent = false;
};

}  // namespace tamsel
