// Files of the words index, kept in the user's cache folder
// ($XDG_CACHE_HOME/tamsel, else ~/.cache/tamsel) for a text file: what was
// learned of it (its words' counts, the lines holding a word), keyed by its
// path and by what the answer depends on (dictionary, encoding, word), and
// stamped with its size and modification time so that a changed file's
// index is not believed.
//
// An index is written beside its place and renamed into it only when whole,
// so a reader never sees half of one; a failed write leaves nothing. Each
// file begins with a header (kind, path, key, stamp) that a reader checks
// before anything else.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace tamsel {

// A file's identity for the index: a regular file's size and modification
// time.
struct TFileStamp {
  bool Regular = false;
  int64_t Size = 0;
  int64_t MtimeSec = 0;
  int64_t MtimeNsec = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const std::string& FileName);

// Where the index of this Kind ("words", "lemma") for FileName and Key is
// kept; empty when no cache folder or no absolute path can be named.
std::string IndexPath(const std::string& Kind, const std::string& FileName, const std::string& Key);

enum TIndexState { is_Absent, is_Stale, is_Read };

// Opens the index at Path and checks its header against the file as it is
// (Stamp) and the Key; on is_Read, In stands at the first line after the
// header.
TIndexState OpenIndex(std::ifstream& In, const std::string& Path, const std::string& Kind,
                      const std::string& FileName, const std::string& Key, const TFileStamp& Stamp);

// Writes the header and what Body appends (a piece at a time: Body returns
// false when it has no more) to Path, whole or not at all. Returns what went
// wrong (UTF-8, naming the file), empty for nothing.
std::string WriteIndex(const std::string& Path, const std::string& Kind, const std::string& FileName,
                       const std::string& Key, const TFileStamp& Stamp,
                       const std::function<bool(std::string& Text)>& Body);

}  // namespace tamsel
