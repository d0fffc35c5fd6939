/*
 * Runs the built tamsel-grep as a child process, feeding it input from a file or a pipe and
 * capturing its output and errors in files under a temporary folder. CliFolderTest::Run builds on
 * RunTamselGrep: it first changes into the test folder, optionally sets the part size, and passes
 * the thread count as -j. ExpectSameAsOneThread compares a run on several threads with a
 * one-thread run and shows only where their outputs part.
 */
#include "tests/cli/cli_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

// posix_spawn hands the child this process's environment, so variables set by the test reach
// tamsel-grep.
extern char** environ;

namespace tamsel::test {

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CliResult RunTamselGrep(const TempDir& Io, const std::vector<std::string>& Args,
                        const std::string& Input, CliInput How, const CliStreams& Streams) {
#ifdef TAMSEL_GREP_EXE
  const std::string exe = TAMSEL_GREP_EXE;
#else
  const std::string exe;
#endif
  // When the caller names the stdout file, the caller reads it, and r.out stays empty.
  const std::string outPath =
      Streams.stdoutPath.empty() ? (Io.path() / "stdout").string() : Streams.stdoutPath;
  const std::string errPath = (Io.path() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  if (How == CliInput::Pipe) {
    if (::pipe(pipeFds) != 0) {
      ADD_FAILURE() << "cannot make a pipe";
      return {};
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    // The child keeps only descriptor 0; if it kept the write end open, its reads would never see
    // the end of input.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  } else {
    const std::string in = Streams.stdinPath.empty() ? Io.Write("stdin", Input) : Streams.stdinPath;
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> all;
  if (!Streams.shellFirst.empty()) {
    // The shell runs shellFirst, then exec replaces it with "$0" "$@", which are the program and
    // arguments appended below, so the exit status is the program's own.
    all = {"/bin/sh", "-c", Streams.shellFirst + " && exec \"$0\" \"$@\""};
  }
  all.push_back(exe);
  all.insert(all.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  CliResult r;
  // posix_spawn does not search PATH, so the program or /bin/sh must be given as a path.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (How == CliInput::Pipe) {
    ::close(pipeFds[0]);
    // The program reads its input before it writes, and writes to files, so
    // writing it all before waiting cannot block for ever.
    for (size_t done = 0; rc == 0 && done < Input.size();) {
      const ssize_t w = ::write(pipeFds[1], Input.data() + done, Input.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    ::close(pipeFds[1]);
  }
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << exe;
    return r;
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  // A child killed by a signal reports 128 plus its number, as a shell does: SIGKILL (9) gives
  // 137.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  if (Streams.stdoutPath.empty()) r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

void ExpectSameAsOneThread(const CliResult& Many, const CliResult& One, const std::string& Where) {
  if (Many.out != One.out) {
    // The outputs can be large: only the place where they part is shown.
    size_t at = 0;
    while (at < Many.out.size() && at < One.out.size() && Many.out[at] == One.out[at]) ++at;
    // Shows 200 bytes from up to 100 before the first difference: a difference at byte 250 shows
    // bytes 150 to 349.
    const size_t from = at < 100 ? 0 : at - 100;
    ADD_FAILURE() << Where << ": the output differs at byte " << at << " (of " << Many.out.size()
                  << ", one thread " << One.out.size() << ")\n  threads: "
                  << testing::PrintToString(Many.out.substr(from, 200))
                  << "\n  one:     " << testing::PrintToString(One.out.substr(from, 200));
  }
  EXPECT_EQ(Many.err, One.err) << Where;
  EXPECT_EQ(Many.status, One.status) << Where;
}

void CliFolderTest::SetUp() {
#ifndef TAMSEL_GREP_EXE
  GTEST_SKIP() << "tamsel-grep is not built";
#endif
}

CliResult CliFolderTest::Run(std::vector<std::string> Args, const char* Threads,
                             size_t PartBytes) {
  std::string first = "cd '" + dir_.path().string() + "'";
  if (PartBytes > 0) first += " && export TAMSEL_GREP_PART_BYTES=" + std::to_string(PartBytes);
  // The thread count goes before the caller's arguments.
  Args.insert(Args.begin(), {"-j", Threads});
  return RunTamselGrep(io_, Args, "", CliInput::File, {"", "", first});
}

}  // namespace tamsel::test
