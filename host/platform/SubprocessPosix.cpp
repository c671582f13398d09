// Running a child program, or a forked copy of this process, on POSIX systems. The child leads a
// process group of its own, so that it and whatever it starts are killed together; the deadline
// is this process's: the child's output is polled until it ends, and a child still running then
// is killed with a signal it cannot catch. On Linux a child may get namespaces of its own: the
// first process of its PID namespace is a copy of this one that starts the child, tells its end
// and ends, taking every process left in the namespace with it.
#include "platform/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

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

void closePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) {
      close(fds[i]);
    }
  }
}

#if defined(__linux__)

// What the first process of a child's namespaces tells the parent, through a pipe.
struct InitRecord {
  int kind = 0;
  int index = 0;  // the step of the set-up, or the bind
  int value = 0;  // an errno, or the child's wait status
};
enum InitKind : int {
  kSetUpFailed = 1,
  kBindFailed,
  kChildEnded,
  kChildNotStarted,
  kProcessesLeft
};

// The files a user namespace's first process writes to map the user to itself, in order.
constexpr const char* kMapFiles[] = {"/proc/self/setgroups", "/proc/self/uid_map",
                                     "/proc/self/gid_map"};
// How long processes still in the namespace when the child has ended may take to go by
// themselves (ending already, say), before they count as left running: 20 slices of 10 ms.
constexpr int kLeftGraceSlices = 20;
constexpr int kLeftGraceSliceMilliseconds = 10;

// Everything the first process needs, made before the clone: the copy allocates nothing, since
// another thread of this process may have held the heap's lock at that moment.
struct NamespacePlan {
  int flags = 0;
  std::string maps[3];  // what goes into kMapFiles, with a user namespace
  std::vector<std::string> sources;
  std::vector<std::string> targets;
};

NamespacePlan planFor(int flags, const std::vector<FolderBind>& binds) {
  NamespacePlan plan;
  plan.flags = flags;
  plan.maps[0] = "deny";
  plan.maps[1] = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n";
  plan.maps[2] = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1\n";
  for (const auto& bind : binds) {
    plan.sources.push_back(bind.source.string());
    plan.targets.push_back(bind.target.string());
  }
  return plan;
}

// A copy of this process as fork makes it, in new namespaces (flags), but without the handlers
// fork runs: the copy makes system calls only, then ends or execs.
pid_t cloneProcess(int flags) {
  return static_cast<pid_t>(syscall(SYS_clone, static_cast<unsigned long>(flags) | SIGCHLD, nullptr,
                                    nullptr, nullptr, nullptr));
}

void tell(int fd, int kind, int index, int value) {
  const InitRecord record{kind, index, value};
  const ssize_t written = write(fd, &record, sizeof record);
  (void)written;  // a parent that is gone reads nothing anyway
}

// 0, or the errno of the failure.
int writeWhole(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  const int failure =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : errno;
  close(fd);
  return failure;
}

// In the first process: the user and group mapped to themselves (in a user namespace) and every
// mount private to the namespace, so that nothing made here reaches the system's. False, told,
// when a step fails.
[[nodiscard]] bool setUpNamespaces(const NamespacePlan& plan, int statusFd) {
  if ((plan.flags & CLONE_NEWUSER) != 0) {
    for (int step = 0; step < 3; ++step) {
      if (const int failure = writeWhole(kMapFiles[step], plan.maps[step]); failure != 0) {
        tell(statusFd, kSetUpFailed, step, failure);
        return false;
      }
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    tell(statusFd, kSetUpFailed, 3, errno);
    return false;
  }
  return true;
}

// Makes the binds in order; the first that fails is told and ends it, so that no later bind
// hides a folder an earlier one was to keep reachable.
void bindFolders(const NamespacePlan& plan, int statusFd) {
  for (std::size_t i = 0; i < plan.sources.size(); ++i) {
    if (mount(plan.sources[i].c_str(), plan.targets[i].c_str(), nullptr, MS_BIND | MS_REC,
              nullptr) != 0) {
      tell(statusFd, kBindFailed, static_cast<int>(i), errno);
      return;
    }
  }
}

// Closes every descriptor above the standard streams but those kept (ascending, -1 for none):
// the first process holds a copy of all of this process's, a lock among them.
void closeAllBut(const int (&kept)[3]) {
  unsigned from = 3;
  for (const int fd : kept) {
    if (fd >= static_cast<int>(from)) {
      if (static_cast<unsigned>(fd) > from) {
        close_range(from, static_cast<unsigned>(fd) - 1, 0);
      }
      from = static_cast<unsigned>(fd) + 1;
    }
  }
  close_range(from, ~0U, 0);
}

// Whether a process besides this one is still in the namespace, once those already ending have
// had a moment to go; reaps what ends meanwhile.
bool othersRemain() {
  for (int slice = 0; slice < kLeftGraceSlices; ++slice) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (kill(-1, 0) != 0) {  // every process of the namespace but this one: none
      return false;
    }
    poll(nullptr, 0, kLeftGraceSliceMilliseconds);
  }
  return true;
}

