// Running a child program, or a forked copy of this process, on POSIX systems. The child leads a
// process group of its own, so that it and whatever it starts are killed together; the deadline
// is this process's: the child's output is polled until it ends, and a child still running then
// is killed with a signal it cannot catch. What Linux alone gives a child (a parent-death signal,
// namespaces of its own) is in SubprocessLinux.cpp.
#include "platform/SubprocessPosix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

extern char** environ;

namespace host {

using child_process::closePipe;
using child_process::dieWithParent;
using child_process::exitDescriptor;
using child_process::prepareStreams;
using child_process::readNamespaceEnd;
using child_process::StartedChild;
using child_process::startInOwnNamespaces;

namespace {

using Clock = std::chrono::steady_clock;

// How often the waiting thread looks at the interrupt flag while the child runs.
constexpr int kSliceMilliseconds = 50;
// How long the output of a child that has ended may take to drain once its group is killed.
constexpr auto kDrainTime = std::chrono::seconds(2);

int millisecondsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, kSliceMilliseconds));
}

// One captured stream of the child: the read end of its pipe and what came through it.
struct Capture {
  int fd = -1;
  std::string* text = nullptr;
  std::size_t* cut = nullptr;
  std::size_t limit = 0;

  // Reads what is there; closes the pipe at its end.
  void readSome() {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      const std::size_t kept = std::min(static_cast<std::size_t>(got), limit - text->size());
      text->append(buffer, kept);
      *cut += static_cast<std::size_t>(got) - kept;
    } else if (got == 0 || errno != EINTR) {
      close(fd);
      fd = -1;
    }
  }
};

// Polls the open captures for up to timeout milliseconds and reads what came.
void pollCaptures(Capture* captures, int count, int timeout) {
  pollfd ready[2];
  Capture* polled[2];
  int open = 0;
  for (int i = 0; i < count; ++i) {
    if (captures[i].fd >= 0) {
      ready[open] = {captures[i].fd, POLLIN, 0};
      polled[open++] = &captures[i];
    }
  }
  if (poll(ready, static_cast<nfds_t>(open), timeout) <= 0) {
    return;  // nothing yet, or a signal: the caller looks again
  }
  for (int i = 0; i < open; ++i) {
    if ((ready[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      polled[i]->readSome();
    }
  }
}

bool anyOpen(const Capture* captures, int count) {
  return std::any_of(captures, captures + count, [](const Capture& c) { return c.fd >= 0; });
}

// Whether the child has ended; it stays unreaped, so that its process group cannot vanish
// and its id cannot be reused before the group is killed.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Points fd at the file opened with flags, in the child; ends the child when it cannot.
void redirect(int fd, const std::filesystem::path& path, int flags) {
  if (path.empty()) {
    return;
  }
  const int opened = open(path.c_str(), flags, 0644);
  if (opened < 0) {
    _exit(126);
  }
  dup2(opened, fd);
  close(opened);
}

// This process's environment with the options' variables set over it, as NAME=VALUE entries.
std::vector<std::string> environmentFor(const SubprocessOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool overridden =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [name](const auto& variable) { return variable.first == name; });
    if (!overridden) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : options.environment) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

// Pointers into texts, ending with a null, as exec takes them.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

namespace child_process {

// In the child, before it becomes what it runs: its standard streams.
void prepareStreams(int outputFd, int errorsFd, const SubprocessOptions& options) {
  dup2(outputFd, STDOUT_FILENO);
  close(outputFd);
  if (errorsFd >= 0) {
    dup2(errorsFd, STDERR_FILENO);
    close(errorsFd);
  } else {
    redirect(STDERR_FILENO, options.errorsPath, O_WRONLY | O_CREAT | O_TRUNC);
  }
  redirect(STDIN_FILENO, options.inputPath, O_RDONLY);
}

void closePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) {
      close(fds[i]);
    }
  }
}

}  // namespace child_process

namespace {

// In the child, before it becomes what it runs: a process group of its own, which dies with the
// parent (Linux), and its standard streams.
void prepareChild(pid_t parent, int outputFd, int errorsFd, const SubprocessOptions& options) {
  setpgid(0, 0);
  dieWithParent(parent);
  prepareStreams(outputFd, errorsFd, options);
}

void describeEnd(int status, SubprocessResult& result) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    result.crashed = true;
    result.crash = std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else {
    result.exitCode = WEXITSTATUS(status);
  }
}

// Starts the child in namespaces of its own where they are asked for and the system gives them,
// else as a forked child; in that case result says why.
StartedChild startChild(const std::function<void()>& become, const SubprocessOptions& options,
                        int output[2], int errors[2], SubprocessResult& result) {
  StartedChild started;
  const pid_t parent = getpid();
  if (options.ownNamespaces &&
      startInOwnNamespaces(become, options, output, errors, result, started)) {
    return started;
  }
  started.pid = fork();
  if (started.pid == 0) {
    prepareChild(parent, output[1], errors[1], options);
    become();
    _exit(127);
  }
  if (started.pid < 0) {
    result.notStarted = std::string("fork: ") + std::strerror(errno);
  }
  return started;
}

