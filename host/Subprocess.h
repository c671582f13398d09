#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// The outcome of running a program to its end.
struct [[nodiscard]] SubprocessResult {
  bool started = false;
  bool crashed = false;  // killed by a signal, or ended by an unhandled exception (Windows)
  bool timedOut = false;
  int exitCode = 0;    // when it ended normally
  std::string crash;   // what ended it, when it crashed
  std::string output;  // its standard output
};

// Runs program with the arguments (no shell: each argument reaches it as it is), capturing its
// standard output. The deadline is this process's: when timeoutSeconds have passed, the child
// is killed (SIGKILL; on Windows its job is terminated, with whatever it started), however it
// handles signals, and timedOut is set. Its standard error goes to errorsPath when one is
// given, else to ours; its standard input is ours, or inputPath when given. Blocks the calling
// thread until the child has ended or been killed.
SubprocessResult runSubprocess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments, int timeoutSeconds,
                               const std::filesystem::path& errorsPath = {},
                               const std::filesystem::path& inputPath = {});

}  // namespace host
