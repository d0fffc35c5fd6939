#include "app/analysis.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/float_format.h"
#include "platform/cp932.h"
#include "platform/exception.h"
#include "regex/front/dbchar.h"

namespace tamsel {

namespace {

// The window was made for files of up to 9990 lines; the arrays start that
// large and grow past it.
constexpr size_t kInitialArraySize = 10000;
// A search clears this many entries beyond the line count.
constexpr int32_t kClearMargin = 10;
// The line count is a 32-bit value.
constexpr int64_t kMaxLineCount = std::numeric_limits<int32_t>::max();

// One third rounded to the 64-bit mantissa of the extended type; the curve's
// exact values depend on it.
constexpr long double kOneThird = 1.0L / 3.0L;

}  // namespace

namespace msg {
const std::string& NoLinesToSmooth() {
  static const std::string text = Cp932("ファイルに行がないため、スムージング解析ができません。");
  return text;
}
const std::string& UnexpectedError() {
  static const std::string text = Cp932("予期しないエラーが発生しました。");
  return text;
}
const std::string& TooManyLines() {
  static const std::string text = Cp932("ファイルの行数が多すぎるため、読みこめません。");
  return text;
}
std::string EncodingNotice(const TTextSourceInfo& Info) {
  if (Info.Replaced > 0) {
    return Cp932("このファイルには文字コード932で表せない文字が" + std::to_string(Info.Replaced) +
                 "個あり、〓として読みこみました（最初は" + std::to_string(Info.FirstReplacedLine) +
                 "行目）。");
  }
  if (Info.FellBack) {
    // Only the rest from there: what came before was read as UTF-8.
    return Cp932("このファイルは" + std::to_string(Info.NotUtf8At + 1) + "バイト目（" +
                 std::to_string(Info.NotUtf8Line) +
                 "行目）からUTF-8として読めないため、そこから先をShift_JIS（文字コード932）として"
                 "読みこみました。");
  }
  return std::string();
}
}  // namespace msg

void SmoothingPasses(float* Series, float* Work, int32_t LineCount, int32_t Passes) {
  for (int32_t pass = 0; pass < Passes; ++pass) {
    for (int32_t i = 1; i <= LineCount - 2; ++i) {
      // Added in this order, in extended precision, then rounded to single.
      const long double sum = static_cast<long double>(Series[i - 1]) +
                              static_cast<long double>(Series[i + 1]) +
                              static_cast<long double>(Series[i]);
      Work[i] = static_cast<float>(sum);
      Work[i] = static_cast<float>(static_cast<long double>(Work[i]) * kOneThird);
    }
    std::copy_n(Work, std::max(LineCount, 0), Series);
  }
}

TForm1::TForm1(TAnalysisView& View, TGrepPort& Grep)
    : FView(View), FGrep(Grep), FTextLines(std::make_unique<TTextLines>()) {
  EnsureArraySize(kInitialArraySize);
}

void TForm1::EnsureArraySize(size_t Size) {
  if (FLineHitCount.size() >= Size) return;
  FLineHitCount.resize(Size, 0);
  FSmoothSeries.resize(Size, 0.0f);
  FSmoothWork.resize(Size, 0.0f);
}

void TForm1::LoadButtonClick() {
  if (!FView.ExecuteOpenDialog()) return;
  LoadFile();
}

void TForm1::SetEncoding(TTextEncoding_t Encoding) {
  const TTextEncoding_t before = FEncoding;
  FEncoding = Encoding;
  if (!FLoaded) return;
  try {
    LoadFile();
  } catch (...) {
    FEncoding = before;
    throw;
  }
}

void TForm1::SetReadMode(TReadMode Mode) {
  if (Mode == FReadMode) return;
  FReadMode = Mode;
  FGrep.SetReadMode(Mode);
  // The points shown were found in the text read the old way.
  if (FLoaded && !FShownPattern.empty()) GrepButtonClick();
}

int64_t TForm1::MeasuredLineCount() const {
  if (FReadMode == TReadMode::Stored || !FTextLines) return FLineCount;
  return FTextLines->Layout().BodyLines(FLineCount);
}

void TForm1::LoadFile() {
  // Hits of the old file must not be counted against the new one.
  CancelSearch();
  // Only the number of lines is used, so the lines are counted, not kept.
  // An unreadable file raises, and so does one with more lines than a
  // 32-bit count holds; either leaves everything as it was.
  const std::string path = FView.OpenDialogFileName();
  TTextLines lines;
  lines.LoadFromFile(path, FEncoding);
  if (lines.Count() > kMaxLineCount) throw Exception(msg::TooManyLines());
  if (!FTextLines) FTextLines = std::make_unique<TTextLines>();
  *FTextLines = lines;
  const int32_t count = static_cast<int32_t>(lines.Count());
  EnsureArraySize(static_cast<size_t>(count) + kClearMargin);
  // Nothing of the last file stays: its points, curve, hit rate and counts.
  std::fill(FLineHitCount.begin(), FLineHitCount.end(), 0);
  FTouched.clear();
  FTouchedAll = false;
  std::fill(FSmoothSeries.begin(), FSmoothSeries.end(), 0.0f);
  std::fill(FSmoothWork.begin(), FSmoothWork.end(), 0.0f);
  FHitCount = 0;
  FLastLineNo = -1;
  FHitNoInLine = 1;
  FShownPattern.clear();
  FView.Series1().Clear();
  FView.Series2().Clear();
  FView.SetHitLabelCaption("0");
  FView.SetSmoothingStale(false);
  FSmoothingShown = false;
  FLineCount = count;
  FView.SetBottomAxisMaximum(FLineCount);
  FView.SetFlatBottonEnabled(true);
  FView.SetGrepButtonEnabled(true);
  FLoaded = true;
  // Searches read the file as the load did, without recognising it again;
  // a work in the notation as read.
  FGrep.SetEncoding(lines.Info().Encoding);
  FReadMode = lines.InNotation() ? TReadMode::Text : TReadMode::Stored;
  FGrep.SetReadMode(FReadMode);
  FView.FileLoaded(path, lines.Info(), lines.Count());
  const std::string notice = msg::EncodingNotice(lines.Info());
  if (!notice.empty()) FView.ShowNotice(notice);
}

void TForm1::GrepButtonClick() {
  if (FSearching) {
    // Pressed while a search runs: end it; its end starts the new search.
    FSearchAgain = true;
    FCancelled = true;
    FGrep.Cancel();
    return;
  }
  RunSearch();
}

void TForm1::NoteTouched(int64_t Line) {
  if (FTouched.size() < std::max<size_t>(1024, static_cast<size_t>(FLineCount) / 8)) {
    FTouched.push_back(static_cast<int32_t>(Line));
  } else {
    FTouchedAll = true;
    FTouched.clear();
  }
}

void TForm1::ClearLineHitCounts() {
  if (FTouchedAll) {
    std::fill_n(FLineHitCount.begin(), static_cast<size_t>(FLineCount) + kClearMargin, 0);
  } else {
    for (const int32_t line : FTouched) FLineHitCount[static_cast<size_t>(line)] = 0;
  }
  FTouched.clear();
  FTouchedAll = false;
}

void TForm1::RunSearch() {
  EnsureArraySize(static_cast<size_t>(FLineCount) + kClearMargin);
  ClearLineHitCounts();
  // The smoothing's two rows need no clearing: a smoothing writes the series
  // row over the lines it smooths before it reads it, and the work row's
  // ends, which no pass writes, are 0 from the load on.
  FHitCount = 0;
  FLastLineNo = -1;
  FView.Series1().Clear();

  // A pattern error (or a character code page 932 cannot hold) leaves here,
  // to be shown; no search runs.
  const std::string pattern = FView.PatternText();
  FGrep.SetRegExp(pattern);
  FShownPattern = pattern;
  if (FLiveSearch) FView.ShowLiveState("", 0, FShownPattern);
  if (FSmoothingShown) FView.SetSmoothingStale(true);

  FSearching = true;
  FCancelled = false;
  FView.SearchRunning(true);
  try {
    FGrep.Grep(FView.OpenDialogFileName());
  } catch (...) {
    // A port that could not even start: the search is over.
    if (FSearching) {
      FSearching = false;
      FView.SearchRunning(false);
    }
    throw;
  }
}

void TForm1::SearchEnded(const TSearchEnd& End) {
  if (!FSearching) return;
  FSearching = false;
  FCancelled = false;
  FView.SearchRunning(false);
  if (std::exchange(FSearchAgain, false)) {
    RunSearch();
    return;
  }
  // A cancel was asked for (by the user, a load, quitting): the points
  // plotted so far stay, and nothing is said. Any other error (a missing
  // file, a read error) is the user's to see.
  if (End.Kind == TSearchEnd::Failed) FView.ReportError(End.Message);
}

void TForm1::SetLiveSearch(bool On) {
  FLiveSearch = On;
  if (On) {
    PatternChanged();  // what the field holds now is searched too
  } else {
    FView.ShowLiveState("", 0, FShownPattern);
  }
}

void TForm1::SetDictionaries(bool Fuzzy, bool Synonyms) {
  FUseFuzzy = Fuzzy;
  FUseSynonyms = Synonyms;
  FGrep.SetDictionaries(Fuzzy, Synonyms);
  DictionariesChanged();
}

void TForm1::DictionariesChanged() {
  PatternChanged();  // the same pattern now means something else
}

void TForm1::PatternChanged() {
  if (FLiveSearch && FLoaded) FView.StartPause(kLivePauseMs);
}

void TForm1::PauseEnded() {
  if (!FLiveSearch || !FLoaded) return;
  // Tried before anything is cleared: a pattern still being typed leaves
  // the last valid result on the chart.
  std::string pattern;
  try {
    pattern = FView.PatternText();
    FGrep.SetRegExp(pattern);
  } catch (const ERegExpParser& e) {
    FView.ShowLiveState(e.Message(), CharacterAt(pattern, e.Position), FShownPattern);
    return;
  } catch (const EConvertError& e) {
    FView.ShowLiveState(e.Message(), 0, FShownPattern);
    return;
  }
  GrepButtonClick();
}

void TForm1::CancelSearch() {
  if (!FSearching) return;
  FSearchAgain = false;
  FCancelled = true;
  FGrep.Cancel();
}

void TForm1::GrepMatch(const RE_LineInfo_t& LineInfo) {
  const int64_t line = LineInfo.LineNo;
  GrepMatches(std::span<const int64_t>(&line, 1));
}

void TForm1::GrepMatches(std::span<const int64_t> Lines) {
  if (FCancelled) return;  // on its way before the cancel: not counted
  TAnalysisSeries& series = FView.Series1();
  // Runs of hits each the first in its line (every line of a search that
  // reports lines) go to the series at once; a repeated line one by one.
  size_t runFrom = 0;
  FHitCount += static_cast<int64_t>(Lines.size());
  for (size_t i = 0; i < Lines.size(); ++i) {
    const int64_t line = Lines[i];
    CountHitOn(line);
    if (line != FLastLineNo) {
      FLastLineNo = line;
      FHitNoInLine = 1;
      continue;
    }
    ++FHitNoInLine;
    series.AddFirstHits(Lines.subspan(runFrom, i - runFrom));
    series.AddXY(static_cast<double>(line), FHitNoInLine);
    runFrom = i + 1;
  }
  series.AddFirstHits(Lines.subspan(runFrom));
}

void TForm1::FlatBottonClick() {
  // With no line the hit rate has no value; say so before anything changes.
  if (FLineCount <= 0 || MeasuredLineCount() <= 0) throw Exception(msg::NoLinesToSmooth());

  FView.Series2().Clear();
  const long double rate = static_cast<long double>(FHitCount) / MeasuredLineCount();
  FView.SetHitLabelCaption(FloatToStrGeneral(rate, 3, 3, FView.DecimalSeparator()));

  const int32_t passes = FView.RatioItemIndex() * 5 + 5;
  // Read in the notation, the curve spans the body's lines alone: the
  // header and footer are no part of the work.
  int32_t first = 0;
  int32_t count = FLineCount;
  if (FReadMode != TReadMode::Stored && FTextLines) {
    first = static_cast<int32_t>(FTextLines->Layout().HeaderLines + 1);
    count = static_cast<int32_t>(MeasuredLineCount());
    // Its ends take what the work row holds, as the whole file's do.
    FSmoothWork[static_cast<size_t>(first)] = 0.0f;
    FSmoothWork[static_cast<size_t>(first + count - 1)] = 0.0f;
  }
  for (int32_t i = first; i < first + count; ++i) {
    FSmoothSeries[i] = static_cast<float>(FLineHitCount[i]);
  }
  SmoothingPasses(FSmoothSeries.data() + first, FSmoothWork.data() + first, count, passes);
  for (int32_t i = first; i < first + count; ++i) {
    FView.Series2().AddXY(i, FSmoothSeries[i]);
  }
  FSmoothingShown = true;
  FView.SetSmoothingStale(false);
}

void TForm1::QuitButtonClick() {
  CancelSearch();
  FTextLines.reset();
  FView.Close();
}

int32_t CharacterAt(const std::string& Cp932Text, int32_t BytePosition) {
  const size_t target = BytePosition > 0 ? static_cast<size_t>(BytePosition) - 1 : 0;
  int32_t chars = 0;
  for (size_t i = 0; i < Cp932Text.size();) {
    ++chars;
    const bool pair =
        IsDBCSLeadByte(static_cast<unsigned char>(Cp932Text[i])) && i + 1 < Cp932Text.size();
    i += pair ? 2 : 1;
    if (target < i) return chars;
  }
  return chars + 1;  // past the end: the place after the last character
}

void TForm1::HandleEvent(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const Exception& e) {
    FView.ReportError(e.Message());
  } catch (const std::exception& e) {
    FView.ReportError(e.what());
  } catch (...) {
    FView.ReportError(msg::UnexpectedError());
  }
}

}  // namespace tamsel
