// The files a run searches, from the operands as grep takes them: a file
// operand as it is, "-" the standard input, no operand the standard input (or
// with -r the working directory, its files named without "./"). With -r a
// directory is searched through, its entries in byte order of their names;
// symbolic links met inside are skipped (-r) or followed (-R, a link back to
// a directory being searched is reported and skipped); special files (FIFOs,
// devices, sockets) met inside are skipped, since reading them may block or
// never end. --include and --exclude choose among the files found inside by
// base name, and among file operands by any name suffix that starts after a
// "/" (grep's rule): the last glob that matches decides; when none matches, a
// file is searched unless the first of them is an --include.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "grep/file_walk.h"

namespace tamsel::cli {

// One step of the run, in output order: a file to search, or a message that
// the expansion met at that place (an error makes the exit status 2, a
// warning does not).
using TFileItem = TFileEntry;

struct TFileList {
  std::vector<TFileItem> Items;
  bool WithFileNames = false;  // names shown by default (several files, a directory with -r)
  bool Several = false;        // several files, or a directory with -r, whatever -h or -H say
};

TFileList ExpandOperands(const TCliOptions& Options);

// Whether the --include/--exclude globs let a file through; Name is a base
// name or, for an operand, the whole name.
bool FileFiltersPass(const std::vector<TFileFilter>& Filters, const std::string& Name,
                     bool IsOperand);

}  // namespace tamsel::cli
