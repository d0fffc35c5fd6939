#include "grep/text_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "grep/byte_count.h"
#include "grep/notation_reader.h"
#include "grep/open_file.h"
#include "platform/cp932_table.h"
#include "platform/events.h"

namespace tamsel {

namespace {

constexpr size_t kChunk = size_t{1} << 16;  // file bytes read at a time
// A file is taken for UTF-8 when this much of it after its first non-ASCII
// character is (a pipe, which cannot be read twice: its first this much).
// Input that is not UTF-8 further on ends the text with an error, as when
// UTF-8 is given.
constexpr size_t kDetectBytes = size_t{1} << 20;
// The UTF-8 characters of two bytes or more before a break that make a file
// UTF-8 that turns into something else. Code page 932 text forms a few such
// sequences by chance (0xE3 0x81 0x82 is a kanji and the lead byte of the
// next character, and U+3042), never a run this long.
constexpr uint64_t kLongUtf8Stretch = 32;

std::string SystemMessage(const std::string& FileName, int err) {
  return FileName + ": " + std::strerror(err);
}

// The file's name for a message in code page 932.
std::string NameForMessage(const std::string& FileName) {
  try {
    return Utf8ToCp932(FileName);
  } catch (const EConvertError&) {
    return FileName;
  }
}

// The bytes at the end of [D, D + N) from a byte of 0xC0 up that asks for
// more continuation bytes than follow it.
size_t TrailingLeadLength(const unsigned char* D, size_t N) {
  for (size_t back = 1; back <= 3 && back <= N; ++back) {
    const unsigned char b = D[N - back];
    if (b >= 0x80 && b < 0xC0) continue;  // a continuation byte
    if (b < 0x80) return 0;
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return need > back ? back : 0;
  }
  return 0;
}

// The length of what may be the start of a UTF-8 character cut by the end
// of [D, D + N), to wait for the next read. Whether it is one is for the
// check (or, at the end of the file, the conversion) to say. None when a
// character cut before it is broken by it: the check finds that at once,
// there, and nothing after it is text.
size_t CutCharacterLength(const unsigned char* D, size_t N) {
  const size_t cut = TrailingLeadLength(D, N);
  return cut > 0 && cut < N && TrailingLeadLength(D, N - cut) > 0 ? 0 : cut;
}

// Adds the line ends in [P, P + N) to Ends: LFs, and CRs not followed by an
// LF. PendingCR: the text so far ends with a CR, which the next byte decides.
void CountEnds(const unsigned char* P, size_t N, int64_t& Ends, bool& PendingCR) {
  if (N == 0) return;
  if (PendingCR && P[0] != '\n') ++Ends;  // that CR stood alone
  const unsigned char* end = P + N;
  Ends += static_cast<int64_t>(CountByte(P, N, '\n'));
  for (const unsigned char* cr = P;
       (cr = static_cast<const unsigned char*>(std::memchr(cr, '\r', end - cr))) != nullptr; ++cr) {
    if (cr + 1 < end && cr[1] != '\n') ++Ends;
  }
  PendingCR = end[-1] == '\r';
}

// The number of the line of the text from From on that holds the byte at
// At: the line ends before it, read again through Fd. False, with errno
// set, when the file cannot be read.
bool LineOfOffset(int Fd, uint64_t From, uint64_t At, int64_t& Line) {
  std::vector<unsigned char> buf(kChunk);
  int64_t ends = 0;
  bool pendingCR = false;
  for (uint64_t k = From; k < At;) {
    const ssize_t g =
        ::pread(Fd, buf.data(), static_cast<size_t>(std::min<uint64_t>(buf.size(), At - k)),
                static_cast<off_t>(k));
    if (g < 0 && errno == EINTR) continue;
    if (g < 0) return false;
    if (g == 0) break;  // shorter now: the reader finds that too
    CountEnds(buf.data(), static_cast<size_t>(g), ends, pendingCR);
    k += static_cast<uint64_t>(g);
  }
  Line = ends + (pendingCR ? 1 : 0) + 1;
  return true;
}

}  // namespace

// The check of a raw file on a thread of its own, ahead of the reader. The
// file is checked in pieces, each read through the check's own descriptor
// and checked on its own; the thread takes them in order. A reader that
// catches up with the thread takes the next piece no one has taken and
// checks it itself while it waits, so that a fast search shares the check
// and a slow one leaves it all to the thread. The results are merged in
// order.
//
// A piece owns the characters that start in it: its check starts after the
// continuation bytes at its start that complete a character begun before
// it, and reads on past its end to complete its last character. Stray
// continuation bytes at its start are its own, and an error.
class TTextSource::TAsideCheck {
 public:
  // What the pieces say, merged in order.
  struct TState {
    uint64_t Checked = 0;  // the bytes before are UTF-8, counted, whole characters
    bool Ended = false;    // no more will be checked
    bool Bad = false;      // ended at a byte that is not UTF-8, at Checked
    size_t Pending = 0;    // ended with the start of a character cut off, at Checked
    std::string ReadError;
    uint64_t Unheld = 0;
    uint64_t FirstUnheldAt = 0;  // the offset of the first of them
  };

