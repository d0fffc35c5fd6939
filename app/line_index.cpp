/*
 * Serves a file's lines by number, reading the file through one cached 64 KiB block fetched with
 * pread. LineEnd and PassLine find and step over line ends in code units of one or two bytes.
 * TakeLine converts a passed line to code page 932 when the file is in another encoding. Skip
 * walks forward line by line and records the start of every kStep-th line in FCheckpoints. Seek
 * jumps to the nearest known checkpoint at or before a line and skips the rest; ForEach walks on
 * from the last line it took instead of seeking again.
 */
#include "app/line_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "grep/txt_file.h"

namespace tamsel {

namespace {

constexpr size_t kBlockSize = 64 * 1024;

std::string SystemMessage(const std::string& FileName, int Error) {
  return FileName + ": " + std::strerror(Error);
}

}  // namespace

TLineIndex::TLineIndex(const std::string& FileName, TTextEncoding_t Encoding)
    : FFileName(FileName), FEncoding(Encoding == tenc_Auto ? tenc_Cp932 : Encoding) {
  // c_str() would cut the name at the NUL and open a different path, so such a name is refused as
  // not found.
  if (FileName.find('\0') != std::string::npos) {
    throw EFileNotFound(SystemMessage(FileName, ENOENT));
  }
  FFile = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFile < 0) throw EFileNotFound(SystemMessage(FileName, errno));
  struct stat st;
  // Opening a directory read-only can succeed, so fstat catches it here and the error is reported
  // as EISDIR.
  if (::fstat(FFile, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FFile);
    throw EFileNotFound(SystemMessage(FileName, EISDIR));
  }
  FBlock.resize(kBlockSize);
  uint64_t start = 0;
  if (FEncoding != tenc_Cp932) {
    FUnit = FEncoding == tenc_Utf16LE || FEncoding == tenc_Utf16BE ? 2 : 1;
    FConverter = std::make_unique<TCp932Converter>(FEncoding);
    // The reader skips a byte-order mark of the encoding it reads in.
    size_t bom = 0;
    if (ReadBlock(0) &&
        EncodingOfBom(std::string_view(FBlock.data(), FBlockSize), bom) == FEncoding) {
      start = bom;
    }
  }
  // From here on FCheckpoints always holds at least one entry, which Seek's size() - 1 relies on.
  FCheckpoints.push_back(start);
}

TLineIndex::~TLineIndex() {
  ::close(FFile);
}

bool TLineIndex::ReadBlock(uint64_t Offset) {
  // An offset inside the cached block reads nothing; the first call always reads, since the empty
  // block covers no offset.
  if (Offset >= FBlockOffset && Offset < FBlockOffset + FBlockSize) return true;
  for (;;) {
    const ssize_t r = ::pread(FFile, FBlock.data(), kBlockSize, static_cast<off_t>(Offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SystemMessage(FFileName, errno));
    }
    FBlockOffset = Offset;
    FBlockSize = static_cast<size_t>(r);
    // r == 0 means Offset is at or past the end of the file; a short read simply sets the block's
    // size.
    return r > 0;
  }
}

bool TLineIndex::IsUnit(const char* P, char C) const {
  if (FUnit == 1) return *P == C;
  // UTF-16LE stores the ASCII byte first with a zero after it; UTF-16BE stores the zero first.
  return FEncoding == tenc_Utf16LE ? P[0] == C && P[1] == 0 : P[0] == 0 && P[1] == C;
}

const char* TLineIndex::LineEnd(const char* P, const char* End) const {
  if (FUnit == 1) {
    while (P < End && *P != '\n' && *P != '\r') ++P;
    return P;
  }
  // Blocks start at even offsets and hold an even number of bytes but at
  // the end of the file, whose odd last byte ends no line.
  while (P + 1 < End && !IsUnit(P, '\n') && !IsUnit(P, '\r')) P += 2;
  return P + 1 < End ? P : End;
}

