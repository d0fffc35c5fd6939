/*
 * Turns the command line's file operands into the ordered items a run searches. ExpandOperands
 * passes each operand, or the implicit one, to TExpander. TExpander appends standard input, a
 * plain file that passes the --include/--exclude globs, or, with -r, a directory handed to
 * WalkFolder with the globs and excluded-directory patterns as filters. The list then records
 * whether several files are searched and whether names are shown.
 */
#include "cli/file_list.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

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
    // "-" is tested before any stat, so it always means standard input and the filters never drop
    // it.
    if (name == "-") {
      FItems.push_back({"-", "(standard input)", "", false});
      return;
    }
    struct stat st;
    // stat follows links, so with -r a link to a directory given as an operand is walked too.
    if (FOptions.Recursive && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Directory(name, shown);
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
  // directory.
  void Directory(const std::string& path, const std::string& shown) {
    TWalkOptions walk;
    walk.FollowSymlinks = FOptions.FollowSymlinks;
    if (!FOptions.Filters.empty()) {
      // The filters are set only when there are globs; they capture FOptions by reference and are
      // used only inside WalkFolder.
      walk.Accept = [&](const std::string& base) {
        return FileFiltersPass(FOptions.Filters, base, false);
      };
    }
    if (!FOptions.ExcludeDirs.empty()) {
      walk.AcceptFolder = [&](const std::string& base) {
        for (const std::string& glob : FOptions.ExcludeDirs) {
          if (::fnmatch(glob.c_str(), base.c_str(), 0) == 0) return false;
        }
        return true;
      };
    }
    WalkFolder(path, shown, walk, FItems);
  }

  const TCliOptions& FOptions;
  std::vector<TFileItem>& FItems;
};

}  // namespace

bool FileFiltersPass(const std::vector<TFileFilter>& Filters, const std::string& Name,
                     bool IsOperand) {
  if (Filters.empty()) return true;
  auto matches = [&](const std::string& glob) {
    if (::fnmatch(glob.c_str(), Name.c_str(), 0) == 0) return true;
    if (!IsOperand) return false;
    // Each suffix right after a '/' is tried, unless it is empty or starts with another '/'. For
    // "src/a.c" and glob "a.c", the whole name fails but "a.c" matches.
    for (size_t slash = Name.find('/'); slash != std::string::npos;
         slash = Name.find('/', slash + 1)) {
      if (slash + 1 < Name.size() && Name[slash + 1] != '/' &&
          ::fnmatch(glob.c_str(), Name.c_str() + slash + 1, 0) == 0) {
        return true;
      }
    }
    return false;
  };
  // Scanning from the back lets the last matching glob decide: with --include=*.c --exclude=x.c,
  // "x.c" is dropped and "y.c" kept.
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
      list.Several = true;
    } else {
      expander.Operand("-", "");
    }
  } else {
    for (const std::string& name : Options.Files) expander.Operand(name, name);
    // A single directory operand with -r counts as several, since it may hold many files.
    list.Several =
        Options.Files.size() > 1 || (Options.Recursive && IsDirectory(Options.Files.front()));
  }
  // An explicit -h or -H overrides this default.
  list.WithFileNames = Options.WithFileName.value_or(list.Several);
  return list;
}

}  // namespace tamsel::cli
