// TForm1: the analysis behind the main window. It loads a file to count its
// lines, runs the grep and plots every reported line, then turns the per-line
// counts into the hit rate and a curve smoothed by repeated three-point
// averaging.
//
// It reaches the window only through TAnalysisView and the file grep only
// through TGrepPort, so the whole analysis runs on plain fakes as well as in
// the Qt window. Texts crossing TAnalysisView are code page 932; the view
// converts at its edge.
//
// The count arrays grow with the loaded file (never shrink), so any number of
// lines is analysed; a search clears them up to LineCount + 9.
//
// A load starts the analysis afresh: the points, the curve, the hit rate and
// the counts of the last file are cleared, so nothing shown belongs to a file
// that is no longer loaded.
//
// One search at a time. A search is started by TGrepPort::Grep and ends with
// SearchEnded, which the port calls when the search is over (at once for a
// port that searches before it returns, later for one that searches on
// another thread). A handler that would change what the search counts ends
// it first: 解析 ends it and starts the new search once it has ended; a load
// and quitting end it, and hits that still arrive from it are not counted.
// A search that fails is reported; one the user cancelled is not.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/search_result.h"
#include "app/text_lines.h"
#include "grep/txt_file.h"

namespace tamsel {

// One chart series as the analysis uses it.
class TAnalysisSeries {
 public:
  virtual ~TAnalysisSeries() = default;
  virtual void Clear() = 0;
  // Appends a point with an empty label, drawn in the series' own colour.
  virtual void AddXY(double X, double Y) = 0;
  // Appends the points (Lines[i], 1): hits each the first in its line.
  virtual void AddFirstHits(std::span<const int64_t> Lines) {
    for (const int64_t line : Lines) AddXY(static_cast<double>(line), 1);
  }
};

// The operations of the window's controls that the analysis needs.
class TAnalysisView {
 public:
  virtual ~TAnalysisView() = default;
  // Runs the open dialog: true when the user confirmed a file.
  virtual bool ExecuteOpenDialog() = 0;
  // The last confirmed path, as the bytes the file system takes.
  virtual std::string OpenDialogFileName() = 0;
  // The pattern field in code page 932; EConvertError for a character that
  // code page 932 cannot hold.
  virtual std::string PatternText() = 0;
  // The pass choice of the radio group, 0 to 4.
  virtual int RatioItemIndex() = 0;
  virtual void SetGrepButtonEnabled(bool Enabled) = 0;
  virtual void SetFlatBottonEnabled(bool Enabled) = 0;
  virtual void SetHitLabelCaption(const std::string& Caption) = 0;
  virtual TAnalysisSeries& Series1() = 0;  // the hits
  virtual TAnalysisSeries& Series2() = 0;  // the smoothed curve
  // Turns the bottom axis' automatic maximum off and fixes the maximum.
  virtual void SetBottomAxisMaximum(double Maximum) = 0;
  virtual void Close() = 0;
  // Shows an error that left a handler; the program goes on.
  virtual void ReportError(const std::string& Message) = 0;
  virtual char DecimalSeparator() { return '.'; }
  // A search starts (true) or has ended (false): the window shows its
  // progress and offers to cancel it meanwhile.
  virtual void SearchRunning(bool /*Running*/) {}

  // Search as you type (入力しながら検索).
  // (Re)starts the pause after a change of the pattern field; when it ends
  // without another change, the owner calls TForm1::PauseEnded.
  virtual void StartPause(int /*Milliseconds*/) {}
  // The pattern being typed is not valid: Error (code page 932) at
  // character ErrorCharacter (1-based), while the points shown belong to
  // ShownPattern. An empty Error clears the state.
  virtual void ShowLiveState(const std::string& /*Error*/, int32_t /*ErrorCharacter*/,
                             const std::string& /*ShownPattern*/) {}
  // The hit rate and the curve belong to an earlier search than the points.
  virtual void SetSmoothingStale(bool /*Stale*/) {}

