// A forked body is run as a program is: its status, its output, its crash and its deadline.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "CaseName.h"
#include "platform/Subprocess.h"

namespace {

// Each ForkedCase gives a body that runForked runs in a child, a deadline in seconds, and a check
// on the SubprocessResult. The parameterised test passes the child one environment variable, which
// the first body echoes back. The cases cover a normal exit with output, a crash by abort, and a
// child ended for passing its deadline. A separate test makes runSubprocess fail inside a forked
// child whose descriptors are all taken, and reads back its notStarted message.
struct ForkedCase {
  const char* name;
  std::function<int()> body;
  int timeoutSeconds;
  std::function<void(const host::SubprocessResult&)> expect;
};

class Forked : public testing::TestWithParam<ForkedCase> {};

TEST_P(Forked, EndsAsItsBodyDid) {
  host::SubprocessOptions options;
  options.timeoutSeconds = GetParam().timeoutSeconds;
  // The child is given this one variable, and StatusAndOutput writes it to standard output to show
  // that the environment reached the child.
  options.environment = {{"SKYDASH_FORKED", "set"}};
  const host::SubprocessResult result = host::runForked(GetParam().body, options);
  ASSERT_TRUE(result.started);
  GetParam().expect(result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Forked,
    testing::Values(ForkedCase{"StatusAndOutput",
                               [] {
                                 const char* value = std::getenv("SKYDASH_FORKED");
                                 const std::string text = value == nullptr ? "unset" : value;
                                 // Exits with 3 after writing and with 1 only if the write fails,
                                 // so the expected 3 shows the body ran to its end.
                                 return write(STDOUT_FILENO, text.data(), text.size()) < 0 ? 1 : 3;
                               },
                               30,
                               [](const host::SubprocessResult& result) {
                                 EXPECT_FALSE(result.crashed || result.timedOut);
                                 EXPECT_EQ(result.exitCode, 3);
                                 EXPECT_EQ(result.output, "set");
                               }},
                    ForkedCase{"Crash",
                               [] {
                                 // Restores the default action so abort ends the child by signal
                                 // rather than by a handler it might inherit. The result's crash
                                 // text is expected to name signal 6.
                                 std::signal(SIGABRT, SIG_DFL);
                                 std::abort();
                                 return 0;
                               },
                               30,
                               [](const host::SubprocessResult& result) {
                                 EXPECT_TRUE(result.crashed);
                                 EXPECT_NE(result.crash.find("signal 6"), std::string::npos)
                                     << result.crash;
                               }},
                    ForkedCase{"HangPastItsDeadline",
                               [] {
                                 // pause returns only after a caught signal, so the body never
                                 // ends by itself and only the one-second deadline can end it.
                                 for (;;) {
                                   pause();
                                 }
                                 return 0;
                               },
                               1,
                               [](const host::SubprocessResult& result) {
                                 EXPECT_TRUE(result.timedOut);
                                 EXPECT_FALSE(result.crashed);
                               }}),
    testing_support::ByName());

// A child that cannot be started says which call failed and the system's reason: here a copy
// whose every descriptor is taken cannot make the child's pipes.
TEST(SubprocessNotStarted, SaysTheCallThatFailedAndWhy) {
  const host::SubprocessResult result = host::runForked(
      [] {
        const rlimit limit{3, 3};  // standard input, output and error: no descriptor left
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
          return 2;
        }
        // The limit is set only in this forked child, so the test process keeps its own
        // descriptors. Here the pipe call needs a fourth descriptor, and notStarted names that
        // call together with the system's message.
        const host::SubprocessResult inner = host::runSubprocess("/bin/true", {}, 10);
        const std::string said = inner.notStarted;
        // Exits with 0 only when the message was written and the inner child did not start. An
        // exit of 2 above means setrlimit itself failed.
        return write(STDOUT_FILENO, said.data(), said.size()) < 0 || inner.started ? 1 : 0;
      },
      host::SubprocessOptions());
  ASSERT_TRUE(result.started) << result.notStarted;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "pipe: Too many open files");
}

}  // namespace
