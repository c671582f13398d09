// corvane-host run as a user runs it, on the built module and on deliberately broken ones.
#include <gtest/gtest.h>

#include "CaseName.h"

#include <filesystem>

#include "Subprocess.h"
#include "WorkDir.h"

namespace fs = std::filesystem;
using testing_support::executableDir;
using testing_support::readFile;
using testing_support::ScopedWorkDir;
using testing_support::writeFile;

namespace {

#if defined(_WIN32)
constexpr char kModuleSuffix[] = ".dll";
constexpr char kExeSuffix[] = ".exe";
#else
constexpr char kModuleSuffix[] = ".so";
constexpr char kExeSuffix[] = "";
#endif

fs::path module(const std::string& name) {
#if !defined(_WIN32)
  // The SDK library keeps the platform's "lib" prefix; plugin modules have none.
  if (name == "pluginsdk") {
    return executableDir() / "libpluginsdk.so";
  }
#endif
  return executableDir() / (name + kModuleSuffix);
}
fs::path testData(const std::string& name) {
  return executableDir() / "testdata" / name;
}

// One run of the host program in the current (scratch) directory.
struct HostRun {
  SubprocessResult result;
  std::string errors;
};

HostRun runHost(const std::vector<std::string>& arguments, const fs::path& input = {}) {
  const fs::path errorsFile = fs::current_path() / "host-stderr.txt";
  HostRun run;
  run.result = runSubprocess(executableDir() / (std::string("corvane-host") + kExeSuffix),
                             arguments, 120, errorsFile, input);
  run.errors = readFile(errorsFile).value_or("");
  return run;
}

// --- whole sessions --------------------------------------------------------------------------

struct SessionCase {
  const char* name;  // testdata/NAME.session, NAME.expected, NAME.record
};
PRINT_CASE_AS(SessionCase, name)

class HostSession : public testing::TestWithParam<SessionCase> {};

TEST_P(HostSession, PrintsTheExpectedChatAndLeavesTheExpectedRecord) {
  const std::string name = GetParam().name;
  ScopedWorkDir dir;
  const HostRun run = runHost(
      {"--root", "session-root", module("skydash").string(), testData(name + ".session").string()});
  ASSERT_TRUE(run.result.started);
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  EXPECT_EQ(run.result.output, readFile(testData(name + ".expected")).value_or("<missing>"));
  EXPECT_EQ(readFile("session-root/corvane/data/skydash.data"),
            readFile(testData(name + ".record")));
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostSession,
                         testing::Values(SessionCase{"practice"}, SessionCase{"edges"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostSessionInput, ReadsStandardInputWhenNoScriptOrDashIsGiven) {
  ScopedWorkDir dir;
  writeFile("input.session", "toggle_on_off\nattempt 2\n");
  const std::string expected =
      "[CORVANE] Skydash Loaded\n[CORVANE] Skydash On\n[CORVANE] Skydash Started...hurry!\n"
      "[CORVANE] Time to ceiling: 2.000 s. Best time (Session): 2.000 s. All Time Best: 2.000 s\n"
      "[CORVANE] Skydash Unloaded\n";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{module("skydash").string()},
        std::vector<std::string>{module("skydash").string(), "-"}}) {
    const HostRun run = runHost(arguments, fs::current_path() / "input.session");
    EXPECT_EQ(run.result.exitCode, 0) << run.errors;
    EXPECT_EQ(run.result.output, expected);
    EXPECT_EQ(readFile("corvane/data/skydash.data"), "2");
  }
}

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

TEST(HostOptions, HelpAndVersion) {
  ScopedWorkDir dir;
  const HostRun help = runHost({"--help"});
  EXPECT_EQ(help.result.exitCode, 0);
  EXPECT_NE(help.result.output.find("usage: corvane-host"), std::string::npos);
  const HostRun version = runHost({"--version"});
  EXPECT_EQ(version.result.exitCode, 0);
  EXPECT_EQ(version.result.output, "corvane-host 0.12 (interface version 95)\n");
}

// --- refusals and errors ---------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;  // "@skydash" stands for the built module
  std::string script;                  // written to script.session when not empty
  int exitCode;
  std::string message;  // the one line on standard error
};
PRINT_CASE_AS(ErrorCase, name)

class HostErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(HostErrors, ExitWithAClearOneLineMessage) {
  const ErrorCase& c = GetParam();
  ScopedWorkDir dir;
  writeFile("not-a-module.so", "this is text, not a module\n");
  if (!c.script.empty()) {
    writeFile("script.session", c.script);
  }
  std::vector<std::string> arguments;
  for (const auto& argument : c.arguments) {
    arguments.push_back(argument.starts_with('@') ? module(argument.substr(1)).string() : argument);
  }
  const HostRun run = runHost(arguments);
  EXPECT_EQ(run.result.exitCode, c.exitCode);
  EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'),
            c.exitCode == 2 && c.script.empty() ? 2 : 1)
      << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostErrors,
    testing::Values(
        ErrorCase{
            "MissingModule", {"missing.so"}, "", 1, "corvane-host: missing.so: cannot open module"},
        ErrorCase{"NotAModule",
                  {"not-a-module.so"},
                  "",
                  1,
                  "corvane-host: not-a-module.so: cannot open module"},
        ErrorCase{"ModuleWithoutRecord",
                  {"@pluginsdk"},
                  "",
                  1,
                  "not a plugin module: no exported symbol 'exports'"},
        ErrorCase{"WrongInterfaceVersion",
                  {"@wrong_version_module"},
                  "",
                  1,
                  "not a valid plugin module: interface version 94, this host needs 95"},
        ErrorCase{"UnknownCommand",
                  {"@skydash", "script.session"},
                  "toggle_on_off\n\nbogus 1\n",
                  2,
                  "script.session:3: unknown command 'bogus'"},
        ErrorCase{"MalformedNumber",
                  {"@skydash", "script.session"},
                  "# heights\ncar high\n",
                  2,
                  "script.session:2: 'car' takes a height or 'none'"},
        ErrorCase{"UnloadTwice",
                  {"@skydash", "script.session"},
                  "unload\nunload\n",
                  2,
                  "script.session:2: no plugin is loaded"},
        ErrorCase{"UnknownOption", {"--fast", "@skydash"}, "", 2, "unknown option '--fast'"},
        ErrorCase{"NoModule", {}, "", 2, "no module given"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- validation ------------------------------------------------------------------------------

TEST(HostValidate, PassesEveryCheckOnTheTimer) {
  ScopedWorkDir dir;
  const HostRun run = runHost({"--validate", module("skydash").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_EQ(run.result.output.find("FAIL"), std::string::npos) << run.result.output;
  EXPECT_NE(run.result.output.find("Validation: 8 checks, 8 passed, 0 failed\n"), std::string::npos)
      << run.result.output;
}

struct BrokenModuleCase {
  const char* module;
  std::string failedLine;  // a line of the report that must appear
};
PRINT_CASE_AS(BrokenModuleCase, module)

class HostValidateBroken : public testing::TestWithParam<BrokenModuleCase> {};

TEST_P(HostValidateBroken, FailsWithAClearReason) {
  ScopedWorkDir dir;
  const HostRun run = runHost({"--validate", module(GetParam().module).string()});
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_NE(run.result.output.find(GetParam().failedLine), std::string::npos) << run.result.output;
  EXPECT_EQ(run.result.output.find("0 failed"), std::string::npos) << run.result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, HostValidateBroken,
    testing::Values(
        BrokenModuleCase{"wrong_version_module",
                         "  FAIL  export record and exported symbols: not a valid plugin module: "
                         "interface version 94, this host needs 95\n"},
        BrokenModuleCase{"no_delete_me_module",
                         "  FAIL  export record and exported symbols: not a plugin module: no "
                         "exported symbol 'deleteMe'\n"},
        BrokenModuleCase{"crashing_on_load_module", "  FAIL  cold load and unload: crashed: "}),
    [](const auto& info) { return std::string(info.param.module); });

}  // namespace
