// corvane-host's session options as the program shows them, and paths with any character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostRun.h"
#include "Skydash.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "common/Utf8Path.h"

using namespace host;
using namespace skydash;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// With --no-data-folder the attempt still runs and is announced at 2.000 s, and the --root folder
// is still made, but nothing is created at root/corvane.
TEST(HostOptions, NoDataFolderLeavesTheRecordUnwritten) {
  ScopedWorkDir dir;
  writeFile("run.session", "toggle_on_off\nattempt 2\n");
  const HostRun run = runHost({"--no-data-folder", "--root", "root", module("skydash").string(),
                               (fs::current_path() / "run.session").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  EXPECT_NE(run.result.output.find("Time to ceiling: 2.000 s"), std::string::npos);
  EXPECT_TRUE(fs::is_directory("root"));
  EXPECT_FALSE(fs::exists("root/corvane"));
}

// The trace goes to standard error, and only its start and end are pinned. The start is the first
// cvar registration and its wrapper's destruction. The end is the sequence of calls when collide
// finishes the attempt with the car at height 2000 and the clock at 2.5, followed by the unload
// message.
TEST(HostOptions, TraceShowsTheCallsOfAFinishingRunInOrder) {
  ScopedWorkDir dir;
  writeFile("run.session", "toggle_on_off\njump\ncar 2000\nclock 2.5\ncollide\n");
  const HostRun run = runHost({"--trace", module("skydash").string(), "run.session"});
  EXPECT_EQ(run.result.exitCode, 0);
  const std::string finish =
      "trace: GameWrapper::IsInFreeplay() -> true\n"
      "trace: GameWrapper::GetLocalCar() -> CarWrapper\n"
      "trace: ActorWrapper::IsNull() -> false\n"
      "trace: ActorWrapper::GetLocation() -> (0, 0, 2000)\n"
      "trace: GameWrapper::GetGameEventAsServer() -> ServerWrapper\n"
      "trace: ServerWrapper::GetSecondsElapsed() -> 2.5\n"
      "trace: ServerWrapper::~ServerWrapper()\n"
      "trace: GameWrapper::LogToChatbox(\"Time to ceiling: 2.500 s. Best time (Session): 2.500 s. "
      "All Time Best: 2.500 s\", \"CORVANE\")\n"
      "trace: CarWrapper::~CarWrapper()\n"
      "trace: GameWrapper::LogToChatbox(\"Skydash Unloaded\", \"CORVANE\")\n";
  EXPECT_TRUE(run.errors.ends_with(finish)) << run.errors;
  EXPECT_TRUE(run.errors.starts_with(
      "trace: CVarManagerWrapper::registerCvar(\"reset_all_time_best\", \"0\", \"Reset All Time "
      "Best\", true, false, 0, false, 0, true) -> CVarWrapper\n"
      "trace: CVarWrapper::~CVarWrapper()\n"))
      << run.errors;
}

// Two runs of a module that posts chat from another thread. In the plain run, four such calls over
// the load and the reload give the warning exactly once. In the run with --trace, the call is
// traced with its thread mark and the warning still appears.
TEST(HostOptions, AHostCallFromAnotherThreadIsWarnedOfOnceAndTraced) {
  ScopedWorkDir dir;
  writeFile("run.session", "reload\n");
  const std::string warning =
      "corvane-host: warning: LogToChatbox called from a thread that is not the host's\n";
  const HostRun run = runHost({module("other_thread_chat_module").string(), "run.session"});
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  // The chat as the plugin posted it; the warning once, for four calls in two loads.
  EXPECT_EQ(run.result.output,
            "[OtherThreadChat] worker started\n[OtherThreadChat] worker still here\n"
            "[OtherThreadChat] worker started\n[OtherThreadChat] worker still here\n");
  EXPECT_EQ(run.errors, warning);

  const HostRun traced =
      runHost({"--trace", module("other_thread_chat_module").string(), "run.session"});
  EXPECT_EQ(traced.result.exitCode, 0) << traced.errors;
  EXPECT_NE(traced.errors.find("trace: GameWrapper::LogToChatbox(\"worker started\", "
                               "\"OtherThreadChat\") [not on the host's thread]\n"),
            std::string::npos)
      << traced.errors;
  EXPECT_NE(traced.errors.find(warning), std::string::npos) << traced.errors;
}

TEST(HostOptions, HelpAndVersion) {
  ScopedWorkDir dir;
  const HostRun help = runHost({"--help"});
  EXPECT_EQ(help.result.exitCode, 0);
  EXPECT_NE(help.result.output.find("usage: corvane-host"), std::string::npos);
  const HostRun version = runHost({"--version"});
  EXPECT_EQ(version.result.exitCode, 0);
  // Compared whole, so the interface version printed here must agree with the one that
  // WrongInterfaceVersion in HostErrorsTest.cpp expects the host to need.
  EXPECT_EQ(version.result.output, "corvane-host 0.12 (interface version 95)\n");
}

// The module copy, the script and the root all sit in a folder named by kUnicodeName and are
// passed as UTF-8, so a path that went through a code page would fail to open. The record under
// the root must then hold 2, from 'attempt 2'.
TEST(HostUnicodePaths, RootModuleAndScriptMayHoldAnyCharacter) {
  ScopedWorkDir dir;
  const fs::path folder = fs::absolute(pathFromUtf8(kUnicodeName));
  fs::create_directory(folder);
  const fs::path copied = folder / pathFromUtf8("スカイ’€ " + moduleFileName("skydash"));
  fs::copy_file(module("skydash"), copied);
  const fs::path script = folder / pathFromUtf8("練習’€.session");
  writeFile(script, "toggle_on_off\nattempt 2\n");
  const fs::path root = folder / pathFromUtf8("ルート’€");
  const HostRun run = runHost({"--root", utf8Of(root), utf8Of(copied), utf8Of(script)});
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  EXPECT_NE(run.result.output.find("Time to ceiling: 2.000 s"), std::string::npos)
      << run.result.output;
  EXPECT_EQ(readFile(root / RECORD_PATH), "2");
  EXPECT_EQ(run.errors, "");
}

TEST(HostUnicodePaths, ValidatesAModuleWithTheTemporaryFolderAnywhere) {
  ScopedWorkDir dir;
  // While temp lives, the temporary-folder variables point at a fresh folder with a Unicode name,
  // so the validation's temporary files land there.
  const ScopedTempFolder temp(pathFromUtf8("temp " + kUnicodeName));
  const fs::path copied = fs::absolute(pathFromUtf8("スカイ’€ " + moduleFileName("skydash")));
  fs::copy_file(module("skydash"), copied);
  const HostRun run = runHost({"--validate", utf8Of(copied)});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_TRUE(run.result.output.starts_with("Validating " + utf8Of(copied) + "\n"))
      << run.result.output;
  // No allowed text is given, so any name the validation leaves behind in the folder fails the
  // test.
  EXPECT_EQ(temp.leftovers(), "") << "left in the temporary folder";
}

}  // namespace
