#include "grep/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/long_path.h"

namespace tamsel {

namespace {

class TFolderWalk {
 public:
  TFolderWalk(const TWalkOptions& Options, std::vector<TFileEntry>& Entries)
      : FOptions(Options), FEntries(Entries) {}

  // Path is a folder with the status St; DirShown as for WalkFolder.
  void Folder(const std::string& path, const std::string& dirShown, const struct stat& st) {
    const std::string shown = dirShown.empty() ? "." : dirShown;
    for (const auto& [dev, ino] : FAncestors) {
      if (dev == st.st_dev && ino == st.st_ino) {
        Note(shown, shown + ": warning: recursive directory loop", false);
        return;
      }
    }
    // Opened a piece at a time when its name is longer than PATH_MAX: a
    // tree deeper than that is walked to its bottom.
    const int fd = OpenPath(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      if (fd >= 0) ::close(fd);
      Note(shown, shown + ": " + std::strerror(errno), true);
      return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) Note(shown, shown + ": " + std::strerror(readError), true);
    std::sort(names.begin(), names.end());
    FAncestors.emplace_back(st.st_dev, st.st_ino);
    const std::string join = path.empty() || path.back() == '/' ? path : path + "/";
    const std::string shownJoin =
        dirShown.empty() ? "" : dirShown.back() == '/' ? dirShown : dirShown + "/";
    for (const std::string& n : names) {
      const std::string child = join + n;
      const std::string childShown = shownJoin + n;
      struct stat cst;
      if (StatPath(child, cst, false) != 0) {
        Note(childShown, childShown + ": " + std::strerror(errno), true);
        continue;
      }
      if (S_ISLNK(cst.st_mode)) {
        if (!FOptions.FollowSymlinks) {
          if (FOptions.ReportPassedOver) {
            Note(childShown, childShown + ": warning: symbolic link not followed", false);
          }
          continue;
        }
        if (StatPath(child, cst, true) != 0) {
          Note(childShown, childShown + ": " + std::strerror(errno), true);
          continue;
        }
      }
      if (S_ISDIR(cst.st_mode)) {
        if (FOptions.AcceptFolder && !FOptions.AcceptFolder(n)) continue;
        Folder(child, childShown, cst);
      } else if (!FOptions.Accept || FOptions.Accept(n)) {
        if (S_ISREG(cst.st_mode)) {
          FEntries.push_back({child, childShown, "", false});
        } else if (FOptions.ReportPassedOver) {
          Note(childShown, childShown + ": warning: not a regular file (a FIFO, device or socket)",
               false);
        }
      }
    }
    FAncestors.pop_back();
  }

 private:
  void Note(const std::string& shown, std::string message, bool error) {
    FEntries.push_back({"", shown, std::move(message), error});
  }

  const TWalkOptions& FOptions;
  std::vector<TFileEntry>& FEntries;
  std::vector<std::pair<dev_t, ino_t>> FAncestors;  // the folders being walked
};

}  // namespace

void WalkFolder(const std::string& Path, const std::string& Shown, const TWalkOptions& Options,
                std::vector<TFileEntry>& Entries) {
  struct stat st;
  if (StatPath(Path, st, true) != 0) {
    const std::string shown = Shown.empty() ? "." : Shown;
    Entries.push_back({"", shown, shown + ": " + std::strerror(errno), true});
    return;
  }
  TFolderWalk(Options, Entries).Folder(Path, Shown, st);
}

}  // namespace tamsel
