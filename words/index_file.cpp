/*
 * Names, checks and writes cache files about a text file. IndexPath names a cache file from a hash
 * of the text file's absolute path and key. OpenIndex compares the header that WriteIndex wrote
 * with that path, the key and the file's current StampOf stamp. WriteIndex fills a temporary file
 * and renames it over the path only after every write and the close succeeded.
 */
#include "words/index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tamsel {

namespace {

std::string CacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // Only absolute paths are used: a relative XDG_CACHE_HOME falls through to HOME, and with
  // neither the result is empty, so callers keep no index.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tamsel";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/tamsel";
  return "";
}

std::string AbsolutePath(const std::string& FileName) {
  char buf[PATH_MAX];
  if (::realpath(FileName.c_str(), buf) == nullptr) return "";
  return buf;
}

uint64_t Fnv1a(const std::string& S) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : S) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Makes the folder and its parents; false when it cannot be made.
bool MakeFolders(const std::string& Folder) {
  // Searching from index 2 skips the root. Each prefix up to a slash is made, and the last pass,
  // at npos, makes the folder itself.
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = Folder.find('/', slash + 1);
    const std::string part = Folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string StampText(const TFileStamp& S) {
  return std::to_string(S.Size) + "\t" + std::to_string(S.MtimeSec) + "\t" + std::to_string(S.MtimeNsec);
}

// The header's first line: the kind of index and the format's version.
std::string Magic(const std::string& Kind) {
  return "tamsel " + Kind + " index 2";
}

}  // namespace

TFileStamp StampOf(const std::string& FileName) {
  TFileStamp s;
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.Regular = true;
  s.Size = st.st_size;
  s.MtimeSec = st.st_mtim.tv_sec;
  s.MtimeNsec = st.st_mtim.tv_nsec;
  return s;
}

std::string IndexPath(const std::string& Kind, const std::string& FileName, const std::string& Key) {
  const std::string folder = CacheFolder();
  const std::string absolute = AbsolutePath(FileName);
  if (folder.empty() || absolute.empty()) return "";
  // The name comes from the path and the key together, so each key for one file gets its own
  // index.
  char name[40];
  std::snprintf(name, sizeof name, "%016llx.tsv",
                static_cast<unsigned long long>(Fnv1a(absolute + "\n" + Key)));
  return folder + "/" + Kind + "/" + name;
}

TIndexState OpenIndex(std::ifstream& In, const std::string& Path, const std::string& Kind,
                      const std::string& FileName, const std::string& Key, const TFileStamp& Stamp) {
  In.open(Path, std::ios::binary);
  if (!In) return is_Absent;
  std::string line;
  auto next = [&]() { return static_cast<bool>(std::getline(In, line)); };
  if (!next() || line != Magic(Kind)) return is_Absent;
  // Path and key are compared in full, so names whose hashes collide are still told apart. Only a
  // changed stamp, with all else equal, gives is_Stale.
  if (!next() || line != "path\t" + AbsolutePath(FileName)) return is_Absent;
  if (!next() || line != "key\t" + Key) return is_Absent;
  if (!next()) return is_Absent;
  return line == "file\t" + StampText(Stamp) ? is_Read : is_Stale;
}

std::string WriteIndex(const std::string& Path, const std::string& Kind, const std::string& FileName,
                       const std::string& Key, const TFileStamp& Stamp,
                       const std::function<bool(std::string& Text)>& Body) {
  const std::string folder = Path.substr(0, Path.rfind('/'));
  if (!MakeFolders(folder)) return folder + ": " + std::strerror(errno);
  // The temporary file sits in the target folder, so the rename stays on one file system and
  // replaces the old index at once.
  std::string temp = Path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return folder + ": " + std::strerror(errno);
  std::string error;
  std::string text = Magic(Kind) + "\npath\t" + AbsolutePath(FileName) + "\nkey\t" + Key + "\nfile\t" +
                     StampText(Stamp) + "\n";
  // The header is written with the first piece, and Body is not called again after a failed write.
  for (bool more = true; more && error.empty();) {
    more = Body(text);
    size_t done = 0;
    while (done < text.size() && error.empty()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = temp + ": " + std::strerror(errno);
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    text.clear();
  }
  // A failing close counts as an error too, since a write's error may show only there. On any
  // error the temporary file is removed and no rename happens.
  if (::close(fd) != 0 && error.empty()) error = temp + ": " + std::strerror(errno);
  if (error.empty() && ::rename(temp.c_str(), Path.c_str()) != 0) {
    error = Path + ": " + std::strerror(errno);
  }
  if (!error.empty()) ::unlink(temp.c_str());
  return error;
}

}  // namespace tamsel