  // A file was loaded: its path, how it was read, its number of lines.
  virtual void FileLoaded(const std::string& /*Path*/, const TTextSourceInfo& /*Info*/,
                          int64_t /*Lines*/) {}
  // Something the user should know that is no error (code page 932).
  virtual void ShowNotice(const std::string& /*Message*/) {}
};

// The file grep as the analysis uses it. Hits come back through
// TForm1::GrepMatch and the end of the search through TForm1::SearchEnded.
class TGrepPort {
 public:
  virtual ~TGrepPort() = default;
  // Compiles the pattern (code page 932); ERegExpParser for a bad one.
  virtual void SetRegExp(const std::string& Pattern) = 0;
  // Starts a search of the file: every line with a match is reported in
  // file order, then the end (which may come before this returns).
  virtual void Grep(const std::string& FileName) = 0;
  // Asks the running search to stop; its end then says Cancelled.
  virtual void Cancel() = 0;
  // The dictionary switches the next pattern is expanded with (あいまい検索,
  // 同義語辞書); a running search keeps what it started with.
  virtual void SetDictionaries(bool Fuzzy, bool Synonyms) = 0;
  // The encoding the file is read in (as the load found or was told).
  virtual void SetEncoding(TTextEncoding_t /*Encoding*/) {}
  // How its text is read: as stored, or in Aozora Bunko's notation.
  virtual void SetReadMode(TReadMode /*Mode*/) {}
};

// Smoothing passes over entries 0 .. LineCount - 1 of Series, with Work as the
// scratch row: each pass averages entries 1 .. LineCount - 2 of the previous
// pass into Work, in extended precision rounded to single, then copies all of
// Work back. The two end entries are never computed, so they take whatever
// Work holds there (0 after a search). Both rows need LineCount entries.
void SmoothingPasses(float* Series, float* Work, int32_t LineCount, int32_t Passes);
inline void SmoothingPasses(std::vector<float>& Series, std::vector<float>& Work,
                            int32_t LineCount, int32_t Passes) {
  SmoothingPasses(Series.data(), Work.data(), LineCount, Passes);
}

class TForm1 {
 public:
  TForm1(TAnalysisView& View, TGrepPort& Grep);

  // The handlers of the window. An exception leaving one of them is for the
  // caller to report; HandleEvent does that the way the event loop does.
  void LoadButtonClick();
  void GrepButtonClick();
  void GrepMatch(const RE_LineInfo_t& LineInfo);
  // GrepMatch for each of Lines, in order: a search's batch at once.
  void GrepMatches(std::span<const int64_t> Lines);
  // The search started by the grep port is over: a failure is reported, a
  // cancel is not; a search asked for meanwhile (解析) starts now.
  void SearchEnded(const TSearchEnd& End);
  void FlatBottonClick();
  void QuitButtonClick();

  // The encoding files are read in; tenc_Auto (the start) recognises it at
  // each load. A change reads the loaded file again in the new encoding (its
  // line count may change; the points stay until the next search); if that
  // fails, the choice goes back and the error leaves the call.
  void SetEncoding(TTextEncoding_t Encoding);
  TTextEncoding_t Encoding() const { return FEncoding; }

  // How the loaded file is read. A file in Aozora Bunko's notation is read
  // as read (TReadMode::Text) from its load on, any other as stored. A
  // change searches the field's pattern again, read the new way.
  void SetReadMode(TReadMode Mode);
  TReadMode ReadMode() const { return FReadMode; }
  // Whether the loaded file is in the notation.
  bool InNotation() const { return FTextLines && FTextLines->InNotation(); }
  // The lines the hit rate counts: read in the notation, the body's (its
  // header and footer are not the work); otherwise the file's.
  int64_t MeasuredLineCount() const;

  // Ends the running search, if any; its points stay (Esc, 中止).
  void CancelSearch();
  bool Searching() const { return FSearching; }

  // Search as you type: while it is on, each change of the pattern field
  // starts a pause, and a pause that ends searches the field's pattern, as
  // 解析 does (ending a running search first). A pattern that is not valid
  // yet is shown in place, not in a box, and the points of the last valid
  // one stay. The smoothing is not redone (it may take longer than a pause
  // between keys on a big file): after a search it is marked as an earlier
  // search's until スムージング解析 runs again.
  void SetLiveSearch(bool On);
  bool LiveSearch() const { return FLiveSearch; }
  void PatternChanged();
  void PauseEnded();
  // The dictionary switches of the window: set on the grep for the next
  // search (while searching as you type, that search follows at once).
  void SetDictionaries(bool Fuzzy, bool Synonyms);
  // The dictionaries changed in content (a synonym dictionary edited).
  void DictionariesChanged();
  bool UseFuzzy() const { return FUseFuzzy; }
  bool UseSynonyms() const { return FUseSynonyms; }

