// Running a child program on POSIX systems. The deadline is this process's: the child's output
// is polled until then, and a child still running is killed with a signal it cannot catch.
#include "Subprocess.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace host {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

int millisecondsUntil(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Reads fd to its end; false when the deadline came first.
bool readUntil(int fd, Deadline deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    const int left = millisecondsUntil(deadline);
    if (left == 0) {
      return false;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, left);
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled <= 0) {
      return polled < 0;  // a failed poll ends the reading, not the child
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return true;
    }
  }
}

// Waits for the child to end; false when the deadline came first.
bool waitUntil(pid_t pid, Deadline deadline, int& status) {
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) {
      return true;
    }
    if (millisecondsUntil(deadline) == 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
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

[[noreturn]] void becomeChild(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments, int outputFd,
                              const std::filesystem::path& errorsPath,
                              const std::filesystem::path& inputPath) {
  dup2(outputFd, STDOUT_FILENO);
  close(outputFd);
  redirect(STDERR_FILENO, errorsPath, O_WRONLY | O_CREAT | O_TRUNC);
  redirect(STDIN_FILENO, inputPath, O_RDONLY);
  std::vector<std::string> storage{program.string()};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : storage) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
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

}  // namespace

SubprocessResult runSubprocess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments, int timeoutSeconds,
                               const std::filesystem::path& errorsPath,
                               const std::filesystem::path& inputPath) {
  SubprocessResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    becomeChild(program, arguments, fds[1], errorsPath, inputPath);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return result;
  }
  result.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  result.timedOut = !readUntil(fds[0], deadline, result.output);
  close(fds[0]);
  int status = 0;
  if (!result.timedOut) {
    result.timedOut = !waitUntil(pid, deadline, status);
  }
  if (result.timedOut) {
    kill(pid, SIGKILL);  // what the child ignores or blocks, it cannot stop this
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  describeEnd(status, result);
  return result;
}

}  // namespace host

#endif
