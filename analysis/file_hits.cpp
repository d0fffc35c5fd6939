#include "analysis/file_hits.h"

#include "grep/open_file.h"

#include <utility>

namespace tamsel {

namespace {

// The errors that end the text where they are met, after lines that count.
bool StopsTheText(const EInOutError& E) {
  return dynamic_cast<const EInvalidText*>(&E) != nullptr ||
         dynamic_cast<const EFileShrank*>(&E) != nullptr ||
         dynamic_cast<const ELineTooLong*>(&E) != nullptr;
}

}  // namespace

int64_t CountLines(const std::string& FileName, const bool* pCancelRequest,
                   const TTextReadOptions& Options, std::exception_ptr* pStoppedBy) {
  int64_t lines = 0;
  try {
    TTxtFile reader(FileName, pCancelRequest, Options);
    // Each base step onto a line's leading LF begins a line; the line is
    // then skipped whole. The end of the file ends the count.
    for (;;) {
      reader.AdvanceBase();
      lines = reader.GetThisLine().LineNo;
    }
  } catch (const EEndOfFile&) {
  } catch (const EInOutError& e) {
    if (pStoppedBy == nullptr || !StopsTheText(e)) throw;
    *pStoppedBy = std::current_exception();
  }
  return lines;
}

std::vector<int64_t> CollectHitLines(TGrep& Grep, const std::string& FileName, int64_t Lines,
                                     std::exception_ptr* pStoppedBy) {
  // Restores the caller's handler on every way out.
  struct HandlerGuard {
    TGrep& Grep;
    TGrepOnMatch Saved;
    ~HandlerGuard() { Grep.OnMatch = std::move(Saved); }
  } guard{Grep, std::move(Grep.OnMatch)};

  std::vector<int64_t> hits;
  Grep.OnMatch = [&](TGrep&, RE_LineInfo_t& Info) {
    if (Info.LineNo > Lines) {
      throw EInOutError(FileName + ": the file changed while it was read (line " +
                        std::to_string(Info.LineNo) + " of " + std::to_string(Lines) + ")");
    }
    hits.push_back(Info.LineNo);
  };
  try {
    Grep.Grep(FileName);
  } catch (const EInOutError& e) {
    if (pStoppedBy == nullptr || !StopsTheText(e)) throw;
    *pStoppedBy = std::current_exception();
  }
  return hits;
}

}  // namespace tamsel
