#include "grep/notation_reader.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "grep/byte_count.h"
#include "platform/exception.h"

namespace tamsel {

namespace {

constexpr size_t kPull = size_t{1} << 16;  // stored bytes pulled at a time
constexpr char kFooterStart[] = "\x92\xEA\x96\x7B\x81\x46";  // 底本：

// The line ends in [P, P + N), which ends at a line end: LFs, and CRs that
// no LF follows.
int64_t LineEnds(const unsigned char* P, size_t N) {
  return static_cast<int64_t>(CountLineEndBytes(P, N));
}

// The start of the line holding P, in [B, P].
const unsigned char* LineStart(const unsigned char* B, const unsigned char* P) {
  const auto* lf = static_cast<const unsigned char*>(memrchr(B, '\n', static_cast<size_t>(P - B)));
  const unsigned char* from = lf != nullptr ? lf + 1 : B;
  const auto* cr =
      static_cast<const unsigned char*>(memrchr(from, '\r', static_cast<size_t>(P - from)));
  return cr != nullptr ? cr + 1 : from;
}

// The end of the line holding P (its line end's first byte), in [P, E].
const unsigned char* LineEnd(const unsigned char* P, const unsigned char* E) {
  const auto* lf = static_cast<const unsigned char*>(std::memchr(P, '\n', static_cast<size_t>(E - P)));
  const unsigned char* to = lf != nullptr ? lf : E;
  const auto* cr = static_cast<const unsigned char*>(std::memchr(P, '\r', static_cast<size_t>(to - P)));
  return cr != nullptr ? cr : to;
}

// Whether Line holds the bytes C. A character's trail byte is looked for
// first: lead bytes such as 0x81 and 0x82 stand in most places of Japanese
// text, so a search led by them stops at almost every character.
bool Holds(std::string_view Line, std::string_view C) {
  if (C.size() < 2) return Line.find(C) != std::string_view::npos;
  const char* b = Line.data();
  const char* e = b + Line.size();
  for (const char* p = b + 1; p < e; ++p) {
    p = static_cast<const char*>(std::memchr(p, C[1], static_cast<size_t>(e - p)));
    if (p == nullptr) return false;
    if (p[-1] == C[0] && static_cast<size_t>(e - p) >= C.size() - 1 &&
        std::memcmp(p + 1, C.data() + 2, C.size() - 2) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

TNotationReader::TNotationReader(TReadingMode_t Mode, bool FromFileStart, TPull Pull,
                                 std::vector<std::string> Filter)
    : FMode(Mode),
      FPull(std::move(Pull)),
      FFilter(std::move(Filter)),
      FHeaderDone(!FromFileStart),
      FIn(kPull) {}

// Whether the stored line may match as read: every character read comes
// from the stored line but those the repeat marks make.
bool TNotationReader::MayMatch(std::string_view Line) const {
  if (FFilter.empty()) return true;
  if (Holds(Line, "\x81\x5E\x81")) return true;  // ／＼, ／″＼
  for (const std::string& c : FFilter) {
    if (Holds(Line, c)) return true;
  }
  return false;
}

bool TNotationReader::PullMore() {
  if (FInEnded) return false;
  FInPos = 0;
  FInLen = FPull(FIn.data(), FIn.size());
  if (FInLen == 0) FInEnded = true;
  return FInLen > 0;
}

// The next stored line and its line end, taken from the pulled text; false
// at the end of the text.
bool TNotationReader::TakeLine(std::string& Line, std::string& End) {
  Line.clear();
  End.clear();
  for (;;) {
    if (FInPos == FInLen && !PullMore()) return !Line.empty();
    const unsigned char* b = FIn.data() + FInPos;
    const unsigned char* e = LineEnd(b, FIn.data() + FInLen);
    Line.append(reinterpret_cast<const char*>(b), static_cast<size_t>(e - b));
    FInPos += static_cast<size_t>(e - b);
    if (FInPos == FInLen) continue;  // the line goes on in the next pull
    End += static_cast<char>(FIn[FInPos++]);
    if (End[0] == '\r') {
      if (FInPos == FInLen && !PullMore()) return true;
      if (FIn[FInPos] == '\n') {
        End += '\n';
        ++FInPos;
      }
    }
    return true;
  }
}

void TNotationReader::Queue(const std::string& Line, const std::string& End) {
  ++FLines;
  if (FFooterLine == 0 && IsAozoraFooterStart(Line)) FFooterLine = FLines;
  if (FKeepGaiji && FFooterLine == 0 && MayHoldGaijiNote(Line)) FGaijiLines.emplace_back(FLines, Line);
  AppendRead(Line, End == "\n");
  FOut += End;
}

// Appends the stored line as read; EndIsLF: its line end is an LF alone.
void TNotationReader::AppendRead(std::string_view Line, bool EndIsLF) {
  const size_t before = FOut.size();
  const bool afterCR = (before > 0 ? FOut.back() : FLastOut) == '\r';
  AppendAozoraLine(Line, FMode, FOut);
  // A line read as nothing (an annotation alone) between a lone CR and an
  // LF would join the two into one CR LF, and the lines after it would
  // move up: it ends in CR LF instead, which keeps the two line ends.
  if (afterCR && EndIsLF && FOut.size() == before) FOut += '\r';
}

// Reads on: more text as read into FOut. False at the end of the text.
bool TNotationReader::Produce() {
  if (!FOut.empty()) FLastOut = FOut.back();
  FOut.clear();
  FOutPos = 0;
  if (!FHeaderDone) {
    // The first lines wait until the header is known.
    while (!FScan.HeaderDecided() && TakeLine(FLine, FEnd)) {
      FScan.Feed(FLine);
      FHeld.emplace_back(FLine, FEnd);
    }
    FHeaderDone = true;
  }
  if (!FHeld.empty()) {
    while (!FHeld.empty() && FOut.size() < kPull) {
      Queue(FHeld.front().first, FHeld.front().second);
      FHeld.pop_front();
    }
    return true;
  }
  if (FInPos == FInLen && !PullMore()) return false;
  // The whole lines pulled: those without notation pass as they are.
  const unsigned char* b = FIn.data() + FInPos;
  const unsigned char* e = FIn.data() + FInLen;
  const unsigned char* last = e;
  while (last > b && last[-1] != '\n') --last;
  if (last == b) {
    // No whole line: it is taken with what follows.
    if (!TakeLine(FLine, FEnd)) return false;
    Queue(FLine, FEnd);
    return true;
  }
  const int64_t linesBefore = FLines;
  const bool counting = FFooterLine == 0;
  if (FFooterLine == 0) {
    // The footer's first line, if it is among them.
    const unsigned char* f = b;
    while ((f = static_cast<const unsigned char*>(
                memmem(f, static_cast<size_t>(last - f), kFooterStart, 6))) != nullptr) {
      if (f == b || f[-1] == '\n' || f[-1] == '\r') break;
      ++f;
    }
    if (f != nullptr) {
      FFooterLine = FLines + LineEnds(b, static_cast<size_t>(f - b)) + 1;
    }
    FLines += LineEnds(b, static_cast<size_t>(last - b));
  }
  // Lines kept for GaijiLine are numbered as they are met.
  const unsigned char* counted = b;
  int64_t countedLines = linesBefore;
  const unsigned char* done = b;  // passed to FOut up to here
  for (const unsigned char* p = b; (p = NextAozoraCandidate(p, last)) < last;) {
    const unsigned char* ls = LineStart(done, p);
    const unsigned char* le = LineEnd(p, last);
    const std::string_view line(reinterpret_cast<const char*>(ls), static_cast<size_t>(le - ls));
    if (!HasAozoraNotation(line) || !MayMatch(line)) {
      p = le;
      continue;
    }
    FOut.append(reinterpret_cast<const char*>(done), static_cast<size_t>(ls - done));
    if (FKeepGaiji && counting && MayHoldGaijiNote(line)) {
      countedLines += LineEnds(counted, static_cast<size_t>(ls - counted));
      counted = ls;
      if (FFooterLine == 0 || countedLines + 1 < FFooterLine) {
        FGaijiLines.emplace_back(countedLines + 1, std::string(line));
      }
    }
    AppendRead(line, *le == '\n');
    done = le;
    p = le;
  }
  FOut.append(reinterpret_cast<const char*>(done), static_cast<size_t>(last - done));
  FInPos = static_cast<size_t>(last - FIn.data());
  return true;
}

size_t TNotationReader::Read(unsigned char* D, size_t N) {
  size_t out = 0;
  while (out < N) {
    if (FOutPos == FOut.size() && !Produce()) break;
    const size_t n = std::min(N - out, FOut.size() - FOutPos);
    std::memcpy(D + out, FOut.data() + FOutPos, n);
    FOutPos += n;
    out += n;
  }
  return out;
}

bool TNotationReader::AtEnd() {
  while (FOutPos == FOut.size()) {
    if (!Produce()) return true;
  }
  return false;
}

std::string TNotationReader::GaijiLine(int64_t LineNo) {
  ReleaseLinesBefore(LineNo);
  if (FGaijiLines.empty() || FGaijiLines.front().first != LineNo) return {};
  return FGaijiLines.front().second;
}

void TNotationReader::ReleaseLinesBefore(int64_t LineNo) {
  while (!FGaijiLines.empty() && FGaijiLines.front().first < LineNo) FGaijiLines.pop_front();
}

TAozoraLayout TNotationReader::Layout() const {
  TAozoraLayout layout = FScan.Layout();
  layout.FooterLine = FFooterLine;
  return layout;
}

}  // namespace tamsel

namespace tamsel {

uint64_t FindAozoraFooter(const std::string& Path, TTextEncoding_t Encoding, uint64_t Start,
                          uint64_t End) {
  const std::string mark = Encoding == tenc_Utf8 ? std::string("\xE5\xBA\x95\xE6\x9C\xAC\xEF\xBC\x9A")
                                                 : std::string(kFooterStart);
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError(Path + ": " + std::strerror(errno));
  constexpr size_t kBlock = size_t{1} << 20;
  // Each block is read with the byte before it (is it a line end?) and the
  // mark's length after it.
  std::vector<char> buf(kBlock + mark.size() + 1);
  uint64_t found = End;
  for (uint64_t at = Start; at < End && found == End;) {
    const uint64_t from = at > Start ? at - 1 : at;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), End - from));
    ssize_t got;
    do {
      got = ::pread(fd, buf.data(), want, static_cast<off_t>(from));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const int err = errno;
      ::close(fd);
      throw EInOutError(Path + ": " + std::strerror(err));
    }
    if (got == 0) break;
    const std::string_view block(buf.data(), static_cast<size_t>(got));
    for (size_t k = block.find(mark); k != std::string_view::npos; k = block.find(mark, k + 1)) {
      const uint64_t offset = from + k;
      if (offset < at) continue;
      if (offset == Start || block[k - 1] == '\n' || block[k - 1] == '\r') {
        found = offset;
        break;
      }
    }
    const uint64_t next = from + static_cast<uint64_t>(got);
    if (next <= at + mark.size() || static_cast<size_t>(got) < want) break;
    at = next - mark.size();
  }
  ::close(fd);
  return found;
}

TAozoraLayoutScan ScanAozoraFile(const std::string& FileName, TTextReadOptions Options) {
  Options.Notation = rdm_Stored;
  Options.KeepOriginal = false;
  Options.RawUtf8 = false;
  TTextSource source(FileName, Options);
  TAozoraLayoutScan scan;
  std::vector<unsigned char> buf(kPull);
  std::string line;
  bool afterCR = false;  // an LF right after a CR ends no line
  while (size_t n = source.Read(buf.data(), buf.size())) {
    for (size_t i = 0; i < n;) {
      const unsigned char* b = buf.data() + i;
      const unsigned char* e = LineEnd(b, buf.data() + n);
      if (afterCR && b == e && *e == '\n') {
        afterCR = false;
        ++i;
        continue;
      }
      line.append(reinterpret_cast<const char*>(b), static_cast<size_t>(e - b));
      i += static_cast<size_t>(e - b);
      if (i == n) break;  // the line goes on
      afterCR = buf[i] == '\r';
      ++i;
      scan.Feed(line);
      line.clear();
    }
  }
  source.RaiseIfInvalid();
  if (!line.empty()) scan.Feed(line);
  return scan;
}

}  // namespace tamsel