  // Reads through the reader's own open file, at offsets of its own.
  static std::unique_ptr<TAsideCheck> Start(const std::string& FileName,
                                            std::shared_ptr<const TOpenFile> File, uint64_t From,
                                            uint64_t End, size_t PieceBytes) {
    // The table the count looks characters up in is made here, where a
    // failure to make it reaches the caller, not on the thread.
    Cp932Table();
    return std::unique_ptr<TAsideCheck>(new TAsideCheck(FileName, std::move(File), From, End,
                                                        std::max<size_t>(PieceBytes, 1)));
  }

  ~TAsideCheck() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FThread.join();
  }

  // What is known once the bytes before Offset are checked, or the check
  // has ended before them. Called by the reader, which checks pieces
  // itself while it would wait.
  TState WaitFor(uint64_t Offset) {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      while (!FPieces.empty() && FPieces.front().Done && !FState.Ended) {
        Merge(FPieces.front());
        FPieces.pop_front();
      }
      if (FState.Checked >= Offset || FState.Ended) return FState;
      if (!FNoMore) {
        CheckNext(lock, FReaderBuf);
        continue;
      }
      FChanged.wait(lock);
    }
  }

 private:
  struct TPiece {
    uint64_t Start = 0;
    bool Done = false;
    uint64_t To = 0;  // past its last character; with Bad, the byte at fault
    bool Bad = false;
    bool Ended = false;  // the text ended in it (at To, after Pending bytes)
    size_t Pending = 0;
    std::string ReadError;
    uint64_t Unheld = 0;
    uint64_t FirstUnheldAt = 0;
  };

  TAsideCheck(const std::string& FileName, std::shared_ptr<const TOpenFile> File, uint64_t From,
              uint64_t End, size_t PieceBytes)
      : FFileName(FileName),
        FFile(std::move(File)),
        FFd(FFile->Fd()),
        FFrom(From),
        FEnd(End),
        FPieceBytes(PieceBytes),
        FNext(From),
        FThread([this] { Run(); }) {
    FState.Checked = From;
  }

  // Takes the next piece (under the lock); returns its index in FPieces,
  // which stays valid until it is merged.
  size_t Take() {
    FPieces.push_back(TPiece{});
    FPieces.back().Start = FNext;
    FNext = std::min(FEnd, FNext + FPieceBytes);
    FNoMore = FNext >= FEnd;
    return FPieces.size() - 1 + FMerged;
  }

  // Stores a piece's result (under the lock). A piece that ends the text
  // stops the taking of more.
  void Finish(size_t Index, TPiece&& Piece) {
    Piece.Done = true;
    if (Piece.Ended || Piece.Bad || !Piece.ReadError.empty()) FNoMore = true;
    FPieces[Index - FMerged] = std::move(Piece);
    FChanged.notify_all();
  }

  void Merge(const TPiece& P) {
    ++FMerged;
    if (!P.ReadError.empty()) {
      FState.ReadError = P.ReadError;
      FState.Ended = true;
      return;
    }
    if (P.Unheld > 0 && FState.Unheld == 0) FState.FirstUnheldAt = P.FirstUnheldAt;
    FState.Unheld += P.Unheld;
    FState.Checked = std::max(FState.Checked, P.To);
    FState.Bad = P.Bad;
    FState.Pending = P.Bad ? 0 : P.Pending;
    FState.Ended = P.Bad || P.Ended;
  }

  void Run() {
    std::vector<unsigned char> buf(kChunk);
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FStop && !FNoMore) CheckNext(lock, buf);
  }

  // Takes the next piece and checks it, with Lock (held) let go meanwhile.
  void CheckNext(std::unique_lock<std::mutex>& Lock, std::vector<unsigned char>& Buf) {
    const size_t index = Take();
    const uint64_t start = FPieces[index - FMerged].Start;
    Lock.unlock();
    TPiece piece = CheckPiece(start, Buf);
    Lock.lock();
    Finish(index, std::move(piece));
  }

  // Up to N bytes at Offset into D; false on a read error (in Piece).
  bool ReadAt(unsigned char* D, size_t N, uint64_t Offset, size_t& Got, TPiece& Piece) {
    ssize_t r;
    do {
      r = ::pread(FFd, D, N, static_cast<off_t>(Offset));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      Piece.ReadError = SystemMessage(FFileName, errno);
      return false;
    }
    Got = static_cast<size_t>(r);
    return true;
  }

  TPiece CheckPiece(uint64_t Start, std::vector<unsigned char>& Buf) {
    TPiece p;
    p.Start = Start;
    const uint64_t end = std::min(FEnd, Start + FPieceBytes);
    uint64_t from = Start;
    size_t got = 0;
    if (Start > FFrom) {
      // Skip the continuation bytes that complete a character begun before.
      const size_t back = static_cast<size_t>(std::min<uint64_t>(3, Start - FFrom));
      unsigned char look[4];
      if (!ReadAt(look, back + 1, Start - back, got, p)) return p;
      if (got <= back) {  // the file ends before the piece
        p.To = Start;
        p.Ended = true;
        return p;
      }
      if (look[back] >= 0x80 && look[back] < 0xC0) {
        for (size_t j = 1; j <= back; ++j) {
          const unsigned char b = look[back - j];
          if (b >= 0x80 && b < 0xC0) continue;
          const size_t length = Utf8LengthOfLead(b);
          if (length > j) from = Start - j + length;
          break;
        }
      }
    }
    TUtf8Check check(true);
    uint64_t at = from;
    while (at < end) {
      if (!ReadAt(Buf.data(), static_cast<size_t>(std::min<uint64_t>(Buf.size(), end - at)), at,
                  got, p)) {
        return p;
      }
      if (got == 0) break;
      at += got;
      if (!check.Feed(Buf.data(), got)) break;
    }
    // The text ends in the piece when the file or the range does.
    p.Ended = at < end || end == FEnd;
    if (check.Valid() && !p.Ended && check.Pending() > 0) {
      // The last character, cut by the piece's end.
      const size_t need = static_cast<size_t>(std::min<uint64_t>(
          Utf8LengthOfLead(check.PendingBytes()[0]) - check.Pending(), FEnd - at));
      if (!ReadAt(Buf.data(), need, at, got, p)) return p;
      at += got;
      check.Feed(Buf.data(), got);
      p.Ended = check.Pending() > 0;  // the file or the range ends in it
    }
    p.Unheld = check.Unheld();
    p.FirstUnheldAt = from + check.FirstUnheldAt();
    if (!check.Valid()) {
      p.Bad = true;
      p.To = from + check.BadOffset();
    } else {
      p.Pending = p.Ended ? check.Pending() : 0;
      p.To = at - p.Pending;
    }
    return p;
  }

  const std::string FFileName;
  const std::shared_ptr<const TOpenFile> FFile;
  const int FFd;
  const uint64_t FFrom;
  const uint64_t FEnd;
  const size_t FPieceBytes;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TPiece> FPieces;  // taken, not merged yet, in order
  size_t FMerged = 0;          // pieces merged (and dropped) before them
  uint64_t FNext;              // the start of the next piece to take
  bool FNoMore = false;        // no piece is left to take
  std::vector<unsigned char> FReaderBuf = std::vector<unsigned char>(kChunk);
  TState FState;
  bool FStop = false;
  std::thread FThread;  // last: it starts when the rest is made
};

