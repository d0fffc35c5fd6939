// Runs the built tamsel-grep binary for the command-line tests.
#pragma once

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

// Runs tamsel-grep with the arguments and Input on its standard input; the
// standard streams pass through files in Io.
CliResult RunTamselGrep(const TempDir& Io, const std::vector<std::string>& Args,
                        const std::string& Input = "", CliInput How = CliInput::File);

}  // namespace tamsel::test
