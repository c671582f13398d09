#pragma once

// What the POSIX and the Linux halves of running a child share (SubprocessPosix.cpp,
// SubprocessLinux.cpp): for those two files alone.
#include <sys/types.h>

#include <functional>

#include "platform/Subprocess.h"

namespace host::child_process {

// The child as it was started: its id (its process group's, and with namespaces that of their
// first process), and with namespaces the ends of the first process's pipes.
struct StartedChild {
  pid_t pid = -1;
  int status = -1;  // the read end of the first process's pipe; -1 without namespaces
  int life = -1;    // the write end that tells the first process this one lives
};

// POSIX (SubprocessPosix.cpp).

// In the child, before it becomes what it runs: its standard streams.
void prepareStreams(int outputFd, int errorsFd, const SubprocessOptions& options);
// Closes both ends of a pipe that are open.
void closePipe(int fds[2]);

// Linux (SubprocessLinux.cpp).

// In a child made by fork, first: it is killed when parent ends, and ends at once when parent
// has ended already.
void dieWithParent(pid_t parent);
// A descriptor that polls readable when the process has ended (a pidfd); -1 where there is none.
[[nodiscard]] int exitDescriptor(pid_t pid);
// Starts the child in namespaces of its own, where the system gives them: true, with started
// set. False, with why in result.unconfined, when it could not: the caller starts it by fork.
[[nodiscard]] bool startInOwnNamespaces(const std::function<void()>& become,
                                        const SubprocessOptions& options, int output[2],
                                        int errors[2], SubprocessResult& result,
                                        StartedChild& started);
// Once the first process of the child's namespaces has ended: what it told into result, the
// child's wait status into status when it told one; closes the first process's pipes.
void readNamespaceEnd(const StartedChild& started, const SubprocessOptions& options,
                      SubprocessResult& result, int& status);

}  // namespace host::child_process
