// The files of a folder and of the folders in it, in byte order of their
// names, for the searches of many files (tamsel-grep -r, a corpus). What
// cannot be walked is not dropped: it becomes an entry with a message at the
// place where it was met, so that a caller can list it with its reason.
//
// Symbolic links met inside are followed or skipped as asked; a link back to
// a folder being walked (a loop) is reported and not entered again. Special
// files (FIFOs, devices, sockets) are never searched, since reading them may
// block or never end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamsel {

// A file to search, or what was met in its place.
struct TFileEntry {
  std::string Path;      // what to open ("-": the standard input)
  std::string Shown;     // the name in output and messages
  std::string Message;   // not empty: no file, this message instead
  bool IsError = false;  // an error (a warning otherwise)
  // A regular file's size in bytes where the walk learnt it, -1 otherwise.
  // The walk asks for a status only where the folder does not tell that an
  // entry is a regular file (a link, a file system that keeps no types);
  // Unsized marks the files it took without asking: their searches learn
  // the size as they open them.
  int64_t Size = -1;
  bool Unsized = false;
};

struct TWalkOptions {
  bool FollowSymlinks = false;
  // Also report what is passed over without an error: links not followed,
  // special files. (tamsel-grep passes over them silently, as grep does.)
  bool ReportPassedOver = false;
  // Which files found inside are taken, by base name; empty: all.
  std::function<bool(const std::string& BaseName)> Accept;
  // Which folders found inside are entered, by base name; empty: all.
  std::function<bool(const std::string& BaseName)> AcceptFolder;
  // Take no entry's type from its folder but ask for its status, as on a
  // file system whose folders keep no types (for tests).
  bool AskEveryType = false;
};

// Appends to Entries the files of the folder Path and of its folders.
// Shown names the folder in Shown names ("" for the working directory, whose
// entries go without a prefix).
void WalkFolder(const std::string& Path, const std::string& Shown, const TWalkOptions& Options,
                std::vector<TFileEntry>& Entries);

}  // namespace tamsel