void RaiseLineTooLong(const std::string& FileName, uint64_t Start, size_t Max) {
  const std::string limit = Max % (size_t{1} << 20) == 0 ? std::to_string(Max >> 20) + " MiB"
                                                         : std::to_string(Max) + " バイト";
  const std::string detail = Cp932(std::to_string(Start + 1) + " バイト目から始まる行が " + limit +
                                   "を超えたため、そこで検索をやめました");
  throw ELineTooLong(NameForMessage(FileName) + ": " + detail, detail);
}

TTextSource::TTextSource(const std::string& FileName, const TTextReadOptions& Options)
    : FFileName(FileName),
      FpInfo(Options.pInfo),
      FChoice(Options.Encoding),
      FInOffset(Options.Start),
      FFileLeft(Options.End > Options.Start ? Options.End - Options.Start : 0) {
  FIn.resize(kChunk);
  FFile = Options.File ? Options.File : TOpenFile::Open(FileName);
  FRegular = FFile->Regular();
  FReadAt = Options.Start;
  FExpectedEnd = std::min(Options.End, FFile->Size());
  {
    if (Options.Start > 0 && !FRegular) {
      throw EInOutError(SystemMessage(FileName, ESPIPE));
    }
    SetBytesRead(0);
    FRawAsked = Options.RawUtf8 && Options.Notation == rdm_Stored;
    Detect();
    FTextStart = FInOffset + FInPos;
    FSwitchable = FInfo.Encoding == tenc_Utf8 && (FInfo.Detected || Options.SwitchToCp932);
    const bool notation = Options.Notation != rdm_Stored;
    FKeepOriginalAsked = Options.KeepOriginal && !notation;
    if (FInfo.Encoding == tenc_Utf8 && Options.RawUtf8 && !notation) {
      FRaw = true;
      FRawStart = FRawOffset = FInOffset + FInPos;  // after the byte-order mark
      if (FPrechecked) {
        // Checked whole by the recognition: the search does not check again.
      } else if (Options.CheckAside && FRegular) {
        FAside = TAsideCheck::Start(FileName, FFile, FRawStart, Options.End,
                                    Options.AsidePieceBytes);
      }
      if (!FAside && !FPrechecked) FRawCheck.emplace(true);
    } else if (FInfo.Encoding != tenc_Cp932) {
      FConverter = std::make_unique<TCp932Converter>(FInfo.Encoding);
      FKeepOriginal = FKeepOriginalAsked;
    }
    if (notation) {
      FNotation = std::make_unique<TNotationReader>(
          Options.Notation, Options.Start == 0,
          [this](unsigned char* D, size_t N) { return ReadStored(D, N); }, Options.NotationFilter);
      if (Options.KeepOriginal) {
        FNotation->KeepGaijiLines();
        FKeepGaiji = true;
      } else if (Options.NotationMatchesOnly) {
        FNotation->HandOutMatchesOnly(Options.NotationFilterMatches);
      }
    }
  }
  if (FpInfo != nullptr) *FpInfo = FInfo;
}

TTextSource::~TTextSource() = default;

