// The lines of one file that a pattern reports, searched in parts on
// several threads where the pattern and the file allow it (grep/file_cut.h),
// whole otherwise: the call a window's worker thread (or the comparison)
// makes to search one big file on every core. Only the line numbers are
// collected (a million hits cost 8 MB); the lines themselves are read again
// by number where they are shown. A caller that shows the lines as they are
// found takes them through OnLines, in file order, part after part.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "grep/grep.h"

namespace tamsel {

struct TPartedHits {
  std::vector<int64_t> Lines;  // ascending, numbered in the whole file (none with OnLines)
  // The file's lines (as the reader counts them), when the search reached
  // its end; -1 otherwise.
  int64_t LinesRead = -1;
  // The encoding the file was read in, a fall back to code page 932, and
  // the characters read as 〓 with the file's line of the first.
  TTextSourceInfo Info;
  size_t Parts = 0;  // the parts searched side by side; 0: whole
  // What ended the search early (EInvalidText, EFileShrank, ELineTooLong,
  // a read error, EGrepCancel): Lines then holds the lines found before
  // the point where it ended, in order, and nothing after it.
  std::exception_ptr Error;
};

struct TPartedGrepOptions {
  size_t Threads = 2;
  // Gives a grep for one thread, compiled with the pattern and switches of
  // the search, its ReadOptions as wanted (Encoding, KeepOriginal, ...;
  // File, Start and End are set here). Called on the calling thread, once
  // per thread used; the grep of the first call searches on the calling
  // thread. A caller may keep its greps (and their compiled patterns) from
  // one search to the next.
  std::function<std::shared_ptr<TGrep>()> MakeGrep;
  // Where set, the lines found go here instead of into Lines: in file
  // order, numbered in the whole file, as soon as all that comes before
  // them is known (a whole file's as each is found, a part's when it and
  // the parts before it are done). Called from the threads that search,
  // never two calls at once; after an error, the lines before it and none
  // after.
  std::function<void(std::span<const int64_t> Lines)> OnLines;
  // Set (by another thread) to stop the search: parts not yet begun are
  // skipped, running ones stop within a thousand reported lines (or at
  // their end, a few MiB on: the caller may also set the calling thread's
  // grep's Cancel from the events hook, which the search calls as often);
  // Error is then EGrepCancel.
  const std::atomic<bool>* pCancel = nullptr;
  // Bytes of the file searched so far, as parts end (for a progress bar).
  std::atomic<uint64_t>* pBytesDone = nullptr;
  // For tests: parts of this size (see TCutOptions::PartBytes).
  uint64_t PartBytes = 0;
};

// Searches the file at Path. Opening it raises EFileNotFound; every other
// error is given back in Error. The events hook (platform/events.h) is
// called from every thread that searches a part.
TPartedHits GrepHitLines(const std::string& Path, const TPartedGrepOptions& Options);

}  // namespace tamsel