// The pipes of the child's standard output, and of its error when that is captured; false,
// with why in result, when one cannot be made.
bool openStreams(int output[2], int errors[2], bool captureErrors, SubprocessResult& result) {
  if (pipe2(output, O_CLOEXEC) == 0 && (!captureErrors || pipe2(errors, O_CLOEXEC) == 0)) {
    return true;
  }
  result.notStarted = std::string("pipe: ") + std::strerror(errno);
  closePipe(output);
  closePipe(errors);
  return false;
}

// Captures the child's streams until it has ended, its deadline has passed (timedOut) or the
// interrupt has come (interrupted).
void waitForEnd(pid_t pid, Capture* captures, int count, const SubprocessOptions& options,
                SubprocessResult& result) {
  // Readable once the child has ended: its streams may close before it does (its first process
  // ends just after the child), and the deadline's slices are long.
  const int exitFd = exitDescriptor(pid);
  const auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  for (;;) {
    if (options.interrupt != nullptr && options.interrupt->load()) {
      result.interrupted = true;
      break;
    }
    const int slice = millisecondsUntil(deadline);
    if (slice == 0) {
      result.timedOut = true;
      break;
    }
    if (anyOpen(captures, count)) {
      pollCaptures(captures, count, slice);
    } else {
      pollfd exit{exitFd, POLLIN, 0};  // ignored when -1: a plain sleep
      poll(&exit, 1, slice);
    }
    if (hasEnded(pid)) {
      break;
    }
  }
  if (exitFd >= 0) {
    close(exitFd);
  }
}

// Kills the child's group, takes what is left in its streams for a moment, and closes them.
void endGroup(pid_t pid, Capture* captures, int count) {
  // What the child ignores or blocks, it cannot stop this; and what it started goes with it (in
  // a PID namespace, with its first process).
  kill(-pid, SIGKILL);
  const auto drainUntil = Clock::now() + kDrainTime;
  while (anyOpen(captures, count) && Clock::now() < drainUntil) {
    pollCaptures(captures, count, kSliceMilliseconds);
  }
  for (int i = 0; i < count; ++i) {
    if (captures[i].fd >= 0) {
      close(captures[i].fd);
    }
  }
}

// Waits for the child and tells how it ended: in namespaces of its own, as its first process
// told it.
void reap(const StartedChild& started, const SubprocessOptions& options, SubprocessResult& result) {
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (started.status >= 0) {
    readNamespaceEnd(started, options, result, status);
  }
  if (!result.timedOut && !result.interrupted) {
    describeEnd(status, result);
  }
}

// Forks a child that prepares its end and then runs become, which does not return; waits for it
// under the options' deadline and interrupt, capturing its streams, and kills its group.
SubprocessResult superviseChild(const std::function<void()>& become,
                                const SubprocessOptions& options) {
  SubprocessResult result;
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (!openStreams(output, errors, options.captureErrors, result)) {
    return result;
  }
  const StartedChild started = startChild(become, options, output, errors, result);
  if (started.pid < 0) {
    closePipe(output);
    closePipe(errors);
    return result;
  }
  close(output[1]);
  if (errors[1] >= 0) {
    close(errors[1]);
  }
  Capture captures[2] = {{output[0], &result.output, &result.outputCut, options.captureLimit},
                         {errors[0], &result.errors, &result.errorsCut, options.captureLimit}};
  const int count = options.captureErrors ? 2 : 1;
  setpgid(started.pid, started.pid);  // as the child does: whichever runs first, the group exists
  result.started = true;
  waitForEnd(started.pid, captures, count, options, result);
  endGroup(started.pid, captures, count);
  reap(started, options, result);
  return result;
}

}  // namespace

SubprocessResult runSubprocess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const SubprocessOptions& options) {
  std::vector<std::string> argumentTexts{program.string()};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts = environmentFor(options);
  // Everything exec needs is made before the fork: the child allocates nothing.
  const std::vector<char*> argv = pointersTo(argumentTexts);
  const std::vector<char*> envp = pointersTo(environmentTexts);
  return superviseChild([&argv, &envp] { execve(argv[0], argv.data(), envp.data()); }, options);
}

SubprocessResult runForked(const std::function<int()>& body, const SubprocessOptions& given) {
  // A body allocates, which only a child made by fork itself may: no namespaces.
  SubprocessOptions options = given;
  options.ownNamespaces = false;
  std::vector<std::string> environmentTexts = environmentFor(options);
  std::vector<char*> envp = pointersTo(environmentTexts);
  return superviseChild(
      [&body, &envp] {
        environ = envp.data();
        try {
          _exit(body());
        } catch (...) {
          // Unwinding further would run the caller's frames, and their destructors, in the copy.
          std::abort();
        }
      },
      options);
}

}  // namespace host
