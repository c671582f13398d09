// corvane-host's standard streams and signals, run through the shell for what a plain run cannot
// set up: a closed standard input, an output that cannot be written, a signal.
#include <gtest/gtest.h>

#include <string>

#include "HostRun.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

HostRun runHostInShell(const std::string& command) {
  const fs::path errorsFile = fs::current_path() / "host-stderr.txt";
  HostRun run;
  run.result = runSubprocess(
      "/bin/sh", {"-c", command, builtProgram("corvane-host").string(), module("skydash").string()},
      120, errorsFile);
  run.errors = readFile(errorsFile).value_or("");
  return run;
}

TEST(HostStreams, ClosedStandardInputCannotBeRead) {
  ScopedWorkDir dir;
  const HostRun run = runHostInShell("exec \"$0\" \"$1\" <&-");
  EXPECT_EQ(run.result.exitCode, 2);
  EXPECT_EQ(run.errors, "corvane-host: <stdin>: cannot be read: it is closed\n");
}

TEST(HostStreams, AnOutputThatCannotBeWrittenIsAnError) {
  ScopedWorkDir dir;
  writeFile("run.session", "toggle_on_off\nattempt 2\n");
  const HostRun run = runHostInShell("exec \"$0\" \"$1\" run.session >/dev/full");
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(run.errors, "corvane-host: cannot write to standard output\n");
}

TEST(HostStreams, InterruptUnloadsThePluginThenExits130) {
  ScopedWorkDir dir;
  // Standard input stays open and silent until the host is interrupted.
  const HostRun run = runHostInShell(
      "sleep 30 | \"$0\" \"$1\" & host=$!; sleep 2; kill -INT $host; wait $host; "
      "echo \"exit $?\"");
  EXPECT_EQ(run.result.output, "[CORVANE] Skydash Loaded\n[CORVANE] Skydash Unloaded\nexit 130\n");
}

}  // namespace