size_t TTextSource::ReadFile(unsigned char* D, size_t N) {
  N = static_cast<size_t>(std::min<uint64_t>(N, FFileLeft));
  if (FFileEnded || N == 0) {
    FFileEnded = FFileEnded || FFileLeft == 0;
    return 0;
  }
  size_t r;
  if (FRegular) {
    r = FFile->ReadAt(D, N, FReadAt);
    FReadAt += r;
    // A regular file ends where it ended when opened (or at the range's
    // end); earlier, it was cut short under the search.
    if (r == 0) FFile->CheckEndAt(FReadAt, FExpectedEnd);
  } else {
    r = FFile->ReadOn(D, N);
  }
  if (r == 0) FFileEnded = true;
  FFileLeft -= r;
  return r;
}

// Reads the file's first bytes into FIn and chooses the encoding. The bytes
// stay in FIn to be read as text; a regular file is checked for UTF-8 up to
// kDetectBytes past its first non-ASCII character and read on after FIn
// afterwards.
void TTextSource::Detect() {
  while (FInLen < 3) {
    const size_t r = ReadFile(FIn.data() + FInLen, FIn.size() - FInLen);
    if (r == 0) break;
    FInLen += r;
  }
  size_t bomLength = 0;
  const TTextEncoding_t bom =
      FInOffset > 0
          ? tenc_Auto
          : EncodingOfBom(std::string_view(reinterpret_cast<const char*>(FIn.data()), FInLen),
                          bomLength);
  if (FChoice != tenc_Auto) {
    FInfo.Encoding = FChoice;
    if (bom == FChoice) {
      FInfo.Bom = true;
      FInPos = bomLength;
    }
    return;
  }
  FInfo.Detected = true;
  if (bom != tenc_Auto) {
    FInfo.Encoding = bom;
    FInfo.Bom = true;
    FInPos = bomLength;
    return;
  }
  // The sample: the file's start to kDetectBytes past its first byte above
  // 0x7F, or to its end. A regular file is read again from where FIn ends.
  // One that came whole with the first read (most files of a folder) is
  // read no more, and its check, counting the characters code page 932
  // cannot hold, is the search's check too (a file that grew since it was
  // opened is searched as it was then).
  const bool whole =
      FRegular && FInOffset == 0 && FInLen < FIn.size() && FInLen == FFile->Size();
  // The characters code page 932 cannot hold are counted here only for a
  // file handed out as it is (raw): a converted one is counted as converted.
  TUtf8Check check(whole && FRawAsked);
  TJapaneseLegacyCheck legacy;
  uint64_t checked = 0;
  uint64_t enough = UINT64_MAX;
  uint64_t utf8Chars = 0;  // UTF-8 characters of more than one byte before a break
  auto feed = [&](const unsigned char* P, size_t N) {
    if (check.Valid()) {
      check.Feed(P, N);
      const size_t upto = check.Valid() ? N
                          : check.BadOffset() > checked
                              ? static_cast<size_t>(check.BadOffset() - checked)
                              : 0;
      for (size_t i = 0; i < upto; ++i) utf8Chars += P[i] >= 0xC2 && P[i] <= 0xF4;
    }
    legacy.Feed(P, N);
    checked += N;
    if (enough == UINT64_MAX && legacy.SawHigh()) enough = legacy.FirstHighAt() + kDetectBytes;
  };
  // Whether more of the sample could still change the verdict.
  auto undecided = [&] {
    return checked < enough && (check.Valid() || legacy.EucJp() || !legacy.SawHigh());
  };
  if (whole) {
    check.Feed(FIn.data(), FInLen);
    check.Finish();
    legacy.Feed(FIn.data(), FInLen);
    legacy.Finish();
    // The multibyte characters before a break, counted only where there is
    // one.
    const size_t upto = check.Valid() ? 0 : static_cast<size_t>(check.BadOffset());
    for (size_t i = 0; i < upto; ++i) utf8Chars += FIn[i] >= 0xC2 && FIn[i] <= 0xF4;
    FFileLeft = 0;
  } else if (FRegular) {
    feed(FIn.data(), FInLen);
    const uint64_t left = FFileLeft;  // read again after the check
    std::vector<unsigned char> scratch(kChunk);
    while (undecided()) {
      const size_t r = ReadFile(scratch.data(), scratch.size());
      if (r == 0) break;
      feed(scratch.data(), r);
    }
    if (FFileEnded) {
      check.Finish();
      legacy.Finish();
    }
    FReadAt = FInOffset + FInLen;
    FFileLeft = left;
    FFileEnded = false;
  } else {
    while (FInLen < kDetectBytes) {
      if (FInLen == FIn.size()) FIn.resize(std::min(2 * FIn.size(), kDetectBytes));
      const size_t r = ReadFile(FIn.data() + FInLen, FIn.size() - FInLen);
      if (r == 0) break;
      FInLen += r;
    }
    feed(FIn.data(), FInLen);
    if (FFileEnded) {
      check.Finish();
      legacy.Finish();
    }
  }
  if (check.Valid() && check.SawMultibyte()) {
    FInfo.Encoding = tenc_Utf8;
    if (whole && FRawAsked) {
      FPrechecked = true;
      FPreUnheld = check.Unheld();
      FPreFirstUnheldAt = check.FirstUnheldAt();
    }
  } else if (legacy.Iso2022Jp()) {
    FInfo.Encoding = tenc_Iso2022Jp;
  } else if (!check.Valid() && utf8Chars >= kLongUtf8Stretch) {
    FInfo.Encoding = tenc_Utf8;  // the reader goes on as code page 932 at the break
  } else if (legacy.EucJp()) {
    FInfo.Encoding = tenc_EucJp;
  } else {
    FInfo.Encoding = tenc_Cp932;
  }
}

