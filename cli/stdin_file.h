// Standard input (or another pipe) as a file that can be read more than
// once: /dev/stdin when it is a regular file (opening it again starts at its
// beginning), otherwise a copy in $TMPDIR (else /tmp), removed with this
// object. For searches that read their file twice (statistics, context
// lines), since a pipe delivers its bytes only once.
#pragma once

#include <string>

namespace tamsel::cli {

// Called first in main: a standard input that is closed is held open on
// /dev/null, so that no file the program opens later takes its descriptor
// (and is then read as "-"); StandardInputClosed says it was closed.
void GuardStandardInput();
bool StandardInputClosed();

class TStdinFile {
 public:
  TStdinFile() = default;
  TStdinFile(const TStdinFile&) = delete;
  TStdinFile& operator=(const TStdinFile&) = delete;
  ~TStdinFile();

  // The path to read; EInOutError when standard input cannot be copied.
  const std::string& Path() {
    if (FPath.empty()) FPath = Make(0 /* standard input */, "(standard input)");
    return FPath;
  }
  // The path of a copy of what is left to read from Fd, a pipe shown as
  // Shown in messages.
  const std::string& CopyOf(int Fd, const std::string& Shown) {
    if (FPath.empty()) FPath = Make(Fd, Shown);
    return FPath;
  }

 private:
  std::string Make(int Fd, const std::string& Shown);

  std::string FPath;
  std::string FCopy;  // the temporary copy, if one was made
};

}  // namespace tamsel::cli
