// What Linux alone gives a child: a parent-death signal, an end told by a pidfd, and namespaces
// of its own. The first process of its PID namespace is a copy of this one that starts the
// child, tells its end and ends, taking every process left in the namespace with it.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/SubprocessPosix.h"

namespace host::child_process {

namespace {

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
bool readInitRecords(int fd, const std::vector<FolderBind>& binds, SubprocessResult& result,
                     int& status) {
  bool ended = false;
  InitRecord record;
  while (read(fd, &record, sizeof record) == sizeof record) {
    switch (record.kind) {
      case kSetUpFailed:
        result.unconfined = describeSetUpFailure(record);
        break;
      case kBindFailed:
        result.unconfined = binds[static_cast<std::size_t>(record.index)].source.string() + " at " +
                            binds[static_cast<std::size_t>(record.index)].target.string() + ": " +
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

}  // namespace

// In the child made by fork: the parent-death signal, and its end when the parent died before
// the signal was armed.
void dieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {
    _exit(125);
  }
}

int exitDescriptor(pid_t pid) {
#if defined(SYS_pidfd_open)
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool startInOwnNamespaces(const std::function<void()>& become, const SubprocessOptions& options,
                          int output[2], int errors[2], SubprocessResult& result,
                          StartedChild& started) {
  const int flags = namespaceFlags(result.unconfined);
  int status[2] = {-1, -1};
  int life[2] = {-1, -1};
  if (flags != 0 && pipe2(status, O_CLOEXEC) == 0 && pipe2(life, O_CLOEXEC) == 0) {
    const NamespacePlan plan = planFor(flags, options.binds);
    started.pid = cloneProcess(flags);
    if (started.pid == 0) {
      close(life[1]);  // else its own copy would keep the parent's end open
      runInit(plan, {output[1], errors[1], status[1], life[0]}, become, options);
    }
    const int cloneError = errno;
    close(status[1]);
    close(life[0]);
    if (started.pid > 0) {
      started.status = status[0];
      started.life = life[1];
      return true;
    }
    close(status[0]);
    close(life[1]);
    result.unconfined = std::string("no namespaces for this child: ") + std::strerror(cloneError);
  } else if (flags != 0) {
    result.unconfined = std::string("no pipe for the namespaces: ") + std::strerror(errno);
    closePipe(status);
    closePipe(life);
  }
  return false;
}

void readNamespaceEnd(const StartedChild& started, const SubprocessOptions& options,
                      SubprocessResult& result, int& status) {
  // The first process has ended, and the kernel has ended the rest: the pipe is complete.
  int childStatus = 0;
  if (readInitRecords(started.status, options.binds, result, childStatus)) {
    status = childStatus;
  }
  close(started.status);
  close(started.life);
}

}  // namespace host::child_process
