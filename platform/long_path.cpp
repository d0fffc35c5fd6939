#include "platform/long_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace tamsel {

namespace {

// Closes a descriptor without losing the errno of the call that failed.
void CloseKeepingErrno(int Fd) {
  if (Fd < 0 || Fd == AT_FDCWD) return;
  const int saved = errno;
  ::close(Fd);
  errno = saved;
}

// The directory that holds the last part of Path, opened a piece at a time;
// Rest receives what is left of Path (shorter than PATH_MAX). AT_FDCWD when
// Path is short; -1 with errno on failure.
int OpenLeadingDirectories(const std::string& Path, std::string& Rest) {
  Rest = Path;
  int dir = AT_FDCWD;
  if (!Rest.empty() && Rest[0] == '/') {
    dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    Rest.erase(0, Rest.find_first_not_of('/'));
  }
  while (Rest.size() >= PATH_MAX) {
    const size_t cut = Rest.rfind('/', PATH_MAX - 1);
    if (cut == std::string::npos || cut == 0) {  // one name longer than the system takes
      CloseKeepingErrno(dir);
      errno = ENAMETOOLONG;
      return -1;
    }
    const int next = ::openat(dir, Rest.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    CloseKeepingErrno(dir);
    if (next < 0) return -1;
    dir = next;
    Rest.erase(0, Rest.find_first_not_of('/', cut));
  }
  return dir;
}

}  // namespace

int OpenPath(const std::string& Path, int Flags) {
  if (Path.size() < PATH_MAX) return ::open(Path.c_str(), Flags | O_CLOEXEC);
  std::string rest;
  const int dir = OpenLeadingDirectories(Path, rest);
  if (dir == -1) return -1;
  const int fd = ::openat(dir, rest.empty() ? "." : rest.c_str(), Flags | O_CLOEXEC);
  CloseKeepingErrno(dir);
  return fd;
}

int StatPath(const std::string& Path, struct stat& St, bool Follow) {
  if (Path.size() < PATH_MAX) return Follow ? ::stat(Path.c_str(), &St) : ::lstat(Path.c_str(), &St);
  std::string rest;
  const int dir = OpenLeadingDirectories(Path, rest);
  if (dir == -1) return -1;
  const int r = ::fstatat(dir, rest.empty() ? "." : rest.c_str(), &St,
                          Follow ? 0 : AT_SYMLINK_NOFOLLOW);
  CloseKeepingErrno(dir);
  return r;
}

}  // namespace tamsel
