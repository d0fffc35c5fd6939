#include "cli/file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/long_path.h"

namespace tamsel::cli {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class TExpander {
 public:
  TExpander(const TCliOptions& Options, std::vector<TFileItem>& Items)
      : FOptions(Options), FItems(Items) {}

  void Operand(const std::string& name, const std::string& shown) {
    if (name == "-") {
      FItems.push_back({"-", "(standard input)", "", false});
      return;
    }
    struct stat st;
    if (FOptions.Recursive && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      FAncestors.clear();
      Directory(name, shown, st);
      return;
    }
    // Anything else is opened as it is; the search reports what fails
    // (a missing file, a directory without -r).
    if (!FileFiltersPass(FOptions.Filters, name, true)) return;
    FItems.push_back({name, shown, "", false});
  }

 private:
  // Path is a directory (reached through a link only with -R or as an
  // operand); Shown is how it is named, "" for the implicit working
  // directory, whose entries go without a prefix.
  void Directory(const std::string& path, const std::string& dirShown, const struct stat& st) {
    const std::string shown = dirShown.empty() ? "." : dirShown;
    for (const auto& [dev, ino] : FAncestors) {
      if (dev == st.st_dev && ino == st.st_ino) {
        FItems.push_back({"", shown, shown + ": warning: recursive directory loop", false});
        return;
      }
    }
    // Opened a piece at a time when its name is longer than PATH_MAX: a
    // tree deeper than that is searched to its bottom.
    const int fd = OpenPath(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      if (fd >= 0) ::close(fd);
      FItems.push_back({"", shown, shown + ": " + std::strerror(errno), true});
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
    if (readError != 0) {
      FItems.push_back({"", shown, shown + ": " + std::strerror(readError), true});
    }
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
        FItems.push_back({"", childShown, childShown + ": " + std::strerror(errno), true});
        continue;
      }
      if (S_ISLNK(cst.st_mode)) {
        if (!FOptions.FollowSymlinks) continue;
        if (StatPath(child, cst, true) != 0) {
          FItems.push_back({"", childShown, childShown + ": " + std::strerror(errno), true});
          continue;
        }
      }
      if (S_ISDIR(cst.st_mode)) {
        if (ExcludedDirectory(n)) continue;
        Directory(child, childShown, cst);
      } else if (S_ISREG(cst.st_mode) && FileFiltersPass(FOptions.Filters, n, false)) {
        FItems.push_back({child, childShown, "", false});
      }
    }
    FAncestors.pop_back();
  }

  bool ExcludedDirectory(const std::string& name) const {
    for (const std::string& glob : FOptions.ExcludeDirs) {
      if (::fnmatch(glob.c_str(), name.c_str(), 0) == 0) return true;
    }
    return false;
  }

  const TCliOptions& FOptions;
  std::vector<TFileItem>& FItems;
  std::vector<std::pair<dev_t, ino_t>> FAncestors;  // the directories being searched
};

}  // namespace

bool FileFiltersPass(const std::vector<TFileFilter>& Filters, const std::string& Name,
                     bool IsOperand) {
  if (Filters.empty()) return true;
  auto matches = [&](const std::string& glob) {
    if (::fnmatch(glob.c_str(), Name.c_str(), 0) == 0) return true;
    if (!IsOperand) return false;
    for (size_t slash = Name.find('/'); slash != std::string::npos;
         slash = Name.find('/', slash + 1)) {
      if (slash + 1 < Name.size() && Name[slash + 1] != '/' &&
          ::fnmatch(glob.c_str(), Name.c_str() + slash + 1, 0) == 0) {
        return true;
      }
    }
    return false;
  };
  for (auto f = Filters.rbegin(); f != Filters.rend(); ++f) {
    if (matches(f->Glob)) return f->Include;
  }
  return !Filters.front().Include;
}

TFileList ExpandOperands(const TCliOptions& Options) {
  TFileList list;
  TExpander expander(Options, list.Items);
  if (Options.Files.empty()) {
    if (Options.Recursive) {
      // grep's habit: the working directory, its files named from there.
      expander.Operand(".", "");
      list.WithFileNames = true;
    } else {
      expander.Operand("-", "");
    }
  } else {
    for (const std::string& name : Options.Files) expander.Operand(name, name);
    list.WithFileNames =
        Options.Files.size() > 1 || (Options.Recursive && IsDirectory(Options.Files.front()));
  }
  if (Options.WithFileName) list.WithFileNames = *Options.WithFileName;
  return list;
}

}  // namespace tamsel::cli
