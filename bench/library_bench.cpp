// Micro-benchmarks of the library's inner pieces: pattern compile with and
// without the fuzzy dictionary, the fast file search's plan for a compiled
// pattern, the DFA step, GSub on a long text, and the file search of a
// pattern whose matches may run past line ends, on one long line; the
// conversion of UTF-8 and UTF-16 to code page 932 and the UTF-8 check.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grep/byte_count.h"
#include "grep/open_file.h"

#include "grep/fast_search.h"
#include "grep/grep.h"
#include "platform/cp932.h"
#include "platform/text_encoding.h"
#include "regex/match/awk_str.h"

using namespace tamsel;

namespace {

// Compiles through a fresh component each time, so the cache never hits.
void Compile(benchmark::State& state, const char* utf8, bool fuzzy) {
  const std::string pattern = Cp932(utf8);
  for (auto _ : state) {
    TAWKStr awk(nullptr);
    awk.SetUseFuzzyCharDic(fuzzy);
    awk.SetRegExp(pattern);
    benchmark::DoNotOptimize(awk.GetCurrentDFA());
  }
}

void BM_CompileLiteral(benchmark::State& s) {
  Compile(s, "日本語", false);
}
void BM_CompileAlternation(benchmark::State& s) {
  Compile(s, "ファイル[をがの]|ディレクトリ", false);
}
void BM_CompileRange(benchmark::State& s) {
  Compile(s, "[ァ-ヶ]ー[ァ-ヶ]", false);
}
void BM_CompileFuzzyKana10(benchmark::State& s) {
  Compile(s, "ふぁいるをひらいてよむ", true);
}
BENCHMARK(BM_CompileLiteral);
BENCHMARK(BM_CompileAlternation);
BENCHMARK(BM_CompileRange);
BENCHMARK(BM_CompileFuzzyKana10);

// What TGrep::Grep adds to a compile, once per compiled pattern: the
// line-local test, the character classes and the needles.
void Plan(benchmark::State& state, const char* utf8, bool fuzzy) {
  TGrep grep(nullptr);
  grep.SetUseFuzzyCharDic(fuzzy);
  grep.SetRegExp(Cp932(utf8));
  for (auto _ : state) benchmark::DoNotOptimize(TFastGrepPlan::Make(*grep.GetCurrentDFA()));
}

void BM_PlanLiteral(benchmark::State& s) {
  Plan(s, "日本語", false);
}
void BM_PlanAlternation(benchmark::State& s) {
  Plan(s, "ファイル[をがの]|ディレクトリ", false);
}
void BM_PlanRange(benchmark::State& s) {
  Plan(s, "[ァ-ヶ]ー[ァ-ヶ]", false);
}
void BM_PlanFuzzyKana10(benchmark::State& s) {
  Plan(s, "ふぁいるをひらいてよむ", true);
}
BENCHMARK(BM_PlanLiteral);
BENCHMARK(BM_PlanAlternation);
BENCHMARK(BM_PlanRange);
BENCHMARK(BM_PlanFuzzyKana10);

// One DFA step per character of a long text, restarting at the start state
// when the automaton has no transition.
void BM_DFAStep(benchmark::State& state) {
  TAWKStr awk(nullptr);
  awk.SetRegExp(Cp932("[ァ-ヶ]ー[ァ-ヶ]"));
  std::string text;
  while (text.size() < (1 << 20)) text += Cp932("コンピューターのファイルを開く。");
  std::vector<WChar> chars;
  for (const char* p = text.c_str(); *p;) chars.push_back(PCharGetWChar(p));
  RE_pDFAState_t start = awk.GetpInitialDFAState();
  for (auto _ : state) {
    RE_pDFAState_t s = start;
    size_t accepted = 0;
    for (WChar c : chars) {
      RE_pDFAState_t n = TRegularExpression::NextDFAState(s, c);
      s = n ? n : start;
      accepted += s->Accepted != 0;
    }
    benchmark::DoNotOptimize(accepted);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_DFAStep);

void BM_GSubLongText(benchmark::State& state) {
  TAWKStr awk(nullptr);
  awk.SetRegExp(Cp932("ファイル"));
  std::string text;
  while (text.size() < (256 << 10)) text += Cp932("このファイルは日本語のテキストです。\n");
  for (auto _ : state) {
    std::string t = text;
    benchmark::DoNotOptimize(awk.GSub(Cp932("文書"), t));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_GSubLongText);

// A pattern that may run past a line end is searched start by start; walks
// that join one that already failed stop there, so the time per byte should
// stay flat as the line grows (trying every start to its end would grow with
// the square of it). The line never matches: every walk runs to the end.
void BM_GrepPastLineEndsOneLongLine(benchmark::State& state) {
  std::string line;
  while (line.size() < static_cast<size_t>(state.range(0))) line += Cp932("ファイルを開く。");
  char path[] = "/tmp/tamsel-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    state.SkipWithError("cannot write the scratch file");
    return;
  }
  close(fd);
  TGrep grep(nullptr);
  grep.SetRegExp(Cp932("ファイル[^×]*\\n閉じる"));
  size_t lines = 0;
  grep.OnMatch = [&](TGrep&, RE_LineInfo_t&) { ++lines; };
  for (auto _ : state) grep.Grep(path);
  std::remove(path);
  if (lines != 0) state.SkipWithError("the line must not match");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * line.size());
}
BENCHMARK(BM_GrepPastLineEndsOneLongLine)->Arg(1 << 16)->Arg(1 << 20)->Arg(8 << 20);

// Every line of a long run matches by reading on to the "c" that ends the
// run: "(a|\n)*c" on N lines of "a" and a last line "c", all N + 1 lines
// reported. Walks that join one that accepted stop there, so the time per
// line should stay flat as N grows. Against it, BM_GrepOnePassOverRun: the
// same file searched for "a", which every line holds, by the straightforward
// automaton search, which steps once over each character and reports every
// line: one pass.
std::string WriteRun(benchmark::State& state, size_t lines) {
  std::string text;
  text.reserve(2 * lines + 2);
  for (size_t i = 0; i < lines; ++i) text += "a\n";
  text += "c\n";
  char path[] = "/tmp/tamsel-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write the scratch file");
    return "";
  }
  close(fd);
  return path;
}