void TLineIndex::PassLine(uint64_t& Offset, std::string* Line) {
  while (ReadBlock(Offset)) {
    const char* begin = FBlock.data() + (Offset - FBlockOffset);
    const char* end = FBlock.data() + FBlockSize;
    const char* p = LineEnd(begin, end);
    if (Line != nullptr) Line->append(begin, p);
    Offset += static_cast<uint64_t>(p - begin);
    if (p == end) continue;  // the line goes on in the next block
    // A CR followed by LF counts as one line end, and the LF may begin the next block, which
    // ReadBlock then fetches; a lone CR ends the line by itself.
    const bool cr = IsUnit(p, '\r');
    Offset += FUnit;
    if (cr && ReadBlock(Offset) && FBlockSize - (Offset - FBlockOffset) >= FUnit &&
        IsUnit(FBlock.data() + (Offset - FBlockOffset), '\n')) {
      Offset += FUnit;
    }
    break;
  }
}

std::string TLineIndex::TakeLine(uint64_t& Offset) {
  std::string line;
  PassLine(Offset, &line);
  if (FConverter) {
    // As the reader converts it; what is not valid (the file changed since
    // it was searched) shows as 〓 too.
    std::string bytes = std::move(line);
    line.clear();
    std::vector<unsigned char> out(2 * bytes.size() + 2);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
      const auto step = FConverter->Convert(in + at, bytes.size() - at, out.data(), out.size());
      line.append(reinterpret_cast<const char*>(out.data()), step.Written);
      at += step.Read;
      if (step.Stop == TCp932Converter::cs_Invalid) {
        // The marker replaces the invalid unit, which is stepped over by one code unit so the loop
        // always advances.
        line += "\x81\xAC";
        at += FUnit;
      } else if (step.Stop != TCp932Converter::cs_Done) {
        break;  // a character cut by the end of the file
      }
    }
  }
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

bool TLineIndex::Skip(int64_t From, uint64_t& Offset, int64_t To) {
  for (int64_t no = From; no < To; ++no) {
    if (!ReadBlock(Offset)) return false;
    PassLine(Offset, nullptr);
    const int64_t next = no + 1;  // Offset now starts line next
    if ((next - 1) % kStep == 0 && static_cast<size_t>((next - 1) / kStep) == FCheckpoints.size()) {
      FCheckpoints.push_back(Offset);
    }
  }
  // False when line To would start at the end of the file, meaning it does not exist.
  return ReadBlock(Offset);
}

bool TLineIndex::Seek(int64_t LineNo, uint64_t& Offset) {
  if (LineNo < 1) return false;
  const size_t wanted = static_cast<size_t>((LineNo - 1) / kStep);
  const size_t known = std::min(wanted, FCheckpoints.size() - 1);
  Offset = FCheckpoints[known];
  return Skip(static_cast<int64_t>(known) * kStep + 1, Offset, LineNo);
}

std::string TLineIndex::Line(int64_t LineNo) {
  uint64_t offset = 0;
  if (!Seek(LineNo, offset)) return std::string();
  return TakeLine(offset);
}

void TLineIndex::ForEach(const std::vector<int64_t>& LineNos,
                         const std::function<void(int64_t, const std::string&)>& Visit) {
  int64_t at = 0;  // the line whose start is offset; 0: none yet
  uint64_t offset = 0;
  std::string line;
  int64_t lineNo = 0;  // the line held in `line`
  for (const int64_t no : LineNos) {
    if (no < 1) continue;
    // A repeated number reuses the line already held.
    if (no != lineNo) {
      // Only the first request or a step backward needs Seek; otherwise it walks on from the line
      // after the last one taken, so an ascending list reads the file once.
      if (at == 0 || no < at) {
        if (!Seek(no, offset)) return;
      } else if (!Skip(at, offset, no)) {
        return;
      }
      line = TakeLine(offset);
      lineNo = no;
      at = no + 1;
    }
    Visit(no, line);
  }
}

}  // namespace tamsel
