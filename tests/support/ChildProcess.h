#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace testing_support {

// Outcome of a check run in a child process, for cases that change process-wide limits or
// identities (a file-size limit, dropped privileges).
struct ChildOutcome {
  enum class Kind { Passed, Failed, Skipped } kind;
  std::string message;
};

inline void PrintTo(ChildOutcome::Kind kind, std::ostream* os) {
  *os << (kind == ChildOutcome::Kind::Passed   ? "passed"
          : kind == ChildOutcome::Kind::Failed ? "failed"
                                               : "skipped");
}

// Runs body in a forked child (the host's runForked: killed at a deadline, with what it
// started). body returns the empty string when all its checks held, or a description of what
// failed; it may call skipChild() to end the child as skipped. On platforms without fork the
// body runs in this process.
ChildOutcome runInChild(const std::function<std::string()>& body);

[[noreturn]] void skipChild(const std::string& reason);

// runInChild, with the child an unprivileged user first (skipped when it cannot become one), for
// checks of permissions that root would ignore. Wherever the build lies, such a child finds the
// build's programs, modules and test data (host::builtProgram, builtModule, programDirectory) in
// copies it may enter, and starts in their folder.
ChildOutcome runUnprivilegedInChild(const std::function<std::string()>& body);

#if !defined(_WIN32)
// In a child: writes past bytes fail from now on with an error instead of ending the process
// (unlimitedFileSize() lifts it). Skips the child when the limit cannot be set.
void limitFileSize(unsigned long long bytes);
unsigned long long unlimitedFileSize();
#endif

// Makes the process an unprivileged user when it runs as root (where permission bits do not
// stop writes); returns false with the reason when that cannot be done.
[[nodiscard]] bool dropRootPrivileges(std::string& reason);

// Whether a read-only file refuses a write in this process (not as root, not under Wine as
// root).
[[nodiscard]] bool readOnlyFilesBindHere();

}  // namespace testing_support

// Turns a child outcome into the test's verdict.
#define EXPECT_CHILD_PASSES(outcome)                                             \
  do {                                                                           \
    const auto& childOutcome_ = (outcome);                                       \
    if (childOutcome_.kind == ::testing_support::ChildOutcome::Kind::Skipped) {  \
      GTEST_SKIP() << childOutcome_.message;                                     \
    }                                                                            \
    EXPECT_EQ(childOutcome_.kind, ::testing_support::ChildOutcome::Kind::Passed) \
        << childOutcome_.message;                                                \
  } while (false)