void GrepRun(benchmark::State& state, const char* pattern, void (TGrep::*search)(const std::string&)) {
  const size_t lines = static_cast<size_t>(state.range(0));
  const std::string path = WriteRun(state, lines);
  if (path.empty()) return;
  TGrep grep(nullptr);
  grep.SetRegExp(pattern);
  size_t reported = 0;
  grep.OnMatch = [&](TGrep&, RE_LineInfo_t&) { ++reported; };
  for (auto _ : state) (grep.*search)(path);
  std::remove(path.c_str());
  const size_t expected = std::string(pattern) == "a" ? lines : lines + 1;
  if (reported != expected * state.iterations()) state.SkipWithError("wrong number of lines");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (lines + 1));
}

void BM_GrepAcceptingFarAheadRun(benchmark::State& state) {
  GrepRun(state, "(a|\\n)*c", &TGrep::Grep);
}
void BM_GrepOnePassOverRun(benchmark::State& state) {
  GrepRun(state, "a", &TGrep::GrepByRegExp);
}
BENCHMARK(BM_GrepAcceptingFarAheadRun)->Arg(40000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepOnePassOverRun)->Arg(40000)->Arg(2000000)->Unit(benchmark::kMillisecond);


// The UTF-8 corpus (bench/corpus/real-utf8.txt, the code page 932 corpus
// converted), its first 64 MB, read once; empty when it is missing.
const std::string& Utf8Corpus() {
  static const std::string text = [] {
    std::string t;
    FILE* f = std::fopen(TAMSEL_BENCH_CORPUS "/real-utf8.txt", "rb");
    if (f == nullptr) return t;
    t.resize(size_t{64} << 20);
    t.resize(std::fread(t.data(), 1, t.size(), f));
    std::fclose(f);
    return t;
  }();
  return text;
}

// The corpus in UTF-16, converted from its UTF-8 by iconv.
const std::string& Utf16Corpus(bool BigEndian) {
  static std::string le, be;
  std::string& t = BigEndian ? be : le;
  const std::string& u = Utf8Corpus();
  if (t.empty() && !u.empty()) {
    iconv_t cd = iconv_open(BigEndian ? "UTF-16BE" : "UTF-16LE", "UTF-8");
    t.resize(2 * u.size());
    char* src = const_cast<char*>(u.data());
    size_t srcLeft = u.size();
    char* dst = t.data();
    size_t dstLeft = t.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);  // up to a character the 64 MB cut
    iconv_close(cd);
    t.resize(t.size() - dstLeft);
  }
  return t;
}