// The descriptors the first process works with: the child's streams, the pipe that tells the
// parent, and the read end of one whose write end only the parent holds.
struct InitEnds {
  int output = -1;
  int errors = -1;
  int status = -1;
  int life = -1;
};

// The first process of the namespaces: sets them up, starts the child, reaps whatever comes to
// it, and once the child has ended tells how, and whether others were left, and ends.
[[noreturn]] void runInit(const NamespacePlan& plan, const InitEnds& ends,
                          const std::function<void()>& become, const SubprocessOptions& options) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd life{ends.life, POLLIN, 0};
  if (poll(&life, 1, 0) != 0) {  // the parent's end is closed: it died before the signal was armed
    _exit(125);
  }
  if (!setUpNamespaces(plan, ends.status)) {
    _exit(125);
  }
  bindFolders(plan, ends.status);
  int kept[3] = {ends.output, ends.errors, ends.status};
  std::sort(std::begin(kept), std::end(kept));
  closeAllBut(kept);
  const pid_t child = cloneProcess(0);
  if (child == 0) {
    close(ends.status);
    prepareStreams(ends.output, ends.errors, options);
    become();
    _exit(127);
  }
  if (child < 0) {
    tell(ends.status, kChildNotStarted, 0, errno);
    _exit(125);
  }
  close(ends.output);
  if (ends.errors >= 0) {
    close(ends.errors);
  }
  int status = 0;
  for (;;) {
    int ended = 0;
    const pid_t reaped = waitpid(-1, &ended, 0);
    if (reaped == child) {
      status = ended;
      break;
    }
    if (reaped < 0 && errno != EINTR) {
      _exit(125);
    }
  }
  tell(ends.status, kChildEnded, 0, status);
  if (othersRemain()) {
    tell(ends.status, kProcessesLeft, 0, 0);
  }
  _exit(0);
}

std::string describeSetUpFailure(const InitRecord& record) {
  const char* step = record.index < 3 ? kMapFiles[record.index] : "making the mounts private";
  return std::string(step) + ": " + std::strerror(record.value);
}

// The namespaces this system gives a child, found once by a trial copy that sets them up and
// ends: a PID and a mount namespace, in a user namespace where they need one. 0, with why, where
// it gives neither.
std::pair<int, std::string> probeNamespaces() {
  std::string why;
  for (const int flags : {CLONE_NEWPID | CLONE_NEWNS, CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS}) {
    const NamespacePlan plan = planFor(flags, {});
    const std::string kind = (flags & CLONE_NEWUSER) != 0 ? "in a user namespace" : "alone";
    int status[2] = {-1, -1};
    if (pipe2(status, O_CLOEXEC) != 0) {
      return {0, std::string("no pipe: ") + std::strerror(errno)};
    }
    const pid_t pid = cloneProcess(flags);
    if (pid == 0) {
      _exit(setUpNamespaces(plan, status[1]) ? 0 : 1);
    }
    const int cloneError = errno;
    close(status[1]);
    if (pid < 0) {
      why = std::string(kind) + ": " + std::strerror(cloneError);
      close(status[0]);
      continue;
    }
    int ended = 0;
    while (waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
    }
    InitRecord record;
    const bool told = read(status[0], &record, sizeof record) == sizeof record;
    close(status[0]);
    if (WIFEXITED(ended) && WEXITSTATUS(ended) == 0) {
      return {flags, ""};
    }
    why = std::string(kind) + ": " +
          (told ? describeSetUpFailure(record) : "the trial process did not set them up");
  }
  return {0, "the system gives this user no PID and mount namespace (" + why + ")"};
}

