#include "ChildProcess.h"

#include "WorkDir.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

#if !defined(_WIN32)
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

namespace testing_support {

namespace {
#if defined(_WIN32)
struct SkippedInProcess {
  std::string reason;
};
#endif
#if !defined(_WIN32)
constexpr int kSkippedStatus = 77;
int resultFd = -1;

void sendAndExit(const std::string& message, int status) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    const auto n = write(resultFd, message.data() + sent, message.size() - sent);
    if (n <= 0) {
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  _exit(status);
}
#endif
}  // namespace

void skipChild(const std::string& reason) {
#if defined(_WIN32)
  throw SkippedInProcess{reason};
#else
  sendAndExit(reason, kSkippedStatus);
  std::abort();
#endif
}

ChildOutcome runInChild(const std::function<std::string()>& body) {
#if defined(_WIN32)
  // No fork: the body runs here. Its checks change no process-wide state on this platform
  // (those that would, skip themselves), and a read-only file stops writes for any user.
  try {
    const std::string failure = body();
    return {failure.empty() ? ChildOutcome::Kind::Passed : ChildOutcome::Kind::Failed, failure};
  } catch (const SkippedInProcess& skipped) {
    return {ChildOutcome::Kind::Skipped, skipped.reason};
  } catch (const std::exception& error) {
    return {ChildOutcome::Kind::Failed, std::string("exception: ") + error.what()};
  }
#else
  int fds[2];
  if (pipe(fds) != 0) {
    return {ChildOutcome::Kind::Failed, "pipe failed"};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    return {ChildOutcome::Kind::Failed, "fork failed"};
  }
  if (pid == 0) {
    close(fds[0]);
    resultFd = fds[1];
    std::string failure;
    try {
      failure = body();
    } catch (const std::exception& error) {
      failure = std::string("exception: ") + error.what();
    }
    sendAndExit(failure, failure.empty() ? 0 : 1);
  }
  close(fds[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    message.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    return {ChildOutcome::Kind::Failed,
            "child died of signal " + std::to_string(WTERMSIG(status)) + ": " + message};
  }
  const int code = WEXITSTATUS(status);
  if (code == kSkippedStatus) {
    return {ChildOutcome::Kind::Skipped, message};
  }
  return {code == 0 ? ChildOutcome::Kind::Passed : ChildOutcome::Kind::Failed, message};
#endif
}

ChildOutcome runUnprivilegedInChild(const std::function<std::string()>& body) {
  return runInChild([&body] {
    std::string reason;
    if (!dropRootPrivileges(reason)) {
      skipChild(reason);
    }
    return body();
  });
}

#if !defined(_WIN32)
void limitFileSize(unsigned long long bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    skipChild("cannot set a file-size limit");
  }
}

unsigned long long unlimitedFileSize() {
  return RLIM_INFINITY;
}
#endif

bool readOnlyFilesBindHere() {
  const std::filesystem::path probe = makeTempDir("skydash-read-only-probe") / "probe";
  { std::ofstream(probe) << "x"; }
  std::error_code ignored;
  std::filesystem::permissions(probe, std::filesystem::perms::owner_read, ignored);
  const bool writable = std::ofstream(probe, std::ios::app).is_open();
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(probe.parent_path(), ignored);
  return !writable;
}

bool dropRootPrivileges(std::string& reason) {
#if defined(_WIN32)
  // No privileges to drop, but the read-only attribute binds nobody when Wine runs as root.
  if (!readOnlyFilesBindHere()) {
    reason = "a read-only file can still be written here (Wine running as root)";
    return false;
  }
  return true;
#else
  if (geteuid() != 0) {
    return true;
  }
  constexpr uid_t kNobody = 65534;
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
    reason = std::string("cannot drop root privileges: ") + std::strerror(errno);
    return false;
  }
  if (geteuid() == 0) {
    reason = "still root after setuid";
    return false;
  }
  return true;
#endif
}

}  // namespace testing_support
