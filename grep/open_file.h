// A file opened once for one search, shared by everything that reads it:
// the look for binary content, the recognition of its encoding, the cutting
// into parts, every part's reader (on any thread) and the count of line
// ends. A regular file is read at offsets (pread), which move no shared
// file position, so readers on several threads may share it; and since no
// one opens the file by its name again, a file replaced (mv) or deleted
// while it is searched is searched as it was when opened.
//
// What it cannot hide is a file cut short in place (truncated): a reader
// that meets the end of the file before the size it had when opened raises
// EFileShrank, so that no line is missed or numbered after lines that were
// never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/exception.h"

namespace tamsel {

// The file became shorter while it was read. The message names the file;
// Detail is the message without the name.
class EFileShrank : public EInOutError {
 public:
  EFileShrank(const std::string& Message, std::string Detail)
      : EInOutError(Message), FDetail(std::move(Detail)) {}
  const std::string& Detail() const { return FDetail; }

 private:
  std::string FDetail;
};

class TOpenFile {
 public:
  // Opens Path for reading: EFileNotFound (grep/text_source.h) with the
  // system's words when it cannot be opened or is a directory. A FIFO is
  // opened here and only here: its writer's bytes come through this
  // descriptor.
  static std::shared_ptr<const TOpenFile> Open(const std::string& Path);
  // Opens Path, found to be a regular file (by a folder's entry), without
  // asking for its status: its first HeadBytes are read at once, and a file
  // that ends within them has the size read (most files of a folder: a
  // status call spared); a longer one is asked for its status. Reads of
  // those bytes are served from memory. Errors as Open.
  static std::shared_ptr<const TOpenFile> OpenFound(const std::string& Path, size_t HeadBytes);
  ~TOpenFile();
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;

  const std::string& Path() const { return FPath; }
  int Fd() const { return FFd; }
  // A regular file: it can be read at any offset, again and on several
  // threads. Anything else (a FIFO, a terminal, a device) is read once, in
  // order, by one reader.
  bool Regular() const { return FRegular; }
  // The size of a regular file when it was opened.
  uint64_t Size() const { return FSize; }

  // A regular file: up to N bytes at Offset into D, fewer only where the
  // file ends. Raises EInOutError on a read error.
  size_t ReadAt(void* D, size_t N, uint64_t Offset) const;
  // Anything: up to N bytes from where the last read ended (0 at the end).
  size_t ReadOn(void* D, size_t N) const;
  // A regular file whose reader met its end at Offset, expecting bytes up
  // to Expected: raises EFileShrank when Offset < Expected.
  void CheckEndAt(uint64_t Offset, uint64_t Expected) const;

 private:
  TOpenFile(std::string Path, int Fd, bool Regular, uint64_t Size)
      : FPath(std::move(Path)), FFd(Fd), FRegular(Regular), FSize(Size) {}

  std::string FPath;
  int FFd;
  bool FRegular;
  uint64_t FSize;
  // OpenFound: the file's first bytes, read when it was opened.
  std::unique_ptr<unsigned char[]> FHead;
  size_t FHeadLen = 0;
};

}  // namespace tamsel
