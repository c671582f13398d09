// What a plugin starts ends with its check, on POSIX systems: helpers, a host killed outright,
// and the signals that end a validation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "HostReports.h"
#include "HostRun.h"
#include "JunitSchema.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// Whether the process is gone: ended, or ended and not yet reaped by whoever inherited it.
// The start time in a /proc/PID/stat line: the 20th field after the name's closing ')'.
std::string startTimeIn(const std::string& stat) {
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  return field;
}

// Whether the process that had this id and stat line is gone: none of that id, or one that
// started later (ids come round again), or one that has ended and waits to be reaped.
bool processIsGone(pid_t pid, const std::string& statThen) {
  if (kill(pid, 0) != 0) {
    return true;
  }
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t nameEnd = stat.rfind(')');
  return nameEnd == std::string::npos || stat.compare(nameEnd, 4, ") Z ") == 0 ||
         startTimeIn(stat) != startTimeIn(statThen);
}

TEST(HostValidateProcesses, WhatAPluginStartsEndsWithItsCheck) {
  ScopedWorkDir dir;
  // Beside the module, which a check's process reaches: where it has a mount namespace, /tmp
  // (and this test's folder in it) is its world's own.
  const fs::path recordFile =
      module("spawning_module").parent_path() / ("spawned-" + std::to_string(getpid()) + ".txt");
  const ScopedEnvironment record("CORVANE_TEST_SPAWNED", recordFile);
  // A short random session: every load forks the check's process, which a sanitizer build makes
  // slow, and the host must end within runHost's deadline, or what its checks started outlives
  // it (a host killed outright cannot end them).
  const HostRun run =
      runHost({"--validate", "--session-steps", "1000", module("spawning_module").string()});
  const std::string spawned = readFile(recordFile).value_or("");
  fs::remove(recordFile);
  ASSERT_NE(spawned, "") << run.result.output;
  std::istringstream lines(spawned);
  for (std::string line; std::getline(lines, line);) {
    const pid_t pid = std::stoi(line);
    const std::string statThen = line.substr(line.find(' ') + 1);
    ASSERT_NE(startTimeIn(statThen), "") << line;
    if (!processIsGone(pid, statThen)) {
      ADD_FAILURE() << "process " << pid << " outlived its check: "
                    << readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
      kill(pid, SIGKILL);  // a failed test leaves no process behind
    }
  }
}