// Converts the text in 100 KB pieces into a buffer the size the reader
// gives, as the reader does.
void ConvertCorpus(benchmark::State& state, TTextEncoding_t From, const std::string& text) {
  if (text.empty()) {
    state.SkipWithError("bench/corpus/real-utf8.txt is missing");
    return;
  }
  constexpr size_t kPiece = 100 << 10;
  std::vector<unsigned char> out(kPiece);
  size_t replaced = 0;
  for (auto _ : state) {
    TCp932Converter conv(From);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    size_t pos = 0;
    while (pos < text.size()) {
      const auto step = conv.Convert(in + pos, std::min(kPiece, text.size() - pos), out.data(), out.size());
      if (step.Stop == TCp932Converter::cs_Invalid || step.Read == 0) {
        // The 64 MB cut may end inside a character; anything else is a fault.
        if (text.size() - pos > 4) state.SkipWithError("the corpus does not convert");
        break;
      }
      pos += step.Read;
      replaced += step.Replaced;
      benchmark::DoNotOptimize(out.data());
    }
  }
  benchmark::DoNotOptimize(replaced);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_ConvertUtf8Corpus(benchmark::State& s) {
  ConvertCorpus(s, tenc_Utf8, Utf8Corpus());
}
void BM_ConvertUtf16LECorpus(benchmark::State& s) {
  ConvertCorpus(s, tenc_Utf16LE, Utf16Corpus(false));
}
void BM_ConvertUtf16BECorpus(benchmark::State& s) {
  ConvertCorpus(s, tenc_Utf16BE, Utf16Corpus(true));
}
BENCHMARK(BM_ConvertUtf8Corpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertUtf16LECorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertUtf16BECorpus)->Unit(benchmark::kMillisecond);

// The check of the whole text for UTF-8 at detection, in 64 KB reads, with
// and without the count of characters code page 932 cannot hold.
void CheckCorpus(benchmark::State& state, bool countUnheld) {
  const std::string& text = Utf8Corpus();
  if (text.empty()) {
    state.SkipWithError("bench/corpus/real-utf8.txt is missing");
    return;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (auto _ : state) {
    TUtf8Check check(countUnheld);
    for (size_t pos = 0; pos < text.size(); pos += 64 << 10) {
      check.Feed(in + pos, std::min<size_t>(64 << 10, text.size() - pos));
    }
    if (!check.Valid() || !check.SawMultibyte()) state.SkipWithError("the corpus is not UTF-8");
    benchmark::DoNotOptimize(check.Unheld());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_Utf8CheckCorpus(benchmark::State& s) {
  CheckCorpus(s, false);
}
void BM_Utf8CheckCountingUnheldCorpus(benchmark::State& s) {
  CheckCorpus(s, true);
}
BENCHMARK(BM_Utf8CheckCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8CheckCountingUnheldCorpus)->Unit(benchmark::kMillisecond);

// Reading a large file as the reader does (pread into a buffer of one fill,
// then a pass over the bytes: here the count of LFs), against a mapping of
// the file: copied out of it a fill at a time, and passed over where it
// lies, with no copy. The file is in the page cache (read once before).
constexpr size_t kReadFill = 102400;

std::shared_ptr<const TOpenFile> CorpusFile(benchmark::State& state) {
  try {
    return TOpenFile::Open(TAMSEL_BENCH_CORPUS "/real.txt");
  } catch (const Exception&) {
    state.SkipWithError("bench/corpus/real.txt is missing");
    return nullptr;
  }
}

void BM_ReadCorpusByPread(benchmark::State& state) {
  const auto file = CorpusFile(state);
  if (!file) return;
  std::vector<unsigned char> buf(kReadFill);
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (uint64_t at = 0;;) {
      const size_t got = file->ReadAt(buf.data(), buf.size(), at);
      if (got == 0) break;
      lines += CountByte(buf.data(), got, '\n');
      at += got;
    }
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->Size()));
}
BENCHMARK(BM_ReadCorpusByPread)->Unit(benchmark::kMillisecond);

void MappedCorpus(benchmark::State& state, bool Copy) {
  const auto file = CorpusFile(state);
  if (!file) return;
  const size_t size = file->Size();
  std::vector<unsigned char> buf(kReadFill);
  size_t lines = 0;
  for (auto _ : state) {
    // Mapped for each pass, as a search would map its file.
    void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->Fd(), 0);
    if (m == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      return;
    }
    ::madvise(m, size, MADV_SEQUENTIAL);
    const auto* p = static_cast<const unsigned char*>(m);
    lines = 0;
    for (size_t at = 0; at < size; at += kReadFill) {
      const size_t n = std::min(kReadFill, size - at);
      if (Copy) {
        std::memcpy(buf.data(), p + at, n);
        lines += CountByte(buf.data(), n, '\n');
      } else {
        lines += CountByte(p + at, n, '\n');
      }
    }
    ::munmap(m, size);
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
void BM_ReadCorpusThroughMappingCopied(benchmark::State& state) { MappedCorpus(state, true); }
void BM_ReadCorpusThroughMappingInPlace(benchmark::State& state) { MappedCorpus(state, false); }
BENCHMARK(BM_ReadCorpusThroughMappingCopied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCorpusThroughMappingInPlace)->Unit(benchmark::kMillisecond);

}  // namespace
