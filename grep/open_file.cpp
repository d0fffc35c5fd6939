#include "grep/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "grep/text_source.h"
#include "platform/cp932.h"
#include "platform/long_path.h"

namespace tamsel {

namespace {

std::string SystemMessage(const std::string& Path, int Err) {
  return Path + ": " + std::strerror(Err);
}

}  // namespace

std::shared_ptr<const TOpenFile> TOpenFile::Open(const std::string& Path) {
  if (Path.find('\0') != std::string::npos) {
    throw EFileNotFound(SystemMessage(Path, ENOENT));
  }
  int fd;
  do {
    // A name longer than PATH_MAX (a deep tree) is opened a piece at a time.
    fd = OpenPath(Path, O_RDONLY);
  } while (fd < 0 && errno == EINTR);  // a FIFO's open waits for its writer
  if (fd < 0) throw EFileNotFound(SystemMessage(Path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw EInOutError(SystemMessage(Path, err));
  }
  // open() accepts a directory on Linux; only the first read would fail.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EFileNotFound(SystemMessage(Path, EISDIR));
  }
  const bool regular = S_ISREG(st.st_mode);
  return std::shared_ptr<const TOpenFile>(
      new TOpenFile(Path, fd, regular, regular ? static_cast<uint64_t>(st.st_size) : 0));
}

std::shared_ptr<const TOpenFile> TOpenFile::OpenFound(const std::string& Path, size_t HeadBytes) {
  if (Path.find('\0') != std::string::npos) {
    throw EFileNotFound(SystemMessage(Path, ENOENT));
  }
  int fd;
  do {
    fd = OpenPath(Path, O_RDONLY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EFileNotFound(SystemMessage(Path, errno));
  std::shared_ptr<TOpenFile> file(new TOpenFile(Path, fd, true, 0));
  file->FHead.reset(new unsigned char[HeadBytes]);
  ssize_t r;
  do {
    r = ::pread(fd, file->FHead.get(), HeadBytes, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    // A folder put in its place since it was found reads as one.
    if (errno == EISDIR) throw EFileNotFound(SystemMessage(Path, errno));
    throw EInOutError(SystemMessage(Path, errno));
  }
  const size_t got = static_cast<size_t>(r);
  file->FHeadLen = got;
  if (got < HeadBytes) {
    // Its end came first (a regular file reads short only at its end): it
    // has this size.
    file->FSize = got;
    return file;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) throw EInOutError(SystemMessage(Path, errno));
  if (!S_ISREG(st.st_mode)) {
    // Something else put in its place since it was found, whose bytes
    // cannot be read at offsets.
    throw EInOutError(Path + ": not a regular file");
  }
  file->FSize = std::max<uint64_t>(static_cast<uint64_t>(st.st_size), got);
  return file;
}

TOpenFile::~TOpenFile() {
  ::close(FFd);  // a read-only descriptor loses nothing when close fails
}

size_t TOpenFile::ReadAt(void* D, size_t N, uint64_t Offset) const {
  size_t got = 0;
  if (Offset < FHeadLen) {
    got = static_cast<size_t>(std::min<uint64_t>(N, FHeadLen - Offset));
    std::memcpy(D, FHead.get() + Offset, got);
    if (got < N && Offset + got >= FSize) return got;
  }
  while (got < N) {
    const ssize_t r =
        ::pread(FFd, static_cast<char*>(D) + got, N - got, static_cast<off_t>(Offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SystemMessage(FPath, errno));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
    // A regular file reads short only at its end: once past the size it had
    // when opened, asking again would only be told so (a system call per
    // small file). Short of that size, it is asked again, to tell a file cut
    // short from an interrupted read.
    if (got < N && Offset + got >= FSize) break;
  }
  return got;
}

size_t TOpenFile::ReadOn(void* D, size_t N) const {
  for (;;) {
    const ssize_t r = ::read(FFd, D, N);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) throw EInOutError(SystemMessage(FPath, errno));
  }
}

void TOpenFile::CheckEndAt(uint64_t Offset, uint64_t Expected) const {
  if (!FRegular || Offset >= Expected) return;
  // The end came early: what was read after the cut (if the file grew
  // again) would not be what was there, so the reading ends here.
  std::string name;
  try {
    name = Utf8ToCp932(FPath);
  } catch (const EConvertError&) {
    name = FPath;
  }
  const std::string detail = Cp932("検索中にファイルが短くなりました: 開いたときの " +
                                   std::to_string(std::max(FSize, Expected)) + " バイトのうち " +
                                   std::to_string(Offset) + " バイトまでしか読めません");
  throw EFileShrank(name + ": " + detail, detail);
}

}  // namespace tamsel
