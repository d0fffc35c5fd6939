// Runs the built tamsel-grep binary for the command-line tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace tamsel::test {

struct CliResult {
  int status = -1;  // the exit status, 128 + the signal when killed
  std::string out;
  std::string err;
};

// How the input reaches the program's standard input.
enum class CliInput { File, Pipe };

// Where the standard streams come from and go instead, and a shell command
// that runs before tamsel-grep replaces the shell ("ulimit -v ...").
struct CliStreams {
  std::string stdinPath;   // empty: Input, written to a file or a pipe
  std::string stdoutPath;  // empty: a file read back into CliResult::out
  std::string shellFirst;
};

// Runs tamsel-grep with the arguments and Input on its standard input; the
// standard streams pass through files in Io.
CliResult RunTamselGrep(const TempDir& Io, const std::vector<std::string>& Args,
                        const std::string& Input = "", CliInput How = CliInput::File,
                        const CliStreams& Streams = {});

// Expects a run on several threads to have written the same bytes and
// messages and ended with the same status as the run on one; Where names
// the run in the failures, which show where the outputs part.
void ExpectSameAsOneThread(const CliResult& Many, const CliResult& One, const std::string& Where);

// A folder of files for tamsel-grep to run in (names in its output are
// then relative to it); skipped where tamsel-grep is not built.
class CliFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // tamsel-grep -j Threads Args... in the folder, with parts of PartBytes
  // (0: as the program cuts them).
  CliResult Run(std::vector<std::string> Args, const char* Threads = "1", size_t PartBytes = 0);

  TempDir io_;
  TempDir dir_;
};

}  // namespace tamsel::test
