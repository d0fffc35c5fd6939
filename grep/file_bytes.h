// A file's bytes as they lie on disk, before any reader takes them: reads at
// an offset, the line ends in a stretch, and whether the file is text at all.
// The searches of several files (tamsel-grep's, the corpus's) decide with
// these how to take a file before they read it as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_encoding.h"

namespace tamsel {

// An open descriptor (read only), closed on every way out; Get() < 0 when
// the file could not be opened (errno says why).
class TFd {
 public:
  explicit TFd(const std::string& Path);
  ~TFd();
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// Up to N bytes at Offset into D; fewer only at the end of the file. Read
// errors raise EInOutError naming Path.
size_t ReadAt(int Fd, const std::string& Path, char* D, size_t N, uint64_t Offset);

// The line ends (LF, CR LF, a lone CR) that begin in P[0, N): LFs, and CRs
// not followed by an LF in P[0, Got) (nothing follows P[Got - 1]).
int64_t CountBlockLineEnds(const char* P, size_t N, size_t Got);

// The line ends in the bytes [Start, End) of the file, which End leaves
// whole. Raises EInOutError.
int64_t CountLineEnds(const std::string& Path, uint64_t Start, uint64_t End);

// Counts the lines of a text handed out in pieces, as the readers number
// them: a line ends at LF, CR LF or a lone CR (a pair cut between pieces
// counts once), and a last line without a line end counts too.
class TTextLineCounter {
 public:
  void Feed(const char* P, size_t N);
  int64_t Lines() const;

 private:
  int64_t FEnds = 0;
  bool FAny = false;
  bool FPendingCR = false;  // the last piece ended in a CR
  bool FEndsAtLineEnd = false;
};

// How much of a file decides whether it is binary: a NUL byte there, as grep
// and ripgrep look for. Code page 932 text never holds one.
constexpr size_t kBinaryProbe = 32768;

// Whether the regular file at Path holds a NUL byte in its first
// kBinaryProbe bytes. Anything but a regular file (the standard input, a
// FIFO) is not read ahead, since its bytes can be read only once; nor is
// UTF-16 text (given, or with its byte-order mark), whose ASCII characters
// each hold a NUL. A file that cannot be read is not called binary: its
// search reports why.
bool LooksBinary(const std::string& Path, TTextEncoding_t Encoding);

}  // namespace tamsel
