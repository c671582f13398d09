#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace host {

// A folder that a child sees at another path: source mounted at target (Linux).
struct FolderBind {
  std::filesystem::path source;
  std::filesystem::path target;
};

// How a child program is run.
struct SubprocessOptions {
  int timeoutSeconds = 60;
  std::filesystem::path errorsPath;  // standard error to this file; empty: ours
  std::filesystem::path inputPath;   // standard input from this file; empty: ours
  bool captureErrors = false;        // standard error into SubprocessResult::errors instead
  // Bytes kept of each captured stream; what comes after is counted, not kept.
  std::size_t captureLimit = std::numeric_limits<std::size_t>::max();
  // Read by the waiting thread; when it turns true (a signal handler sets it, say), the child
  // is killed at once and interrupted is set.
  const std::atomic<bool>* interrupt = nullptr;
  // Variables set for the child over this process's environment: name and value, UTF-8 (on
  // Windows they reach the child as its wide environment). The rest is inherited.
  std::vector<std::pair<std::string, std::string>> environment;
  // Linux: the child runs in namespaces of its own where the system gives them. A PID namespace
  // whose first process is a small one of this program's, which starts the child, tells its end
  // and then ends, so that the kernel ends every process left in it, however it hid (a session of
  // its own, a double fork); it dies with this process (a parent-death signal). A mount
  // namespace, in which binds are made in their order, each source folder then seen at its
  // target; the first that fails ends the binding. As an unprivileged user these sit in a user
  // namespace that maps the user and the group to themselves, so that files keep their owners and
  // permissions bind as they do outside. Where the system gives none of it, the child runs as
  // without, and SubprocessResult::unconfined says why. Elsewhere ignored.
  bool ownNamespaces = false;
  std::vector<FolderBind> binds;
};

// The outcome of running a program to its end.
struct [[nodiscard]] SubprocessResult {
  bool started = false;
  // When it was not started: the call that failed and the system's reason ("pipe: Too many open
  // files"; on Windows "CreatePipe: ...", "CreateProcess: ...").
  std::string notStarted;
  bool crashed = false;  // killed by a signal, or ended by an unhandled exception (Windows)
  bool timedOut = false;
  bool interrupted = false;   // options.interrupt turned true before it ended
  int exitCode = 0;           // when it ended normally
  std::string crash;          // what ended it, when it crashed
  std::string output;         // its standard output, up to captureLimit bytes
  std::string errors;         // its standard error, when captured
  std::size_t outputCut = 0;  // bytes of standard output beyond captureLimit
  std::size_t errorsCut = 0;
  // With ownNamespaces: why the child ran without namespaces of its own, or without some of its
  // binds; empty when it had them all (and on systems without them, where it is never asked).
  std::string unconfined;
  // With ownNamespaces, in a PID namespace: processes it started were still running when the child
  // ended (they were ended with the namespace).
  bool processesLeft = false;
};

// Runs program with the arguments (no shell: each argument reaches it as it is, UTF-8 on
// Windows too), capturing its standard output. The child and whatever it starts are one unit:
// on POSIX a process group of their own, which dies with this process (Linux: a parent-death
// signal) and is killed as a group when the child ends (on Linux with ownNamespaces a PID
// namespace too, which nothing leaves), so nothing it started outlives it; on Windows a job
// object, killed on close. The deadline is this process's: when timeoutSeconds
// have passed, the child is killed (SIGKILL; on Windows its job is terminated), however it
// handles signals, and timedOut is set. Blocks the calling thread until the child has ended or
// been killed.
SubprocessResult runSubprocess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const SubprocessOptions& options);

#if !defined(_WIN32)
// Runs body in a forked copy of this process, as runSubprocess runs a program (its own process
// group, the deadline, the interrupt, the captured streams, environment overrides); what body
// returns is the copy's exit status, and an exception that escapes it aborts the copy. The copy
// holds only the calling thread, so body must not wait for what another thread held at the
// fork; it ends with _exit: no destructor or exit-time function of this process runs in it. For
// tests that change what a whole process may do (a file-size limit, a user). ownNamespaces is
// ignored: the copy is made by fork.
SubprocessResult runForked(const std::function<int()>& body, const SubprocessOptions& options);
#endif

inline SubprocessResult runSubprocess(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments, int timeoutSeconds,
                                      const std::filesystem::path& errorsPath = {},
                                      const std::filesystem::path& inputPath = {}) {
  SubprocessOptions options;
  options.timeoutSeconds = timeoutSeconds;
  options.errorsPath = errorsPath;
  options.inputPath = inputPath;
  return runSubprocess(program, arguments, options);
}

}  // namespace host