// The processes whose first argument is mark: helpers a test's plugin started.
std::vector<pid_t> processesMarked(const std::string& mark) {
  std::vector<pid_t> found;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string line = readFile(it->path() / "cmdline").value_or("");
    const std::string stat = readFile(it->path() / "stat").value_or("");
    const std::size_t nameEnd = stat.rfind(')');
    const bool zombie = nameEnd != std::string::npos && stat.compare(nameEnd, 4, ") Z ") == 0;
    if (!zombie && line.substr(0, line.find('\0')) == mark) {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

// The marked processes still there after up to 5 s (a parent's death signal and the namespace's
// end take a moment on a loaded machine); each is then killed, so that a failed test leaves no
// process behind.
std::vector<pid_t> markedAfterAWhile(const std::string& mark) {
  std::vector<pid_t> left = processesMarked(mark);
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = processesMarked(mark);
  }
  for (const pid_t pid : left) {
    kill(pid, SIGKILL);
  }
  return left;
}

// A mark no other run's helper has.
std::string uniqueMark() {
  return "skydash-helper-" + std::to_string(getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(HostValidateProcesses, AHelperThatLeavesItsSessionEndsWithItsCheck) {
  if (!whyNoNamespaces().empty()) {
    GTEST_SKIP() << whyNoNamespaces();
  }
  ScopedWorkDir dir;
  const std::string mark = uniqueMark();
  const ScopedEnvironment helper("CORVANE_TEST_HELPER", mark);
  // Every check loads it, and the random sessions hundreds of times: a helper each load.
  const HostRun run =
      runHost({"--validate", "--session-steps", "1000", module("helper_starting_module").string()});
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  const std::vector<pid_t> left = markedAfterAWhile(mark);
  EXPECT_TRUE(left.empty()) << left.size() << " helpers outlived the validation";
}

TEST(HostValidateProcesses, AHostKilledOutrightLeavesNoProcessAndNextTimeNoFolder) {
  if (!whyNoNamespaces().empty()) {
    GTEST_SKIP() << whyNoNamespaces();
  }
  ScopedWorkDir dir;
  const ScopedTempFolder temp("temp");
  const std::string mark = uniqueMark();
  const ScopedEnvironment helper("CORVANE_TEST_HELPER", mark);
  const ScopedEnvironment hang("CORVANE_TEST_HELPER_HANG", "1");
  // The host is killed outright once its check's plugin has started its helper and hangs.
  const std::string script =
      "\"$0\" --validate --timeout 60 --check cold-load \"$1\" & host=$!; "
      "for i in $(seq 100); do pgrep -f \"^$2 \" >/dev/null && break; sleep 0.1; done; "
      "kill -KILL $host; wait $host; echo \"exit $?\"";
  const SubprocessResult killed =
      runSubprocess("/bin/sh",
                    {"-c", script, builtProgram("corvane-host").string(),
                     module("helper_starting_module").string(), mark},
                    40, fs::current_path() / "host-stderr.txt");
  EXPECT_EQ(killed.output, "exit 137\n");
  const std::vector<pid_t> left = markedAfterAWhile(mark);
  EXPECT_TRUE(left.empty()) << left.size() << " processes outlived their host";
  EXPECT_TRUE(temp.leftovers().starts_with("corvane-validate-")) << temp.leftovers();

  const HostRun next = runHost({"--validate", "--check", "record", module("skydash").string()});
  EXPECT_EQ(next.result.exitCode, 0) << next.result.output << next.errors;
  EXPECT_EQ(temp.leftovers(), "") << "left in the temporary folder";
}

struct InterruptCase {
  const char* name;
  const char* signal;  // as kill(1) takes it
  const char* ending;  // the end of the host's output, and its exit status
  bool cleansUp;       // a process killed outright cannot remove its folders
};
PRINT_CASE_AS(InterruptCase, name)

class HostValidateInterrupted : public testing::TestWithParam<InterruptCase> {};

TEST_P(HostValidateInterrupted, EndsTheRunningCheckAtOnce) {
  const InterruptCase& c = GetParam();
  ScopedWorkDir dir;
  const ScopedTempFolder temp("temp");
  // The host is signalled alone, as a CI runner's cancel does, while a check hangs; the check's
  // process is found by its parent's id.
  const std::string script =
      "\"$0\" --validate --timeout 60 --report-json report.json --junit report.xml \"$1\" & "
      "host=$!; sleep 3; "
      "child=$(grep -l \"^PPid:[[:space:]]*$host\\$\" /proc/[0-9]*/status | cut -d/ -f3); "
      "kill -" +
      std::string(c.signal) +
      " $host; wait $host; echo \"exit $?\"; "
      "echo \"check ${child:+started}\"; "
      // A check killed by its parent's death signal may take a moment to go (a sanitizer's
      // teardown on a loaded machine): up to 5 s.
      "for pid in $child; do for i in $(seq 50); do "
      "state=$(cut -d' ' -f3 /proc/$pid/stat 2>/dev/null); "
      "{ [ -z \"$state\" ] || [ \"$state\" = Z ]; } && break; sleep 0.1; done; "
      "[ -n \"$state\" ] && [ \"$state\" != Z ] && echo \"check $pid still runs\" && "
      "kill -9 $pid; done; true";
  const fs::path errorsFile = fs::current_path() / "host-stderr.txt";
  const SubprocessResult result =
      runSubprocess("/bin/sh",
                    {"-c", script, builtProgram("corvane-host").string(),
                     module("hanging_on_load_module").string()},
                    40, errorsFile);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.output.ends_with(c.ending)) << result.output;
  if (c.cleansUp) {
    EXPECT_EQ(temp.leftovers(), "") << "left in the temporary folder";
  }
  // The reports parse, whatever ended the run, and say it did not complete.
  const nlohmann::json report = readJsonReport("report.json");
  EXPECT_EQ(report["complete"], false);
  EXPECT_EQ(report["interrupted"], c.cleansUp);
  EXPECT_NE(readFile("report.xml").value_or("").find("<error message=\"the validation run"),
            std::string::npos);
  EXPECT_EQ(junitSchemaErrors("report.xml"), "");  // the placeholder, or the report so far
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HostValidateInterrupted,
    testing::Values(
        InterruptCase{"Sigint", "INT", "Validation interrupted\nexit 130\ncheck started\n", true},
        InterruptCase{"Sigterm", "TERM", "Validation interrupted\nexit 143\ncheck started\n", true},
        InterruptCase{"Sigkill", "KILL", "exit 137\ncheck started\n", false}),
    testing_support::ByName());

}  // namespace