size_t TTextSource::Read(unsigned char* D, size_t N) {
  if (!FNotation) return ReadStored(D, N);
  const size_t out = FNotation->Read(D, N);
  FInfo.Layout = FNotation->Layout();
  if (FpInfo != nullptr) *FpInfo = FInfo;
  return out;
}

bool TTextSource::AtEnd() {
  if (!FNotation) return AtStoredEnd();
  const bool end = FNotation->AtEnd();
  FInfo.Layout = FNotation->Layout();
  if (FpInfo != nullptr) *FpInfo = FInfo;
  return end;
}

size_t TTextSource::ReadStored(unsigned char* D, size_t N) {
  size_t out = 0;
  while (out < N && FPendingPos < FPendingLen) D[out++] = FPending[FPendingPos++];
  if (out < N) out += ReadText(D + out, N - out);
  if (FpInfo != nullptr) *FpInfo = FInfo;
  return out;
}

bool TTextSource::AtStoredEnd() {
  if (FPendingPos < FPendingLen) return false;
  unsigned char ahead[2];
  const size_t n = ReadText(ahead, sizeof ahead);
  std::memcpy(FPending, ahead, n);
  FPendingPos = 0;
  FPendingLen = n;
  return n == 0;
}

void TTextSource::RaiseIfInvalid() const {
  if (FError.empty()) return;
  throw EInvalidText(NameForMessage(FFileName) + ": " + FError, FError, FErrorAt);
}

size_t TTextSource::ReadText(unsigned char* D, size_t N) {
  // A switch to code page 932 may leave a read with nothing: it goes on
  // from there, since 0 would end the text.
  if (FSwitched) return ReadSwitched(D, N);
  if (FRaw || FConverter) {
    const size_t n = FRaw ? ReadRawText(D, N) : Convert(D, N);
    return n > 0 || !FSwitched ? n : ReadSwitched(D, N);
  }
  // Code page 932: the bytes as they are, from FIn first.
  size_t out = std::min(N, FInLen - FInPos);
  std::memcpy(D, FIn.data() + FInPos, out);
  FInPos += out;
  if (out < N) out += ReadFile(D + out, N - out);
  AddBytesRead(out);
  return out;
}

// Moves what is left of FIn to its start and reads more after it. False at
// the end of the file.
bool TTextSource::FillInput() {
  const size_t left = FInLen - FInPos;
  std::memmove(FIn.data(), FIn.data() + FInPos, left);
  FInOffset += FInPos;
  FInPos = 0;
  FInLen = left;
  if (FIn.size() < kChunk) FIn.resize(kChunk);
  const size_t r = ReadFile(FIn.data() + FInLen, FIn.size() - FInLen);
  FInLen += r;
  return r > 0;
}

void TTextSource::Fail(uint64_t At, bool CutOff, unsigned char Byte, const unsigned char* Unit) {
  char where[64];
  std::snprintf(where, sizeof where, "%llu", static_cast<unsigned long long>(At + 1));
  const std::string name = EncodingName(FInfo.Encoding);
  if (CutOff) {
    FError =
        Cp932(name + "の文字がファイルの終わりで切れています (") + where + Cp932("バイト目から)");
  } else if (Unit != nullptr && (FInfo.Encoding == tenc_Utf16LE || FInfo.Encoding == tenc_Utf16BE)) {
    // UTF-16 goes wrong only at a surrogate without its other half: name
    // the unit, not one of its bytes.
    const unsigned u = FInfo.Encoding == tenc_Utf16LE ? (Unit[1] << 8 | Unit[0]) : (Unit[0] << 8 | Unit[1]);
    char code[8];
    std::snprintf(code, sizeof code, "0x%04X", u);
    const char* what = u >= 0xDC00 && u <= 0xDFFF   ? "対になる上位サロゲートのない下位サロゲート "
                       : u >= 0xD800 && u <= 0xDBFF ? "対になる下位サロゲートのない上位サロゲート "
                                                    : "読めない単位 ";
    FError = Cp932(name + "として読めない文字があります: " + what) + code + " (" + where +
             Cp932("バイト目)");
  } else {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", Byte);
    FError =
        Cp932(name + "として読めないバイトがあります: ") + code + " (" + where + Cp932("バイト目)");
  }
  FErrorAt = At;
}

void TTextSource::CountLineEnds(const unsigned char* P, size_t N) {
  CountEnds(P, N, FLineEnds, FPendingCR);
}

