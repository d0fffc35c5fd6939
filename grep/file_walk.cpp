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

  // Path is a folder; St its status when the caller has it (null: taken
  // from the opened folder). DirShown as for WalkFolder.
  void Folder(const std::string& path, const std::string& dirShown, const struct stat* st) {
    const std::string shown = dirShown.empty() ? "." : dirShown;
    if (st != nullptr && InLoop(*st)) {
      Note(shown, shown + ": warning: recursive directory loop", false);
      return;
    }
    // Opened a piece at a time when its name is longer than PATH_MAX: a
    // tree deeper than that is walked to its bottom.
    const int fd = OpenPath(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY);
    struct stat own;
    if (fd >= 0 && st == nullptr) {
      if (::fstat(fd, &own) != 0) {
        const int err = errno;
        ::close(fd);
        Note(shown, shown + ": " + std::strerror(err), true);
        return;
      }
      st = &own;
      // A folder mounted inside itself (a bind mount) is a loop too.
      if (InLoop(own)) {
        ::close(fd);
        Note(shown, shown + ": warning: recursive directory loop", false);
        return;
      }
    }
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      if (fd >= 0) ::close(fd);
      Note(shown, shown + ": " + std::strerror(errno), true);
      return;
    }
    // The type each entry has in the folder spares a status call per file
    // (the most a search of many small files spends on a file but its
    // reading); a file system that does not give it gets the call.
    std::vector<std::pair<std::string, unsigned char>> names;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      names.emplace_back(
          n, FOptions.AskEveryType ? static_cast<unsigned char>(DT_UNKNOWN) : e->d_type);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) Note(shown, shown + ": " + std::strerror(readError), true);
    std::sort(names.begin(), names.end());
    // Room for the folder's entries at once (grown by half at least, so
    // that a tree of many small folders is not copied again and again).
    if (const size_t need = FEntries.size() + names.size(); need > FEntries.capacity()) {
      FEntries.reserve(std::max(need, FEntries.capacity() + FEntries.capacity() / 2));
    }
    FAncestors.emplace_back(st->st_dev, st->st_ino);
    const std::string join = path.empty() || path.back() == '/' ? path : path + "/";
    const std::string shownJoin =
        dirShown.empty() ? "" : dirShown.back() == '/' ? dirShown : dirShown + "/";
    for (const auto& [n, type] : names) {
      const std::string child = join + n;
      const std::string childShown = shownJoin + n;
      if (type == DT_REG) {
        if (!FOptions.Accept || FOptions.Accept(n)) {
          FEntries.push_back({child, childShown, "", false});
          FEntries.back().Unsized = true;
        }
        continue;
      }
      if (type == DT_DIR) {
        if (!FOptions.AcceptFolder || FOptions.AcceptFolder(n)) Folder(child, childShown, nullptr);
        continue;
      }
      if (type == DT_LNK && !FOptions.FollowSymlinks) {
        LinkNotFollowed(childShown);
        continue;
      }
      struct stat cst;
      if (type != DT_LNK && type != DT_UNKNOWN) {
        cst.st_mode = DTTOIF(type);  // a FIFO, device or socket
      } else {
        if (StatPath(child, cst, false) != 0) {
          Note(childShown, childShown + ": " + std::strerror(errno), true);
          continue;
        }
        if (S_ISLNK(cst.st_mode)) {
          if (!FOptions.FollowSymlinks) {
            LinkNotFollowed(childShown);
            continue;
          }
          if (StatPath(child, cst, true) != 0) {
            Note(childShown, childShown + ": " + std::strerror(errno), true);
            continue;
          }
        }
      }
      if (S_ISDIR(cst.st_mode)) {
        if (FOptions.AcceptFolder && !FOptions.AcceptFolder(n)) continue;
        Folder(child, childShown, &cst);
      } else if (!FOptions.Accept || FOptions.Accept(n)) {
        if (S_ISREG(cst.st_mode)) {
          FEntries.push_back({child, childShown, "", false});
          FEntries.back().Size = static_cast<int64_t>(cst.st_size);
        } else if (FOptions.ReportPassedOver) {
          Note(childShown, childShown + ": warning: not a regular file (a FIFO, device or socket)",
               false);
        }
      }
    }
    FAncestors.pop_back();
  }

 private:
  bool InLoop(const struct stat& st) const {
    for (const auto& [dev, ino] : FAncestors) {
      if (dev == st.st_dev && ino == st.st_ino) return true;
    }
    return false;
  }

  void LinkNotFollowed(const std::string& shown) {
    if (FOptions.ReportPassedOver)
      Note(shown, shown + ": warning: symbolic link not followed", false);
  }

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
  TFolderWalk(Options, Entries).Folder(Path, Shown, &st);
}

}  // namespace tamsel