int namespaceFlags(std::string& why) {
  static const std::pair<int, std::string> found = probeNamespaces();
  why = found.second;
  return found.first;
}

// What the first process told, read once it has ended: into result, and the child's wait
// status into status; false when it told no end of the child.
bool readInitRecords(int fd, const NamespacePlan& plan, SubprocessResult& result, int& status) {
  bool ended = false;
  InitRecord record;
  while (read(fd, &record, sizeof record) == sizeof record) {
    switch (record.kind) {
      case kSetUpFailed:
        result.unconfined = describeSetUpFailure(record);
        break;
      case kBindFailed:
        result.unconfined = plan.sources[static_cast<std::size_t>(record.index)] + " at " +
                            plan.targets[static_cast<std::size_t>(record.index)] + ": " +
                            std::strerror(record.value);
        break;
      case kChildNotStarted:
        result.unconfined =
            std::string("the child could not be started: ") + std::strerror(record.value);
        break;
      case kChildEnded:
        status = record.value;
        ended = true;
        break;
      case kProcessesLeft:
        result.processesLeft = true;
        break;
      default:
        break;
    }
  }
  return ended;
}

#endif

// A descriptor that polls readable when the process has ended (Linux: a pidfd); -1 where there
// is none.
int exitDescriptor(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The child as it was started: its id (its process group's, and on Linux perhaps the first
// process of its namespaces), and what its first process tells.
struct StartedChild {
  pid_t pid = -1;
#if defined(__linux__)
  NamespacePlan plan;
  int status = -1;  // the read end of the first process's pipe; -1 without namespaces
  int life = -1;    // the write end that tells the first process this one lives
#endif
};

// Starts the child in namespaces of its own where they are asked for and the system gives them,
// else as a forked child; in that case result says why.
StartedChild startChild(const std::function<void()>& become, const SubprocessOptions& options,
                        int output[2], int errors[2], SubprocessResult& result) {
  StartedChild started;
  const pid_t parent = getpid();
#if defined(__linux__)
  if (options.ownNamespaces) {
    const int flags = namespaceFlags(result.unconfined);
    int status[2] = {-1, -1};
    int life[2] = {-1, -1};
    if (flags != 0 && pipe2(status, O_CLOEXEC) == 0 && pipe2(life, O_CLOEXEC) == 0) {
      started.plan = planFor(flags, options.binds);
      started.pid = cloneProcess(flags);
      if (started.pid == 0) {
        close(life[1]);  // else its own copy would keep the parent's end open
        runInit(started.plan, {output[1], errors[1], status[1], life[0]}, become, options);
      }
      const int cloneError = errno;
      close(status[1]);
      close(life[0]);
      if (started.pid > 0) {
        started.status = status[0];
        started.life = life[1];
        return started;
      }
      close(status[0]);
      close(life[1]);
      result.unconfined = std::string("no namespaces for this child: ") + std::strerror(cloneError);
    } else if (flags != 0) {
      result.unconfined = std::string("no pipe for the namespaces: ") + std::strerror(errno);
      closePipe(status);
      closePipe(life);
    }
  }
#endif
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
void reap(const StartedChild& started, SubprocessResult& result) {
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
#if defined(__linux__)
  if (started.status >= 0) {
    // The first process has ended, and the kernel has ended the rest: the pipe is complete.
    int childStatus = 0;
    if (readInitRecords(started.status, started.plan, result, childStatus)) {
      status = childStatus;
    }
    close(started.status);
    close(started.life);
  }
#endif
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
  reap(started, result);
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