size_t TTextSource::Convert(unsigned char* D, size_t N) {
  size_t out = 0;
  bool needInput = FInPos == FInLen;
  while (out < N && FError.empty()) {
    if (needInput) {
      if (!FillInput()) {
        if (FInPos < FInLen) Fail(FInOffset + FInPos, true, FIn[FInPos]);
        break;
      }
      needInput = false;
    }
    // Room for less than a double-byte character: convert into FPending and
    // hand out what fits.
    const bool small = N - out < 2;
    unsigned char* dst = small ? FPending : D + out;
    const size_t room = small ? 2 : N - out;
    // No character takes more than two input bytes per output byte; more
    // input than fills the room would only be converted again next time.
    const size_t in = std::min(FInLen - FInPos, 2 * room + 4);
    const TCp932Converter::TStep step = FConverter->Convert(FIn.data() + FInPos, in, dst, room);
    NoteReplaced(dst, step.Written, step.Replaced, step.FirstReplacedAt);
    if (FKeepOriginal)
      FHistory.append(reinterpret_cast<const char*>(FIn.data()) + FInPos, step.Read);
    if (!FRegular && FSwitchable) {
      CountEnds(FIn.data() + FInPos, step.Read, FSeenEnds, FSeenCR);
    }
    FInPos += step.Read;
    AddBytesRead(step.Read);
    if (small) {
      FPendingPos = 0;
      FPendingLen = step.Written;
      while (out < N && FPendingPos < FPendingLen) D[out++] = FPending[FPendingPos++];
    } else {
      out += step.Written;
    }
    switch (step.Stop) {
      case TCp932Converter::cs_Done:
      case TCp932Converter::cs_NeedInput:
        // More input only when all there was has been given.
        needInput = in == FInLen - (FInPos - step.Read);
        break;
      case TCp932Converter::cs_OutputFull:
        return out;
      case TCp932Converter::cs_Invalid:
        if (Switchable()) {
          SwitchToCp932(FInOffset + FInPos);
          FKeepOriginal = false;
          return out;
        }
        Fail(FInOffset + FInPos, false, FIn[FInPos],
             FInLen - FInPos >= 2 ? FIn.data() + FInPos : nullptr);
        break;
    }
  }
  return out;
}

void TTextSource::ConvertInstead() {
  if (!FRaw) return;
  FRaw = false;
  FAside.reset();
  FConverter = std::make_unique<TCp932Converter>(FInfo.Encoding);
  FKeepOriginal = FKeepOriginalAsked;
}

size_t TTextSource::ReadRawText(unsigned char* D, size_t N) {
  if (!FError.empty()) return 0;  // the text ended at invalid input
  size_t out = std::min(N, FInLen - FInPos);
  std::memcpy(D, FIn.data() + FInPos, out);
  FInPos += out;
  const bool fromIn = out == N;
  if (out < N) out += ReadFile(D + out, N - out);
  if (out == 0) {
    // A character the check holds, cut by a read too short for it.
    if (FAside) {
      const TAsideCheck::TState s = FAside->WaitFor(UINT64_MAX);
      if (!s.ReadError.empty()) throw EInOutError(s.ReadError);
      if (s.Pending > 0) Fail(s.Checked, true, 0);
    } else if (FRawCheck && !FRawCheck->Finish()) {
      Fail(FRawStart + FRawCheck->BadOffset(), true, 0);
    }
    return 0;
  }
  // A character cut by the end of what was read waits for the next read,
  // so that the check and the count see whole characters.
  const size_t hold = CutCharacterLength(D, out);
  if (hold > 0) {
    if (FFileEnded && FInPos == FInLen && hold == out) {
      // The file ends there: cut off or not text, as the conversion says
      // of these bytes after what the check holds of a character the last
      // piece cut (its error, if any, is at that character).
      const size_t carry = FRawCheck ? FRawCheck->Pending() : 0;
      unsigned char tail[8];
      if (carry > 0) std::memcpy(tail, FRawCheck->PendingBytes(), carry);
      std::memcpy(tail + carry, D, out);
      TCp932Converter conv(tenc_Utf8);
      unsigned char scratch[8];
      const TCp932Converter::TStep step = conv.Convert(tail, carry + out, scratch, sizeof scratch);
      const size_t at = std::min(step.Read, carry + out - 1);
      if (step.Stop == TCp932Converter::cs_Invalid && Switchable() && at == carry) {
        // Not UTF-8 from these bytes on, as converted: they read as code
        // page 932.
        SwitchRaw(D, out, FRawOffset);
        return 0;
      }
      Fail(FRawOffset - carry + at, step.Stop != TCp932Converter::cs_Invalid, tail[at]);
      return 0;
    }
    if (hold < out) {
      if (fromIn) {
        FInPos -= hold;
      } else {
        std::memcpy(FIn.data(), D + out - hold, hold);
        FInOffset = FRawOffset + out - hold;
        FInPos = 0;
        FInLen = hold;
      }
      out -= hold;
    }
  }
  CheckRaw(D, out);
  FRawOffset += out;
  AddBytesRead(out);
  return out;
}