  // The pattern (code page 932) whose points are on the chart.
  const std::string& ShownPattern() const { return FShownPattern; }

  // Runs one handler: an exception that leaves it is shown with
  // TAnalysisView::ReportError and goes no further.
  void HandleEvent(const std::function<void()>& Handler);

  // State, for the window and the tests. TextLines is null once the window
  // has been quit.
  const TTextLines* TextLines() const { return FTextLines.get(); }
  int64_t LastLineNo() const { return FLastLineNo; }
  int32_t HitNoInLine() const { return FHitNoInLine; }
  int64_t HitCount() const { return FHitCount; }
  int32_t LineCount() const { return FLineCount; }
  const std::vector<int32_t>& LineHitCount() const { return FLineHitCount; }
  const std::vector<float>& SmoothSeries() const { return FSmoothSeries; }
  const std::vector<float>& SmoothWork() const { return FSmoothWork; }

 private:
  // Grows the three arrays to at least Size entries, new entries 0.
  void EnsureArraySize(size_t Size);
  // One search over the loaded file with the field's pattern.
  void RunSearch();
  // Counts the lines of the dialog's file, read in FEncoding.
  void LoadFile();
  // A hit on Line (one of the file's) counted in FLineHitCount. Inline: a
  // search of "." counts millions.
  void CountHitOn(int64_t Line) {
    // The last line (number LineCount) is plotted but not counted.
    if (Line <= 0 || Line >= FLineCount) return;
    if (FLineHitCount[static_cast<size_t>(Line)]++ == 0 && !FTouchedAll) NoteTouched(Line);
  }
  // Line counted for the first time: recorded for the next clearing.
  void NoteTouched(int64_t Line);
  // Sets every entry of FLineHitCount a search counted back to 0.
  void ClearLineHitCounts();

  TAnalysisView& FView;
  TGrepPort& FGrep;

  std::unique_ptr<TTextLines> FTextLines;
  // 64-bit: line numbers and hit counts of any file fit without wrapping.
  int64_t FLastLineNo = -1;
  int32_t FHitNoInLine = 1;
  int64_t FHitCount = 0;
  std::vector<int32_t> FLineHitCount;
  // The lines counted since FLineHitCount was last cleared, so that a search
  // with few hits clears those instead of the whole row (millions of
  // entries): up to a share of the file's lines; past it, FTouchedAll.
  std::vector<int32_t> FTouched;
  bool FTouchedAll = false;
  std::vector<float> FSmoothSeries;
  std::vector<float> FSmoothWork;
  int32_t FLineCount = 0;
  // A search is running; 解析 was pressed meanwhile (a new search follows
  // once the running one has ended); the running one was cancelled (its
  // hits still on their way are not counted).
  bool FSearching = false;
  bool FSearchAgain = false;
  bool FCancelled = false;
  bool FLoaded = false;         // a file was loaded: there is something to search
  bool FLiveSearch = false;
  bool FSmoothingShown = false;  // the curve and hit rate were drawn at least once
  TTextEncoding_t FEncoding = tenc_Auto;
  TReadMode FReadMode = TReadMode::Stored;
  std::string FShownPattern;
  bool FUseFuzzy = false;
  bool FUseSynonyms = false;
};

// The pause after the last change of the pattern field before a search as
// you type starts.
constexpr int kLivePauseMs = 150;

// The 1-based character of a code page 932 text at 1-based byte BytePosition
// (what a user counts; a pattern error gives bytes).
int32_t CharacterAt(const std::string& Cp932Text, int32_t BytePosition);

namespace msg {
// ファイルに行がないため、スムージング解析ができません。
const std::string& NoLinesToSmooth();
// 予期しないエラーが発生しました。 (an exception of no known class)
const std::string& UnexpectedError();
// ファイルの行数が多すぎるため、読みこめません。 (more lines than a 32-bit count)
const std::string& TooManyLines();
// What the user is told of how a file was read: characters read as 〓, a
// file read as code page 932 after it looked like UTF-8. Empty for nothing.
std::string EncodingNotice(const TTextSourceInfo& Info);
}  // namespace msg

}  // namespace tamsel
