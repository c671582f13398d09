// Running a child program, or a forked copy of this process, on POSIX systems. The child leads a
// process group of its own, so that it and whatever it starts are killed together; the deadline
// is this process's: the child's output is polled until it ends, and a child still running then
// is killed with a signal it cannot catch.
#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

extern char** environ;

namespace host {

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

// In the child, before it becomes what it runs: a process group of its own, which dies with the
// parent (Linux), and its standard streams.
void prepareChild(pid_t parent, int outputFd, int errorsFd, const SubprocessOptions& options) {
  setpgid(0, 0);
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {  // the parent died before the signal was armed
    _exit(125);
  }
#else
  (void)parent;
#endif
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

void describeEnd(int status, SubprocessResult& result) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    result.crashed = true;
    result.crash = std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else {
    result.exitCode = WEXITSTATUS(status);
  }
}

void closePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) {
      close(fds[i]);
    }
  }
}

// Forks a child that prepares its end and then runs become, which does not return; waits for it
// under the options' deadline and interrupt, capturing its streams, and kills its group.
SubprocessResult superviseChild(const std::function<void()>& become,
                                const SubprocessOptions& options) {
  SubprocessResult result;
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (pipe2(output, O_CLOEXEC) != 0 || (options.captureErrors && pipe2(errors, O_CLOEXEC) != 0)) {
    closePipe(output);
    closePipe(errors);
    return result;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prepareChild(parent, output[1], errors[1], options);
    become();
    _exit(127);
  }
  if (pid < 0) {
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
  setpgid(pid, pid);  // as the child does: whichever runs first, the group exists
  result.started = true;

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
      poll(nullptr, 0, slice);
    }
    if (hasEnded(pid)) {
      break;
    }
  }
  // What the child ignores or blocks, it cannot stop this; and what it started goes with it.
  kill(-pid, SIGKILL);
  const auto drainUntil = Clock::now() + kDrainTime;
  while (anyOpen(captures, count) && Clock::now() < drainUntil) {
    pollCaptures(captures, count, kSliceMilliseconds);
  }
  for (auto& capture : captures) {
    if (capture.fd >= 0) {
      close(capture.fd);
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.timedOut && !result.interrupted) {
    describeEnd(status, result);
  }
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

SubprocessResult runForked(const std::function<int()>& body, const SubprocessOptions& options) {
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