// Checks the bytes handed out for UTF-8, cutting N at the first that is not,
// and counts the characters that would be read as 〓.
void TTextSource::CheckRaw(const unsigned char* P, size_t& N) {
  if (FPrechecked) {
    // As the check aside: the count is the whole file's from the start.
    if (FPreUnheld > 0 && FInfo.FirstReplacedLine == 0) NoteFirstReplacedAt(FPreFirstUnheldAt);
    FInfo.Replaced = static_cast<int64_t>(FPreUnheld);
    return;
  }
  if (!FAside) {
    CheckOwn(P, N);
    return;
  }
  // Only what the check has passed is handed out.
  const TAsideCheck::TState s = FAside->WaitFor(FRawOffset + N);
  if (s.Checked < FRawOffset + N) {
    if (!s.ReadError.empty()) throw EInOutError(s.ReadError);
    const size_t keep = s.Checked > FRawOffset ? static_cast<size_t>(s.Checked - FRawOffset) : 0;
    if (s.Bad && Switchable() && keep < N) {
      SwitchRaw(P + keep, N - keep, s.Checked);
    } else if (s.Bad) {
      Fail(s.Checked, false, keep < N ? P[keep] : 0);
    }
    N = std::min(N, keep);
  }
  // The count may run ahead of the text handed out; at the end they agree.
  if (s.Unheld > 0 && FInfo.FirstReplacedLine == 0) NoteFirstReplacedAt(s.FirstUnheldAt);
  FInfo.Replaced = static_cast<int64_t>(s.Unheld);
}

// The reader's own check of the N bytes at P.
void TTextSource::CheckOwn(const unsigned char* P, size_t& N) {
  const uint64_t before = FRawCheck->Unheld();
  if (!FRawCheck->Feed(P, N)) {
    const uint64_t at = FRawStart + FRawCheck->BadOffset();
    const size_t keep = at > FRawOffset ? static_cast<size_t>(at - FRawOffset) : 0;
    if (!FRegular && FSwitchable) CountEnds(P, std::min(N, keep), FSeenEnds, FSeenCR);
    if (Switchable() && keep < N) {
      SwitchRaw(P + keep, N - keep, at);
    } else {
      Fail(at, false, keep < N ? P[keep] : 0);
    }
    N = std::min(N, keep);
  } else if (!FRegular && FSwitchable) {
    CountEnds(P, N, FSeenEnds, FSeenCR);
  }
  const uint64_t unheld = FRawCheck->Unheld() - before;
  if (!FRegular) {
    // A pipe cannot be read again: its line ends are counted as they come.
    // (A character cut by the last piece began before this one.)
    const uint64_t first = FRawStart + FRawCheck->FirstUnheldAt();
    NoteReplaced(P, N, unheld, first > FRawOffset ? static_cast<size_t>(first - FRawOffset) : 0);
    return;
  }
  if (unheld > 0 && FInfo.Replaced == 0)
    NoteFirstReplacedAt(FRawStart + FRawCheck->FirstUnheldAt());
  FInfo.Replaced += static_cast<int64_t>(unheld);
}

// The line of the first character read as 〓, at file offset At of a raw
// file: counted only when there is one (most files hold none), by reading
// the text before it again.
void TTextSource::NoteFirstReplacedAt(uint64_t At) {
  if (!LineOfOffset(FFile->Fd(), FRawStart, At, FInfo.FirstReplacedLine)) {
    throw EInOutError(SystemMessage(FFileName, errno));
  }
}

// Replaced of the N bytes of text at P read as 〓, the first at FirstAt:
// counted, and until the first of the file, the line ends before it.
void TTextSource::NoteReplaced(const unsigned char* P, size_t N, uint64_t Replaced,
                               size_t FirstAt) {
  if (FInfo.Replaced == 0) {
    if (Replaced > 0) {
      CountLineEnds(P, FirstAt);
      FInfo.FirstReplacedLine = FLineEnds + (FPendingCR ? 1 : 0) + 1;
    } else {
      CountLineEnds(P, N);
    }
  }
  FInfo.Replaced += static_cast<int64_t>(Replaced);
}

// The text read as UTF-8 breaks at file offset At: code page 932 from there.
void TTextSource::SwitchToCp932(uint64_t At) {
  FSwitched = true;
  FSwitchRestOfLine = true;
  if (!FConverter && !FRaw) FConverter = std::make_unique<TCp932Converter>(tenc_Utf8);
  FInfo.FellBack = true;
  FInfo.NotUtf8At = At;
  if (FRegular) {
    if (!LineOfOffset(FFile->Fd(), FTextStart, At, FInfo.NotUtf8Line)) {
      throw EInOutError(SystemMessage(FFileName, errno));
    }
  } else {
    FInfo.NotUtf8Line = FSeenEnds + (FSeenCR ? 1 : 0) + 1;
  }
  FSwitchLine = FInfo.NotUtf8Line;
}

// A raw file breaks at At, where the N bytes Rest (read, not handed out)
// begin: they and what follows are handed out from FIn, converted.
void TTextSource::SwitchRaw(const unsigned char* Rest, size_t N, uint64_t At) {
  SwitchToCp932(At);
  TByteBuffer in(Rest, Rest + N);
  in.insert(in.end(), FIn.begin() + static_cast<ptrdiff_t>(FInPos),
            FIn.begin() + static_cast<ptrdiff_t>(FInLen));
  FInLen = in.size();
  in.resize(std::max(in.size(), kChunk));
  FIn = std::move(in);
  FInPos = 0;
  FInOffset = At;
  FAside.reset();
}

