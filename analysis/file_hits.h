// One pattern over one file, as the dispersion measures take it: the file's
// number of lines and the numbers of the lines the grep reports. Both come
// from the grep's own reader, so every hit lies within the lines counted:
// lines end at CR LF, LF or a lone CR, a last line without a line end counts,
// and a NUL byte is a space, not an end of the text.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "grep/grep.h"

namespace tamsel {

// The number of lines of the file as TTxtFile reads it, in the encoding
// Options give (pass the grep's ReadOptions); 0 for an empty file.
// Open and read errors reach the caller as the reader raises them;
// pCancelRequest is tested at every fill and line (null: never cancelled).
// With pStoppedBy, text that is not valid in its encoding, a file cut short
// under the read and a line too long to hold (EInvalidText, EFileShrank,
// ELineTooLong) end the count where they are met: the lines before are counted and the error is stored there.
int64_t CountLines(const std::string& FileName, const bool* pCancelRequest = nullptr,
                   const TTextReadOptions& Options = {}, std::exception_ptr* pStoppedBy = nullptr);

// The numbers of the lines Grep reports in the file for its current pattern,
// ascending. Lines is the file's count from CountLines: a hit beyond it means
// the file changed between the two reads, which raises EInOutError. Grep's
// OnMatch is used during the search and restored afterwards; the search's
// errors reach the caller, but for those pStoppedBy takes (see CountLines).
std::vector<int64_t> CollectHitLines(TGrep& Grep, const std::string& FileName, int64_t Lines,
                                     std::exception_ptr* pStoppedBy = nullptr);

}  // namespace tamsel
