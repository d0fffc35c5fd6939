/*
 * Gives standard input, or another pipe, a path that can be opened more than once: a regular file
 * on descriptor 0 is reached through /dev/stdin, and anything else is copied into a temporary file
 * that the destructor unlinks. GuardStandardInput records in gStdinClosed whether descriptor 0 was
 * closed at startup.
 */
#include "cli/stdin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exception.h"

namespace tamsel::cli {

namespace {

// Copies everything from one descriptor to the other; the error, or "".
std::string Copy(int from, const std::string& fromName, int to, const std::string& toName) {
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(from, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fromName + ": " + std::strerror(errno);
    if (r == 0) return "";
    // write may take fewer bytes than asked, so this loop advances p until all r bytes read are
    // written.
    for (const char* p = buf; r > 0;) {
      const ssize_t w = ::write(to, p, static_cast<size_t>(r));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return toName + ": " + std::strerror(errno);
      p += w;
      r -= w;
    }
  }
}

bool gStdinClosed = false;

}  // namespace

void GuardStandardInput() {
  // Only a failure with EBADF means descriptor 0 is closed; success or any other error returns at
  // once.
  if (::fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  gStdinClosed = true;
  const int fd = ::open("/dev/null", O_RDONLY);
  if (fd > STDIN_FILENO) ::close(fd);  // not the lowest free: leave it closed
}

bool StandardInputClosed() { return gStdinClosed; }

TStdinFile::~TStdinFile() {
  if (!FCopy.empty()) ::unlink(FCopy.c_str());
}

std::string TStdinFile::Make(int Fd, const std::string& Shown) {
  struct stat st;
  if (Fd == STDIN_FILENO && ::fstat(Fd, &st) == 0 && S_ISREG(st.st_mode)) return "/dev/stdin";
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                     "/tamsel-grep-stdin-XXXXXX";
  // mkstemp replaces the XXXXXX in name in place, so name then holds the path it created.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    throw EInOutError(Shown + ": cannot copy to " + name + ": " +
                      std::strerror(errno));
  }
  // Recorded before copying, so the destructor unlinks the file even when Copy fails and Make
  // throws.
  FCopy = name;
  const std::string failure = Copy(Fd, Shown, fd, name);
  ::close(fd);
  if (!failure.empty()) throw EInOutError(failure);
  return name;
}

}  // namespace tamsel::cli
