// A validation on a system that refuses every new namespace, as a container's seccomp profile does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "HostReports.h"
#include "HostRun.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// Runs the host with these arguments in a child whose system refuses every new namespace, as a
// container's seccomp profile does: clone with a namespace flag fails with EPERM.
SubprocessResult runHostWithoutNamespaces(const std::vector<std::string>& arguments) {
  // argv points into texts' own buffers through data(), so texts must live until execv. It does,
  // because runForked runs the lambda before this function returns.
  std::vector<std::string> texts = {builtProgram("corvane-host").string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  SubprocessOptions options;
  options.timeoutSeconds = 120;
  return runForked(
      [&argv]() -> int {
        // Loads the system call number, and for anything other than clone jumps 3 ahead to ALLOW.
        // For clone it loads the flags argument and returns EPERM when any of the new-PID,
        // new-mount or new-user flags is set, and otherwise allows the call.
        sock_filter refuse[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWUSER, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        // PR_SET_NO_NEW_PRIVS must be set before an unprivileged process may install a filter, and
        // the filter stays in force across execv. Status 99 marks a failed setup and 98 a failed
        // exec, so neither is mistaken for the host's own status.
        sock_fprog program{static_cast<unsigned short>(std::size(refuse)), refuse};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
          return 99;
        }
        execv(argv[0], argv.data());
        return 98;
      },
      options);
}

// The run must still succeed. cold-load's notes must say that the checks ran without namespaces
// and give the system's EPERM text. files-outside's notes must not mention namespaces and it must
// still pass, so the note appears once and not for every check.
TEST(HostValidateProcesses, WithoutNamespacesTheChecksRunAsBeforeAndSaySoOnce) {
  ScopedWorkDir dir;
  const SubprocessResult run = runHostWithoutNamespaces(
      {"--validate", "--check", "cold-load", "--check", "files-outside", "--strict",
       "--report-json", "report.json", module("skydash").string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const nlohmann::json report = readJsonReport("report.json");
  const std::string notes = checkInReport(report, "cold-load")["notes"].dump();
  EXPECT_NE(notes.find("ran without namespaces of their own"), std::string::npos) << notes;
  EXPECT_NE(notes.find("Operation not permitted"), std::string::npos) << notes;
  EXPECT_EQ(checkInReport(report, "files-outside")["notes"].dump().find("namespaces"),
            std::string::npos);
  EXPECT_EQ(checkInReport(report, "files-outside")["status"], "PASS");
}

}  // namespace
