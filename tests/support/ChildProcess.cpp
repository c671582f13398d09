#include "ChildProcess.h"

#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "platform/Subprocess.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

#if !defined(_WIN32)
#include <grp.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#endif

namespace testing_support {

namespace {
// Thrown by skipChild, so that what the body made (a scratch folder) is undone on the way out.
struct SkippedChild {
  std::string reason;
};
#if !defined(_WIN32)
constexpr int kSkippedStatus = 77;
// As long as the slowest test may take (the model check's): only a hang meets it.
constexpr int kChildTimeoutSeconds = 1200;

// In the child: the captured standard output, kept for the message alone, while what the body
// prints goes to standard error, where the test's log shows it.
int messageFd = -1;

void keepOutputForTheMessage() {
  messageFd = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Ends the child with its message on the captured output.
[[noreturn]] void sendAndExit(const std::string& message, int status) {
  std::cout.flush();
  std::size_t sent = 0;
  while (sent < message.size()) {
    const auto n = write(messageFd, message.data() + sent, message.size() - sent);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  _exit(status);
}

// Each file of from as a hard link in to, or a copy where from lies on another file system; the
// test programs themselves, which a child runs no more, are not copied.
void copyForAnyUser(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::create_directory(to);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directory(target);
      continue;
    }
    std::error_code error;
    fs::create_hard_link(entry.path(), target, error);
    if (error && !entry.path().stem().string().ends_with("_tests")) {
      fs::copy_file(entry.path(), target);
    }
  }
}

// The build's programs, modules and test data where any user may enter: the checkout may lie
// where an unprivileged user cannot go (root's home is mode 0700). Made once by root, as hard
// links (copies on another file system), and removed when the test program ends; a forked
// child that exits leaves them to the program.
class ProgramsForAnyUser {
 public:
  ~ProgramsForAnyUser() {
    if (getpid() != maker_) {
      (void)copies_.release();  // the maker's to remove
    }
  }

  const std::filesystem::path& folder() {
    if (!copies_) {
      namespace fs = std::filesystem;
      auto copies = std::make_unique<host::ScratchFolder>(madeScratch("skydash-programs"));
      fs::permissions(copies->path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
      const fs::path to = copies->path() / "bin";
      copyForAnyUser(host::programDirectory(), to);
      folder_ = to;
      maker_ = getpid();
      copies_ = std::move(copies);
    }
    return folder_;
  }

 private:
  std::unique_ptr<host::ScratchFolder> copies_;
  std::filesystem::path folder_;
  pid_t maker_ = 0;
};

ProgramsForAnyUser programsForAnyUser;

#endif
}  // namespace

void skipChild(const std::string& reason) {
  throw SkippedChild{reason};
}

ChildOutcome runInChild(const std::function<std::string()>& body) {
#if defined(_WIN32)
  // No fork: the body runs here. Its checks change no process-wide state on this platform
  // (those that would, skip themselves), and a read-only file stops writes for any user.
  try {
    const std::string failure = body();
    return {failure.empty() ? ChildOutcome::Kind::Passed : ChildOutcome::Kind::Failed, failure};
  } catch (const SkippedChild& skipped) {
    return {ChildOutcome::Kind::Skipped, skipped.reason};
  } catch (const std::exception& error) {
    return {ChildOutcome::Kind::Failed, std::string("exception: ") + error.what()};
  }
#else
  host::SubprocessOptions options;
  options.timeoutSeconds = kChildTimeoutSeconds;
  std::cout.flush();  // what is buffered here would be printed again by the copy
  const host::SubprocessResult result = host::runForked(
      [&body]() -> int {
        keepOutputForTheMessage();
        std::string failure;
        try {
          failure = body();
        } catch (const SkippedChild& skipped) {
          sendAndExit(skipped.reason, kSkippedStatus);
        } catch (const std::exception& error) {
          failure = std::string("exception: ") + error.what();
        } catch (...) {
          failure = "an exception that is not a std::exception";
        }
        sendAndExit(failure, failure.empty() ? 0 : 1);
      },
      options);
  if (!result.started) {
    return {ChildOutcome::Kind::Failed, "the child could not be started"};
  }
  if (result.timedOut) {
    return {ChildOutcome::Kind::Failed, "the child timed out: " + result.output};
  }
  if (result.crashed) {
    return {ChildOutcome::Kind::Failed, "the child " + result.crash + ": " + result.output};
  }
  if (result.exitCode == kSkippedStatus) {
    return {ChildOutcome::Kind::Skipped, result.output};
  }
  return {result.exitCode == 0 ? ChildOutcome::Kind::Passed : ChildOutcome::Kind::Failed,
          result.output};
#endif
}

ChildOutcome runUnprivilegedInChild(const std::function<std::string()>& body) {
#if !defined(_WIN32)
  const std::filesystem::path programs =
      geteuid() == 0 ? programsForAnyUser.folder() : std::filesystem::path();
#endif
  return runInChild([&] {
#if !defined(_WIN32)
    if (!programs.empty()) {
      // The body runs the copies, and a scratch folder it enters goes back to a folder this
      // user may enter, which the test's working directory in the build may not be.
      host::useProgramDirectory(programs);
      std::filesystem::current_path(programs);
    }
#endif
    std::string reason;
    if (!dropRootPrivileges(reason)) {
      skipChild(reason);
    }
#if defined(__linux__)
    // A change of user disarms the parent-death signal the child was started with.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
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
  const host::ScratchFolder scratch = madeScratch("skydash-read-only-probe");
  const std::filesystem::path probe = scratch.path() / "probe";
  { std::ofstream(probe) << "x"; }
  std::error_code ignored;
  std::filesystem::permissions(probe, std::filesystem::perms::owner_read, ignored);
  const bool writable = std::ofstream(probe, std::ios::app).is_open();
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