// After the break: the rest of its line is code page 932; every line after
// it is read as UTF-8 where it is UTF-8 and as code page 932 otherwise (a
// file of UTF-8 with a stray byte reads on as UTF-8). Lines are handed out
// whole, in code page 932, or in UTF-8 for the reader of a raw file.
size_t TTextSource::ReadSwitched(unsigned char* D, size_t N) {
  while (FSwitchOutPos == FSwitchOut.size()) {
    FSwitchOut.clear();
    FSwitchOutPos = 0;
    // The next line and its line end (a CR LF pair as a CR, then an empty
    // line and its LF: the same bytes).
    std::string line;
    bool ended = false;
    for (;;) {
      if (FInPos == FInLen) {
        FInOffset += FInLen;
        FInPos = 0;
        FInLen = ReadFile(FIn.data(), FIn.size());
        if (FInLen == 0) break;
      }
      const unsigned char* b = FIn.data() + FInPos;
      const unsigned char* e = FIn.data() + FInLen;
      const unsigned char* p = b;
      while (p < e && *p != '\n' && *p != '\r') ++p;
      ended = p < e;
      if (ended) ++p;
      line.append(reinterpret_cast<const char*>(b), static_cast<size_t>(p - b));
      AddBytesRead(static_cast<size_t>(p - b));
      FInPos += static_cast<size_t>(p - b);
      if (ended) break;
    }
    if (line.empty()) return 0;
    const size_t end = ended ? 1 : 0;
    const std::string_view text(line.data(), line.size() - end);
    // The raw reader hands a UTF-8 line on as it is: the check counts what
    // would be read as 〓 in it, as the conversion does for the other reader.
    TUtf8Check check(FRaw);
    const bool utf8 = !FSwitchRestOfLine && check.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size()) && check.Finish();
    FSwitchRestOfLine = false;
    if (utf8 == FRaw) {
      FSwitchOut.assign(text);
      if (FRaw && check.Unheld() > 0) {
        if (FInfo.Replaced == 0) FInfo.FirstReplacedLine = FSwitchLine;
        FInfo.Replaced += static_cast<int64_t>(check.Unheld());
      }
    } else if (FRaw) {
      FSwitchOut = Cp932ToUtf8(text, true);
    } else {
      // A UTF-8 line, converted; it holds whole characters.
      FSwitchOut.resize(text.size() + 2);
      const TCp932Converter::TStep step = FConverter->Convert(
          reinterpret_cast<const unsigned char*>(text.data()), text.size(),
          reinterpret_cast<unsigned char*>(FSwitchOut.data()), FSwitchOut.size());
      FSwitchOut.resize(step.Written);
      if (step.Replaced > 0 && FInfo.Replaced == 0) FInfo.FirstReplacedLine = FSwitchLine;
      FInfo.Replaced += static_cast<int64_t>(step.Replaced);
    }
    if (ended) {
      const char c = line.back();
      FSwitchOut += c;
      if (c == '\r' || !FSwitchAfterCR) ++FSwitchLine;
      FSwitchAfterCR = c == '\r';
    }
  }
  const size_t n = std::min(N, FSwitchOut.size() - FSwitchOutPos);
  std::memcpy(D, FSwitchOut.data() + FSwitchOutPos, n);
  FSwitchOutPos += n;
  return n;
}

unsigned TTextSource::UnitAt(size_t I) const {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(FHistory[k]); };
  switch (FInfo.Encoding) {
    case tenc_Utf16LE:
      return b(I) | b(I + 1) << 8;
    case tenc_Utf16BE:
      return b(I) << 8 | b(I + 1);
    default:
      return b(I);
  }
}

// Moves FCurPos to the start of the next line, if its line end has been read.
bool TTextSource::NextLineStart() {
  const size_t u = UnitSize();
  const size_t size = FHistory.size();
  for (size_t i = FCurPos; i + u <= size; i += u) {
    const unsigned c = UnitAt(i);
    if (c == '\n') {
      FCurPos = i + u;
    } else if (c == '\r') {
      if (i + 2 * u <= size) {
        FCurPos = i + u + (UnitAt(i + u) == '\n' ? u : 0);
      } else if (FFileEnded && FInPos == FInLen) {
        FCurPos = i + u;
      } else {
        return false;  // an LF may still follow
      }
    } else {
      continue;
    }
    ++FCurLine;
    return true;
  }
  return false;
}

void TTextSource::ReleaseLinesBefore(int64_t LineNo) {
  if (FKeepGaiji) FNotation->ReleaseLinesBefore(LineNo);
  if (!FKeepOriginal) return;
  while (FCurLine < LineNo && NextLineStart()) {
  }
  if (FCurPos > kChunk && FCurPos > FHistory.size() / 2) {
    FHistory.erase(0, FCurPos);
    FCurPos = 0;
  }
}

std::string TTextSource::OriginalLine(int64_t LineNo) {
  if (FKeepGaiji) return FNotation->GaijiLine(LineNo);
  ReleaseLinesBefore(LineNo);
  if (FCurLine != LineNo) return std::string();
  const size_t u = UnitSize();
  size_t end = FCurPos;
  while (end + u <= FHistory.size() && UnitAt(end) != '\n' && UnitAt(end) != '\r') end += u;
  return FHistory.substr(FCurPos, end - FCurPos);
}

}  // namespace tamsel
