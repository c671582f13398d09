// corvane-host run as a user runs it, on the built module and on deliberately broken ones.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CaseName.h"
#include "ChildChecks.h"
#include "ChildProcess.h"
#include "common/Counted.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <signal.h>
#include <sys/stat.h>
#endif
#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#endif
#if !defined(_WIN32)
#include <cstdlib>
#endif

#include "ForeignLocale.h"
#include "JunitSchema.h"
#include "Skydash.h"
#include "WorkDir.h"
#include "app/HeapCounter.h"
#include "common/ProgramFiles.h"
#include "common/Scratch.h"
#include "common/Utf8Path.h"
#include "platform/Memcheck.h"
#include "platform/Subprocess.h"
#include "session/SessionReader.h"
#include "validate/CheckRegistry.h"
#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

using namespace host;
using namespace skydash;

namespace fs = std::filesystem;
using testing_support::junitSchemaErrors;
using testing_support::readFile;
using testing_support::ScopedWorkDir;
using testing_support::writeFile;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_TESTS_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HOST_TESTS_SANITIZED)
// True in an AddressSanitizer build, detected by clang's __has_feature or gcc's
// __SANITIZE_ADDRESS__; PassesEveryCheckOnTheTimerUnderStrict uses it to drop the long-session
// event minimum.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Every module but the SDK library comes from builtModule(); on Windows the SDK does as well.
fs::path module(const std::string& name) {
#if !defined(_WIN32)
  // The SDK library keeps the platform's "lib" prefix; plugin modules have none.
  if (name == "pluginsdk") {
    return programDirectory() / ("lib" + moduleFileName("pluginsdk"));
  }
#endif
  return builtModule(name);
}
// The data kept in a testdata folder beside the test program: session scripts, their expected
// output and records, and the README.
fs::path testData(const std::string& name) {
  return programDirectory() / "testdata" / name;
}

// An environment variable set while this object lives, for this process and the children it
// starts meanwhile.
class ScopedEnvironment {
 public:
  // Set with overwrite. On Windows the wide call is used, so a value holding any character, as the
  // Unicode tests give, reaches the children intact.
  ScopedEnvironment(const std::string& name, const fs::path& value) : name_(name) {
#if defined(_WIN32)
    SetEnvironmentVariableW(pathFromUtf8(name).c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
  }
  // Unsets the variable rather than restoring it, so any value it had before this object is gone
  // afterwards.
  ~ScopedEnvironment() {
#if defined(_WIN32)
    SetEnvironmentVariableW(pathFromUtf8(name_).c_str(), nullptr);
#else
    unsetenv(name_.c_str());
#endif
  }
  // Copies are refused: each copy would unset the variable again when it died.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
};

// A fresh folder, here, that is the system's temporary folder while this object lives.
class ScopedTempFolder {
 public:
  // folder_ is declared before the environment members and so is built first, which path() needs
  // when they are built from it. On Windows both TMP and TEMP point at the folder, elsewhere
  // TMPDIR.
  explicit ScopedTempFolder(const fs::path& name)
      : folder_(testing_support::madeScratchAt(name)),
#if defined(_WIN32)
        tmp_("TMP", path()),
        temp_("TEMP", path())
#else
        tmpdir_("TMPDIR", path())
#endif
  {
  }
  const fs::path& path() const {
    return folder_.path();
  }

  // What is left in it, one name a line, but for a name that the text holds.
  std::string leftovers(const std::string& allowed = {}) const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(path())) {
      const std::string name = utf8Of(entry.path().filename());
      if (allowed.find(name) == std::string::npos) {
        names += name + "\n";
      }
    }
    return names;
  }

 private:
  ScratchFolder folder_;
#if defined(_WIN32)
  ScopedEnvironment tmp_;
  ScopedEnvironment temp_;
#else
  ScopedEnvironment tmpdir_;
#endif
};

// One run of the host program in the current (scratch) directory.
struct HostRun {
  SubprocessResult result;
  std::string errors;
};

// Runs the built host with a 120 s deadline. Standard error goes to host-stderr.txt in the working
// directory and is read back, empty when the file is missing; a non-empty input becomes the host's
// standard input.
HostRun runHost(const std::vector<std::string>& arguments, const fs::path& input = {}) {
  const fs::path errorsFile = fs::current_path() / "host-stderr.txt";
  HostRun run;
  run.result = runSubprocess(builtProgram("corvane-host"), arguments, 120, errorsFile, input);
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
  // Both sides are optionals, so a record missing on both sides compares equal.
  EXPECT_EQ(readFile(fs::path("session-root") / RECORD_PATH), readFile(testData(name + ".record")));
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostSession,
                         testing::Values(SessionCase{"practice"}, SessionCase{"edges"}),
                         testing_support::ByName());

// The same two-line script is fed on standard input, once with the module alone and once with '-'
// as the script's name; both runs must print the same chat and leave a record of '2'.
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
    // Without --root the record lies at RECORD_PATH under the working directory.
    EXPECT_EQ(readFile(RECORD_PATH), "2");
  }
}

struct VerbCase {
  const char* name;
  const char* script;
  std::string chat;  // between the load's and the unload's lines
};
PRINT_CASE_AS(VerbCase, name)

class HostSessionVerb : public testing::TestWithParam<VerbCase> {};

// The script's chat must sit between the load and unload lines the host always prints, and the run
// must exit 0.
TEST_P(HostSessionVerb, PlaysOnTheTimer) {
  const VerbCase& c = GetParam();
  ScopedWorkDir dir;
  writeFile("run.session", c.script);
  const HostRun run = runHost({module("skydash").string(), "run.session"});
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  EXPECT_EQ(run.result.output,
            "[CORVANE] Skydash Loaded\n" + c.chat + "[CORVANE] Skydash Unloaded\n");
}

// Extra spaces around an event's name are dropped, an event nobody hooked prints nothing, and
// after a car at a NaN height a jump posts no start.
INSTANTIATE_TEST_SUITE_P(
    Verbs, HostSessionVerb,
    testing::Values(
        VerbCase{"EventFiresAnyEventByName",
                 "toggle_on_off\nevent Function TAGame.Car_TA.OnJumpPressed \ncar 2000\n"
                 "clock 2.5\nevent   Function TAGame.Car_TA.OnRigidBodyCollision\n",
                 "[CORVANE] Skydash On\n[CORVANE] Skydash Started...hurry!\n"
                 "[CORVANE] Time to ceiling: 2.500 s. Best time (Session): 2.500 s. All Time "
                 "Best: 2.500 s\n"},
        VerbCase{"EventNobodyHooked", "toggle_on_off\nevent Function Nobody.Listens\n",
                 "[CORVANE] Skydash On\n"},
        VerbCase{"CarAtANanHeightIsNotOnTheFloor", "toggle_on_off\ncar nan\njump\n",
                 "[CORVANE] Skydash On\n"}),
    testing_support::ByName());

// --no-data-folder still makes the root but no corvane folder in it, while the attempt's result is
// posted as usual.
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

// The trace goes to standard error. It must end with the calls of the finishing collision in their
// order, down to the unload message, and begin with the registration of the reset variable and the
// release of its wrapper.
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

// reload loads the plugin twice and the plugin posts twice per load from its own thread, yet the
// warning is printed once; with --trace each such call is traced with its mark as well.
TEST(HostOptions, AHostCallFromAnotherThreadIsWarnedOfOnceAndTraced) {
  ScopedWorkDir dir;
  writeFile("run.session", "reload\n");
  const std::string warning =
      "corvane-host: warning: LogToChatbox called from a thread that is not the host's\n";
  // Chat posted from the worker thread still reaches the output in the order the plugin posted it.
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

// --help prints the usage and --version the host's and its interface's versions, both with exit 0.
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

void makeFolder(const char* path) {
  // Made in the working directory, for a case whose module or script is a folder.
  fs::create_directory(path);
}

// One command-line or script mistake: the host must exit with exitCode, and its standard error
// must contain message and hold exactly lines newlines.
struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;  // "@skydash" stands for the built module
  std::string script;                  // written to script.session when not empty
  int exitCode;
  std::string message;  // what standard error must say
  int lines;            // how many lines it has: usage errors add a hint
  // Run in the scratch directory before the host, to lay out what the case needs, such as a folder
  // or a FIFO in a module's place.
  void (*prepare)() = nullptr;
};
PRINT_CASE_AS(ErrorCase, name)

class HostErrors : public testing::TestWithParam<ErrorCase> {};

// Every case finds not-a-module.so in its directory, plus script.session when it has a script; an
// argument starting with '@' is replaced by that built module's path, so '@skydash' becomes the
// timer's module.
TEST_P(HostErrors, ExitWithAClearMessage) {
  const ErrorCase& c = GetParam();
  ScopedWorkDir dir;
  writeFile("not-a-module.so", "this is text, not a module\n");
  if (!c.script.empty()) {
    writeFile("script.session", c.script);
  }
  if (c.prepare != nullptr) {
    c.prepare();
  }
  std::vector<std::string> arguments;
  for (const auto& argument : c.arguments) {
    // The substring after '@' is the built module's name, so '@wrong_version_module' runs that
    // test module.
    arguments.push_back(argument.starts_with('@') ? module(argument.substr(1)).string() : argument);
  }
  const HostRun run = runHost(arguments);
  EXPECT_EQ(run.result.exitCode, c.exitCode);
  EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  // Counts the newlines of standard error: 1 for a plain error, 2 for a usage error, which adds
  // its hint line.
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), c.lines) << run.errors;
}

// The placeholder the argument loop turns into the built timer module.
const std::string kSkydash = "@skydash";
const std::string kScript = "script.session";

// Exit 1 where the module, the plugin or a report failed; 2 for a mistake in the command line or
// the script, or an unusable root; 0 where only a warning was printed, as in
// DataFolderCannotBeMade.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostErrors,
    testing::Values(
        ErrorCase{"MissingModule", {"missing.so"}, "", 1, "missing.so: cannot open module", 1},
        ErrorCase{
            "NotAModule", {"not-a-module.so"}, "", 1, "not-a-module.so: cannot open module", 1},
        ErrorCase{"ModuleIsAFolder",
                  {"folder.so"},
                  "",
                  1,
                  "folder.so: cannot open module: it is a folder",
                  1,
                  [] { makeFolder("folder.so"); }},
#if !defined(_WIN32)
        ErrorCase{"ModuleIsAFifo",
                  {"fifo.so"},
                  "",
                  1,
                  "fifo.so: cannot open module: it is a FIFO, not a regular file",
                  1,
                  [] { ASSERT_EQ(mkfifo("fifo.so", 0644), 0); }},
#endif
        ErrorCase{"ModuleWithoutRecord",
                  {"@pluginsdk"},
                  "",
                  1,
                  "not a plugin module: no exported symbol 'exports'",
                  1},
        ErrorCase{"WrongInterfaceVersion",
                  {"@wrong_version_module"},
                  "",
                  1,
                  "not a valid plugin module: interface version 94, this host needs 95",
                  1},
        ErrorCase{"ScriptIsAFolder",
                  {kSkydash, "folder.session"},
                  "",
                  2,
                  "corvane-host: folder.session: cannot be read: it is a folder",
                  1,
                  [] { makeFolder("folder.session"); }},
        ErrorCase{"UnknownCommand",
                  {kSkydash, kScript},
                  "toggle_on_off\n\nbogus 1\n",
                  2,
                  "script.session:3: unknown command 'bogus'",
                  1},
        ErrorCase{"CommandWithNoPluginLoaded",
                  {kSkydash, kScript},
                  "unload\ntoggle_on_off\n",
                  2,
                  "script.session:2: no plugin is loaded\n",
                  1},
        ErrorCase{"HelpIsTheConsolesWordInAScript",
                  {kSkydash, kScript},
                  "help\n",
                  2,
                  "script.session:1: unknown command 'help'\n",
                  1},
        ErrorCase{"ByteOrderMarkIsSkipped",
                  {kSkydash, kScript},
                  "\xEF\xBB\xBF"
                  "bogus\n",
                  2,
                  "script.session:1: unknown command 'bogus'\n",
                  1},
        ErrorCase{"ControlBytesEscaped",
                  {kSkydash, kScript},
                  "bo\x01gus\x7f\n",
                  2,
                  "unknown command 'bo\\x01gus\\x7f'",
                  1},
        ErrorCase{"LongWordCut",
                  {kSkydash, kScript},
                  std::string(100000, 'x') + "\n",
                  2,
                  "unknown command '" + std::string(40, 'x') + "'... (100000 bytes)\n",
                  1},
        ErrorCase{"WaitBelowZero",
                  {kSkydash, kScript},
                  "wait +0\nwait -1\n",
                  2,
                  "script.session:2: 'wait' takes a number of seconds, 0 or more: '-1' is below 0",
                  1},
        ErrorCase{"EventWithoutName",
                  {kSkydash, kScript},
                  "event \n",
                  2,
                  "script.session:1: 'event' takes an event's name: nothing is given",
                  1},
        ErrorCase{"PluginThrowsInASession",
                  {"@throwing_handler_module", kScript},
                  "event Function TestModule.ThrowingEvent\njump\n",
                  1,
                  "corvane-host: script.session:1: std::invalid_argument escaped the handler of "
                  "'Function TestModule.ThrowingEvent': bad car\n",
                  1},
        ErrorCase{"PluginThrowsAtTheLastUnload",
                  {"@throwing_on_unload_module", kScript},
                  "# nothing to play\n",
                  1,
                  "corvane-host: std::logic_error escaped onUnload or destroyInstance: unloaded "
                  "twice\n",
                  1},
        ErrorCase{"UnloadTwice",
                  {kSkydash, kScript},
                  "unload\nunload\n",
                  2,
                  "script.session:2: no plugin is loaded",
                  1},
        ErrorCase{"RootUnderAFile",
                  {"--root", "plain/root", kSkydash, kScript},
                  "jump\n",
                  2,
                  "plain/root: cannot be created: ",
                  1,
                  [] { writeFile("plain", "a file, not a folder"); }},
        ErrorCase{"DataFolderCannotBeMade",
                  {kSkydash, kScript},
                  "jump\n",
                  0,
                  "corvane-host: warning: cannot create the data folder corvane/data: ",
                  1,
                  [] { writeFile("corvane", "a file, not a folder"); }},
        ErrorCase{"UnknownOption", {"--fast", kSkydash}, "", 2, "unknown option '--fast'", 2},
        ErrorCase{"BadTimeout",
                  {"--validate", "--timeout", "soon", kSkydash},
                  "",
                  2,
                  "--timeout takes a whole number of seconds",
                  2},
        ErrorCase{"NoModule", {}, "", 2, "no module given", 2},
        ErrorCase{"TimeoutWithoutValidate",
                  {"--timeout", "5", kSkydash},
                  "",
                  2,
                  "--timeout only goes with --validate",
                  2},
        ErrorCase{"SeedWithoutValidate",
                  {"--seed", "5", kSkydash},
                  "",
                  2,
                  "--seed only goes with --validate",
                  2},
        ErrorCase{"SessionStepsWithListChecks",
                  {"--list-checks", "--session-steps", "5"},
                  "",
                  2,
                  "--session-steps only goes with --validate",
                  2},
        ErrorCase{"NegativeSeed",
                  {"--validate", "--seed", "-1", kSkydash},
                  "",
                  2,
                  "--seed takes a whole number from 0 to 18446744073709551615",
                  2},
        ErrorCase{"SeedBeyond64Bits",
                  {"--validate", "--seed", "18446744073709551616", kSkydash},
                  "",
                  2,
                  "--seed takes a whole number from 0 to 18446744073709551615",
                  2},
        ErrorCase{"NoSessions",
                  {"--validate", "--repeat", "0", kSkydash},
                  "",
                  2,
                  "--repeat takes a whole number of sessions from 1 to 100000",
                  2},
        ErrorCase{"StepsNotANumber",
                  {"--validate", "--session-steps", "many", kSkydash},
                  "",
                  2,
                  "--session-steps takes a whole number of steps from 1 to 10000000",
                  2},
        ErrorCase{"TraceWithValidate",
                  {"--validate", "--trace", kSkydash},
                  "",
                  2,
                  "--trace is a session's option: it cannot be used with --validate",
                  2},
        ErrorCase{"RootWithValidate",
                  {"--root", "r", "--validate", kSkydash},
                  "",
                  2,
                  "--root is a session's option",
                  2},
        ErrorCase{"JsonWithoutListChecks",
                  {"--json", kSkydash},
                  "",
                  2,
                  "--json only goes with --list-checks",
                  2},
        ErrorCase{"ListChecksWithAModule",
                  {"--list-checks", kSkydash},
                  "",
                  2,
                  "--list-checks takes no module",
                  2},
        ErrorCase{"ValidateTwoModules",
                  {"--validate", kSkydash, kSkydash},
                  "",
                  2,
                  "--validate takes one module",
                  2},
        ErrorCase{"UnknownCheck",
                  {"--validate", "--check", "speed", kSkydash},
                  "",
                  2,
                  "--check: no check has the id 'speed'",
                  2},
        ErrorCase{"UnknownSkip",
                  {"--validate", "--skip", "speed=slow", kSkydash},
                  "",
                  2,
                  "--skip: no check has the id 'speed'",
                  2},
        ErrorCase{"SkipWithoutReason",
                  {"--validate", "--skip", "events", kSkydash},
                  "",
                  2,
                  "--skip needs its reason: --skip ID=REASON",
                  2},
        ErrorCase{"SkipWithAnEmptyReason",
                  {"--validate", "--skip", "events=", kSkydash},
                  "",
                  2,
                  "--skip needs its reason",
                  2},
        ErrorCase{"SkipOfACheckNotChosen",
                  {"--validate", "--check", "record", "--skip", "events=slow", kSkydash},
                  "",
                  2,
                  "--skip events: that check is not among those --check runs",
                  2},
        ErrorCase{"ReportCannotBeWritten",
                  {"--validate", "--report-json", "missing/report.json", kSkydash},
                  "",
                  1,
                  "corvane-host: cannot write the JSON report missing/report.json: No such file "
                  "or directory\n",
                  1},
        ErrorCase{"JunitReportCannotBeWritten",
                  {"--validate", "--junit", "missing/report.xml", kSkydash},
                  "",
                  1,
                  "corvane-host: cannot write the JUnit report missing/report.xml: No such file "
                  "or directory\n",
                  1},
        ErrorCase{"JunitTookTheModule",
                  {"--validate", "--junit", kSkydash},
                  "",
                  2,
                  "--validate takes one module, and none is left: --junit took '",
                  2},
        ErrorCase{"OneFileForBothReports",
                  {"--validate", "--junit", "report", "--report-json", "sub/../report", kSkydash},
                  "",
                  2,
                  "--junit and --report-json name the same file, 'report': one report would "
                  "overwrite the other",
                  2,
                  [] { fs::create_directory("sub"); }},
        ErrorCase{"OneFileLinkedForBothReports",
                  {"--validate", "--junit", "report", "--report-json", "linked", kSkydash},
                  "",
                  2,
                  "--junit and --report-json name the same file",
                  2,
                  [] {
                    // An empty file given a second name through a hard link.
                    writeFile("report", "");
                    // Two names for one file: the host must see that the reports would share a
                    // file even though the names differ, as OneFileForBothReports shows with
                    // 'sub/../report'.
                    fs::create_hard_link("report", "linked");
                  }},
        ErrorCase{"ReportToStandardOutput",
                  {"--validate", "--junit", "-", kSkydash},
                  "",
                  2,
                  "--junit takes a file name: '-' would be standard output, which carries the "
                  "checks' lines",
                  2},
        ErrorCase{"DataFileAbsolute",
                  {"--validate", "--data-file", "/etc/passwd", kSkydash},
                  "",
                  2,
                  "--data-file takes a path inside the data folder, relative to it: "
                  "'/etc/passwd' is absolute",
                  2},
        ErrorCase{"DataFileLeadingOut",
                  {"--validate", "--data-file", "sub/../../skydash.data", kSkydash},
                  "",
                  2,
                  "'sub/../../skydash.data' leads out of it",
                  2},
        ErrorCase{
            "DataFileEmpty", {"--validate", "--data-file", "", kSkydash}, "", 2, "is empty", 2},
        ErrorCase{"DataFileTheFolderItself",
                  {"--validate", "--data-file", "./", kSkydash},
                  "",
                  2,
                  "'./' names no file",
                  2},
        ErrorCase{"DataFileWithoutValidate",
                  {"--data-file", "skydash.data", kSkydash},
                  "",
                  2,
                  "--data-file only goes with --validate",
                  2},
        ErrorCase{"OptionWithoutItsValue",
                  {"--validate", kSkydash, "--junit"},
                  "",
                  2,
                  "--junit needs FILE",
                  2}),
    testing_support::ByName());

// --- paths with any character ----------------------------------------------------------------

// Characters outside every ANSI code page, and Windows-1252 punctuation that a code page would
// quietly turn into other characters.
const std::string kUnicodeName = "テスト Ελληνικά ’€";

// The module is copied under a non-ASCII name into a folder named the same way, with the script
// and the root likewise; the run must find all three, write the record under that root and print
// no error.
TEST(HostUnicodePaths, RootModuleAndScriptMayHoldAnyCharacter) {
  ScopedWorkDir dir;
  const fs::path folder = fs::absolute(pathFromUtf8(kUnicodeName));
  fs::create_directory(folder);
  const fs::path copied = folder / pathFromUtf8("スカイ’€ " + moduleFileName("skydash"));
  fs::copy_file(module("skydash"), copied);
  const fs::path script = folder / pathFromUtf8("練習’€.session");
  writeFile(script, "toggle_on_off\nattempt 2\n");
  const fs::path root = folder / pathFromUtf8("ルート’€");
  // The paths reach the host as UTF-8 text, which it must turn back into the same paths.
  const HostRun run = runHost({"--root", utf8Of(root), utf8Of(copied), utf8Of(script)});
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  EXPECT_NE(run.result.output.find("Time to ceiling: 2.000 s"), std::string::npos)
      << run.result.output;
  EXPECT_EQ(readFile(root / RECORD_PATH), "2");
  EXPECT_EQ(run.errors, "");
}

// The temporary folder's variables point at a folder with such a name; the validation must run
// there and leave nothing in it.
TEST(HostUnicodePaths, ValidatesAModuleWithTheTemporaryFolderAnywhere) {
  ScopedWorkDir dir;
  const ScopedTempFolder temp(pathFromUtf8("temp " + kUnicodeName));
  const fs::path copied = fs::absolute(pathFromUtf8("スカイ’€ " + moduleFileName("skydash")));
  fs::copy_file(module("skydash"), copied);
  const HostRun run = runHost({"--validate", utf8Of(copied)});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  // The first line names the module as given, so the non-ASCII name must come back unchanged.
  EXPECT_TRUE(run.result.output.starts_with("Validating " + utf8Of(copied) + "\n"))
      << run.result.output;
  EXPECT_EQ(temp.leftovers(), "") << "left in the temporary folder";
}

#if !defined(_WIN32)
// The host run through the shell, for what a plain run cannot set up: a closed standard input,
// an output that cannot be written, a signal.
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
  // '<&-' closes standard input before the host starts, so it cannot be read at all; the host
  // exits 2 and names it.
  const HostRun run = runHostInShell("exec \"$0\" \"$1\" <&-");
  EXPECT_EQ(run.result.exitCode, 2);
  EXPECT_EQ(run.errors, "corvane-host: <stdin>: cannot be read: it is closed\n");
}

TEST(HostStreams, AnOutputThatCannotBeWrittenIsAnError) {
  ScopedWorkDir dir;
  writeFile("run.session", "toggle_on_off\nattempt 2\n");
  // Every write to /dev/full fails, so standard output cannot be written; the host must say so and
  // exit 1.
  const HostRun run = runHostInShell("exec \"$0\" \"$1\" run.session >/dev/full");
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(run.errors, "corvane-host: cannot write to standard output\n");
}

// 'sleep 30 |' keeps standard input open without data. The shell sends SIGINT after 2 s and waits:
// the host must unload the plugin and exit 130, the shell's 128 plus SIGINT's number 2.
TEST(HostStreams, InterruptUnloadsThePluginThenExits130) {
  ScopedWorkDir dir;
  // Standard input stays open and silent until the host is interrupted.
  const HostRun run = runHostInShell(
      "sleep 30 | \"$0\" \"$1\" & host=$!; sleep 2; kill -INT $host; wait $host; "
      "echo \"exit $?\"");
  EXPECT_EQ(run.result.output, "[CORVANE] Skydash Loaded\n[CORVANE] Skydash Unloaded\nexit 130\n");
}
#endif

// --- validation ------------------------------------------------------------------------------

// The registered checks, as --list-checks --json gives them.
nlohmann::json listedChecks() {
  ScopedWorkDir dir;
  const HostRun run = runHost({"--list-checks", "--json"});
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  return nlohmann::json::parse(run.result.output)["checks"];
}

// A report the host wrote, parsed; null when it is missing.
nlohmann::json readJsonReport(const fs::path& path) {
  const std::optional<std::string> text = readFile(path);
  return text ? nlohmann::json::parse(*text) : nlohmann::json();
}

// The report's entry for the check with that id; null when there is none.
nlohmann::json checkInReport(const nlohmann::json& report, const std::string& id) {
  for (const auto& check : report["checks"]) {
    if (check["id"] == id) {
      return check;
    }
  }
  return nlohmann::json();
}

// The JUnit report's testcase element for the check with that id; empty when there is none.
std::string junitCase(const std::string& report, const std::string& id) {
  // The pattern closes on the quotes around the id, so 'record' matches no longer id that contains
  // it; the case starts at the last '<testcase classname=' before it and ends just before its
  // '</testcase>'.
  const std::size_t named = report.find("\" name=\"" + id + "\" time=");
  const std::size_t at = report.rfind("<testcase classname=\"", named);
  return named == std::string::npos || at == std::string::npos
             ? ""
             : report.substr(at, report.find("</testcase>", at) - at);
}

// A check's result as the text report gives it, its listed and wrapped lines joined back:
// "STATUS  title: finding; finding"; empty when the report has no line for that id.
std::string textResult(const std::string& output, const std::string& id) {
  std::istringstream lines(output);
  std::string result;
  bool found = false;
  bool listed = false;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t text = line.find_first_not_of(' ');
    if (text == 2 && line.size() > 8) {  // "  STATUS  id  title"
      const std::string rest = line.substr(8);
      // Only the first word after the status is taken as the id, so 'event-time' is not matched by
      // 'events' or the reverse.
      found = rest.substr(0, rest.find(' ')) == id;
      listed = false;
      if (found) {
        const std::size_t title = rest.find_first_not_of(' ', rest.find(' '));
        // Four characters from column 2 are the status, then two spaces and the title, skipping
        // the spaces after the id.
        result = line.substr(2, 4) + "  " + rest.substr(title);
      }
    } else if (found && text == 12) {  // a finding's line, wrapped
      // A wrapped line joins the finding before it with one space.
      result += " " + line.substr(text);
    } else if (found && text == 10) {  // a finding, listed
      result += (listed ? "; " : ": ") + line.substr(text);
      listed = true;
    } else {
      found = false;
    }
  }
  return result;
}

// The timer under --strict with every report and an output folder: no warning or failure anywhere,
// valid JUnit, one JSON entry per listed check, and the output of each check that ran kept.
TEST(HostValidate, PassesEveryCheckOnTheTimerUnderStrict) {
  ScopedWorkDir dir;
  const HostRun run = runHost({"--validate", "--strict", "--report-json", "report.json", "--junit",
                               "report.xml", "--output-dir", "output", module("skydash").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_EQ(run.result.output.find("WARN"), std::string::npos) << run.result.output;
  EXPECT_EQ(run.result.output.find("FAIL"), std::string::npos) << run.result.output;
  EXPECT_TRUE(
      textResult(run.result.output, "event-time").starts_with("PASS  time per game event: median "))
      << run.result.output;
  EXPECT_EQ(junitSchemaErrors("report.xml"), "");
  // Named by the module's file, not where it lies: the same on every machine.
  const std::string suite = readFile("report.xml").value_or("");
  EXPECT_NE(suite.find("<testsuite name=\"" + moduleFileName("skydash") + "\""), std::string::npos)
      << suite;
  EXPECT_NE(suite.find("<testcase classname=\"corvane-host.validate.skydash\" name=\"record\""),
            std::string::npos)
      << suite;
  const nlohmann::json checks = listedChecks();
  // The summary's count must equal the registry's, so no check was dropped from the run.
  EXPECT_NE(run.result.output.find("Validation: " + std::to_string(checks.size()) + " checks, "),
            std::string::npos)
      << run.result.output;
  const nlohmann::json report = readJsonReport("report.json");
  ASSERT_FALSE(report.is_null());
  EXPECT_EQ(report["complete"], true);
  // The module's SHA-256 digest in hex: 32 bytes, 64 characters.
  EXPECT_EQ(report["module"]["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(report["checks"].size(), checks.size());
  const std::string junit = readFile("report.xml").value_or("");
  for (const auto& check : checks) {
    const std::string id = check["id"];
    EXPECT_NE(checkInReport(report, id)["status"], "FAIL") << id;
    EXPECT_EQ(junitCase(junit, id).find("<failure"), std::string::npos) << id;
    // A skipped check's process never ran, so there are no output files to look for.
    if (checkInReport(report, id)["status"] != "SKIP") {
      EXPECT_TRUE(fs::exists(fs::path("output") / (id + ".stdout"))) << id;
      EXPECT_TRUE(fs::exists(fs::path("output") / (id + ".stderr"))) << id;
    }
  }
  const nlohmann::json eventTime = checkInReport(report, "event-time")["measurements"];
  EXPECT_TRUE(eventTime.contains("median_us") && eventTime.contains("p99_us")) << eventTime;
  // The timer hooks two events: each is fired the rounds of every world state.
  EXPECT_EQ(eventTime.value("events", 0.0), 2 * checks::kEventTimeRounds * kWorldStates)
      << eventTime;
  const nlohmann::json longSession = checkInReport(report, "long-session")["measurements"];
  if (!kSanitized) {  // a sanitizer makes each event cost some 20 times as much: a shorter session
    EXPECT_GE(longSession.value("events", 0.0), static_cast<double>(checks::kLongSessionEvents))
        << longSession;
  }
  // The worst single event must fit within a frame even in a sanitized build.
  EXPECT_LE(longSession.value("worst_us", 1e9), checks::kFrameMicroseconds) << longSession;
  EXPECT_TRUE(longSession.contains("median_us") && longSession.contains("p99_us")) << longSession;
  // Its quiet calls allocate nothing and touch no file, where that is counted; the one call that
  // stores a new best posts its result, and is shown, not held against it.
  const nlohmann::json quiet = checkInReport(report, "quiet-events");
  ASSERT_EQ(quiet["status"], "PASS") << quiet.dump();
  const nlohmann::json& counted = quiet["measurements"];
  // More than 2000 quiet calls must have been measured, with none allocating or touching a file.
  EXPECT_GT(counted["quiet_calls"].get<double>(), 2000) << counted;
  EXPECT_EQ(counted.value("heap_blocks", 0.0), 0) << counted;
  EXPECT_EQ(counted.value("file_operations", 0.0), 0) << counted;
  // Where file operations are counted at all, the notes must name the one posting call that
  // touched files.
  if (counted.contains("file_operations")) {
    EXPECT_NE(quiet["notes"].dump().find("1 call that posted or took text touched files ("),
              std::string::npos)
        << quiet["notes"];
  }
}

// A correct plugin with a thread of its own, joined at unload, which allocates all the while:
// the system may still list the thread for a moment after the join, and the heap and the files
// of the whole process are not its handler's. A false alarm now and then is a defect: it must
// pass every run.
TEST(HostValidate, PassesAPluginWithAJoinedThreadOfItsOwnEveryRun) {
  ScopedWorkDir dir;
  const std::string plugin = module("joined_worker_module").string();
  // Twenty runs of the two checks that the thread could trip, each required to pass, then one
  // strict run of every check with no warning.
  constexpr int kRuns = 20;
  for (int run = 1; run <= kRuns; ++run) {
    const HostRun checked = runHost(
        {"--validate", "--strict", "--check", "resources-left", "--check", "quiet-events", plugin});
    ASSERT_EQ(checked.result.exitCode, 0) << "run " << run << ":\n" << checked.result.output;
  }
  const HostRun whole = runHost({"--validate", "--strict", plugin});
  EXPECT_EQ(whole.result.exitCode, 0) << whole.result.output;
  EXPECT_EQ(whole.result.output.find("WARN"), std::string::npos) << whole.result.output;
}

// The default per-check deadline in seconds, and the unit of
// AHangingModuleEndsWithinChecksTimesTheTimeout's bound.
constexpr int kShortTimeout = 2;

// One module built to fail one check, the reason its failure must give, and the conditions under
// which the case can be shown at all.
struct BadModuleCase {
  const char* name;             // the module
  const char* check;            // the id of a check that must fail
  const char* reason;           // what its line must say
  bool needsHeapCount = false;  // shown only where the host counts a module's heap blocks
  bool strict = false;          // fails only under --strict
  // Each check's deadline: short, so that a hanging module's run ends soon, but room for a
  // module that is slow on purpose on a loaded machine.
  int timeout = kShortTimeout;
  const char* notOnWindows = nullptr;  // why the module cannot be made there
  bool needsMemcheck = false;          // shown only where memcheck can run the host's child
  bool needsNamespaces = false;        // shown only where a check's process gets namespaces
};
PRINT_CASE_AS(BadModuleCase, name)

// Why a check's process gets no namespaces of its own here, as a validation notes it; empty
// where it gets them (and on Windows, which has none to give).
const std::string& whyNoNamespaces() {
  static const std::string why = [] {
    const ScratchFolder folder = testing_support::madeScratch("skydash-namespaces");
    const fs::path report = folder.path() / "report.json";
    const SubprocessResult run = runSubprocess(builtProgram("corvane-host"),
                                               {"--validate", "--check", "record", "--report-json",
                                                report.string(), module("skydash").string()},
                                               120);
    const std::string notes = readFile(report).value_or("no report: " + run.output);
    const std::size_t note = notes.find("ran without namespaces of their own");
    return note == std::string::npos ? std::string() : notes.substr(note);
  }();
  return why;
}

// Every listed check must appear as some row's check (EveryCheckHasAModuleThatFailsIt). A row
// gives a longer timeout where its module is slow on purpose: 20 s for slow_handler_module, 60 s
// for those run under memcheck.
const BadModuleCase kBadModules[] = {
    {"wrong_version_module", "record", "interface version 94, this host needs 95"},
    {"no_delete_me_module", "record", "not a plugin module: no exported symbol 'deleteMe'"},
    {"empty_name_module", "record", "the export record's plugin name is empty"},
    {"two_instances_module", "single-instance", "a second createInstance gave another handle"},
    {"crashing_on_load_module", "cold-load", "crashed: "},
    {"hanging_on_load_module", "cold-load", "timed out after 2 s"},
    {"throwing_on_load_module", "cold-load",
     "std::runtime_error escaped createInstance or onLoad: the settings file is missing"},
    {"throwing_on_unload_module", "cold-load",
     "std::logic_error escaped onUnload or destroyInstance: unloaded twice"},
    {"handle_in_global_module", "load-cycles",
     "cycle 1: the plugin still holds 1 of its two host handles"},
    {"no_exit_release_module", "unload-without-destroy",
     "the plugin still holds 2 of its two host handles"},
    {"owning_callable_module", "nothing-left",
     "something besides the module's handle owns the instance"},
    {"throwing_command_module", "command-words",
     "std::out_of_range escaped the command 'explode': no word 3"},
    {"throwing_handler_module", "events",
     "std::invalid_argument escaped the handler of 'Function TestModule.ThrowingEvent': bad car"},
    {"slow_handler_module", "event-time", "the median game event costs ", false, false, 20},
    {"rare_stall_module", "event-time", "the 99th percentile of a game event's cost is", false,
     true},
    {"thread_left_running_module", "resources-left", "1 more threads running after unload"},
    {"leaking_module", "heap-per-cycle", "1.00 heap blocks left per load/unload cycle", true},
    {"writing_outside_module", "files-outside",
     "outside the data folder corvane/data: created settings.ini"},
    {"stoi_data_module", "hostile-data",
     "counter.data as an empty file: std::invalid_argument escaped createInstance or onLoad: stoi"},
    {"fifo_blocking_module", "hostile-data", "blocking.data as a FIFO: timed out after 2 s", false,
     false, kShortTimeout, "a Windows file system has no FIFO"},
    {"allocating_handler_module", "quiet-events",
     "'Function TestModule.AllocatingCollision': 1200 of 1200 quiet calls allocated from the heap "
     "(1200 blocks)",
     true, true},
    // Under Wine each of its file calls and each reading of the I/O counters goes through the
    // Wine server: the check took 1.6 s at a load average of 10, over 2 s at 12 to 23.
    {"file_touching_module", "quiet-events",
     "'Function TestModule.LoggedEvent': 1200 of 1200 quiet calls touched files (", false, true,
     10},
    // Room for shrinking: at most 100 candidates, 3 slow ones, two timeouts in all.
    {"sequence_crash_module", "random-sessions", "crashed: ", false, false, 30},
    // The C++ runtime's message when it ends the process, in the crash's reason.
    {"noexcept_throw_module", "cold-load",
     "; terminate called after throwing an instance of 'std::runtime_error': the settings are "
     "unreadable"},
    {"destructor_throw_module", "cold-load",
     "; terminate called after throwing an instance of 'std::runtime_error': the settings cannot "
     "be saved"},
    {"thread_throw_module", "cold-load",
     "; terminate called after throwing an instance of 'std::runtime_error': the worker found no "
     "car"},
    {"unjoined_thread_module", "cold-load", "; terminate called without an active exception"},
    // One load's millionth event is far past what the other checks fire: a crash on the 5,001st,
    // a 50 ms stall on every 1,000th.
    {"late_crash_module", "long-session", "crashed: "},
    {"frame_stall_module", "long-session", "more than a 120 Hz frame (8.3 ms): a dropped frame"},
    // Under memcheck a child takes seconds, not milliseconds.
    {"freed_sender_module", "memory-errors", "Invalid read of size 1 (Address 0x", false, false, 60,
     nullptr, true},
    {"lost_block_module", "memory-errors", "definitely lost", false, false, 60, nullptr, true},
    {"unset_counts_module", "memory-errors",
     "Conditional jump or move depends on uninitialised value(s): at ", false, false, 60, nullptr,
     true},
    {"reused_record_module", "load-cycles",
     "cycle 1: the export record changed: its plugin version was '1.0', now 'load 1'"},
    // Every other change of the process's state: HostProcessState below.
    {"signals_left_module", "process-state",
     "left changed by the plugin: the disposition of SIGINT: a handler at "},
    // The host's rules, which every check that loads the plugin holds it to (tests below).
    {"other_thread_chat_module", "cold-load",
     "LogToChatbox called from a thread that is not the host's"},
    {"twice_hooked_module", "events",
     "'Function TestModule.SharedEvent' was hooked again while still hooked: HookEvent replaced "
     "the plugin's earlier callable for it",
     false, true},
    // What outlives a check, seen where its process has namespaces of its own.
    {"tmp_writing_module", "files-outside",
     "outside the data folder corvane/data: created tmp/tmp-writing-plugin.log", false, false,
     kShortTimeout, "Windows has no /tmp", false, true},
    {"helper_starting_module", "cold-load",
     "processes the plugin started were still running when the check's process ended", false, false,
     kShortTimeout, "a check's job object holds what it starts", false, true},
};

// Why the case cannot be shown here; empty when it can.
std::string whyNotHere(const BadModuleCase& c) {
  if (c.needsHeapCount && !CORVANE_HOST_COUNTS_HEAP) {
    return kHeapUncountableReason;
  }
  if (c.needsMemcheck) {
    if (std::string why = host::whyNoMemcheck(); !why.empty()) {
      return why;
    }
  }
#if defined(_WIN32)
  if (c.notOnWindows != nullptr) {
    return c.notOnWindows;
  }
#endif
  if (c.needsNamespaces && !whyNoNamespaces().empty()) {
    return whyNoNamespaces();
  }
  return "";
}

class HostValidateBadModule : public testing::TestWithParam<BadModuleCase> {
 protected:
  // --validate on the case's module with these arguments too, and the strictness it needs.
  HostRun validate(std::vector<std::string> arguments) const {
    // The case's arguments come between '--validate --timeout N' and the module, with --strict
    // after them when the row needs it: slow_handler_module runs '--validate --timeout 20 ...
    // module'.
    const BadModuleCase& c = GetParam();
    arguments.insert(arguments.begin(), {"--validate", "--timeout", std::to_string(c.timeout)});
    if (c.strict) {
      arguments.push_back("--strict");
    }
    arguments.push_back(module(c.name).string());
    return runHost(arguments);
  }
};

// The module must fail its check in all three reports: the JSON entry with the row's reason, the
// JUnit case with a failure element, and the text line that starts with FAIL and carries the
// reason.
TEST_P(HostValidateBadModule, FailsInEveryReport) {
  const BadModuleCase& c = GetParam();
  if (const std::string why = whyNotHere(c); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ScopedWorkDir dir;
  const ScopedTempFolder temp("temp");
  const HostRun run = validate({"--report-json", "report.json", "--junit", "report.xml"});
  ASSERT_TRUE(run.result.started);
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output << run.errors;
  const nlohmann::json whole = readJsonReport("report.json");
  const nlohmann::json check = checkInReport(whole, c.check);
  // But for a shrunk random session's own folder, which the report names.
  EXPECT_EQ(temp.leftovers(whole.dump()), "") << "left in the temporary folder";
  ASSERT_FALSE(check.is_null()) << run.result.output;
  EXPECT_EQ(check["status"], "FAIL");
  EXPECT_NE(check["reasons"].dump().find(c.reason), std::string::npos) << check.dump();

  const std::string testcase = junitCase(readFile("report.xml").value_or(""), c.check);
  EXPECT_NE(testcase.find("<failure message="), std::string::npos) << testcase;
  EXPECT_EQ(junitSchemaErrors("report.xml"), "");

  const std::string report = run.result.output;
  const std::string failed = textResult(report, c.check);
  // The text result begins with FAIL and the same title that the JSON report gives.
  EXPECT_TRUE(failed.starts_with("FAIL  " + check["title"].get<std::string>() + ": ")) << report;
  EXPECT_NE(failed.find(c.reason), std::string::npos) << failed;
  // Nothing but the report: the plugin's and the runtime's own output stay out of it. Its lines
  // fit a CI log's width, but for a word longer than that and a command to copy.
  for (std::size_t start = 0; start < report.size();) {
    const std::size_t end = report.find('\n', start);
    const std::string text = report.substr(start, end - start);
    EXPECT_TRUE(text.starts_with("Validating ") || text.starts_with("  PASS  ") ||
                text.starts_with("  WARN  ") || text.starts_with("  FAIL  ") ||
                text.starts_with("  SKIP  ") || text.starts_with("          ") ||
                text.starts_with("Validation: "))
        << text;
    // A line may run past 100 characters only as the Validating line, as one word that cannot be
    // broken (no space from column 12 on), or as a replay command.
    EXPECT_TRUE(text.size() <= 100 || text.starts_with("Validating ") ||
                text.find(' ', 12) == std::string::npos ||
                text.find("replay: ") != std::string::npos)
        << text;
    // When no newline follows, the last line has been read and the loop ends.
    start = end == std::string::npos ? report.size() : end + 1;
  }
}

// Run alone, the check is the report's only entry and it fails. With '--skip ID=REASON' added it
// is skipped: the run exits 0, the child never runs, and JUnit marks the case skipped.
TEST_P(HostValidateBadModule, AloneFailsSkippedPasses) {
  const BadModuleCase& c = GetParam();
  if (const std::string why = whyNotHere(c); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ScopedWorkDir dir;
  const HostRun alone = validate({"--check", c.check, "--report-json", "alone.json"});
  EXPECT_EQ(alone.result.exitCode, 1) << alone.result.output;
  const nlohmann::json aloneReport = readJsonReport("alone.json");
  ASSERT_EQ(aloneReport["checks"].size(), 1u) << alone.result.output;
  EXPECT_EQ(aloneReport["checks"][0]["id"], c.check);
  EXPECT_EQ(aloneReport["checks"][0]["status"], "FAIL");

  const HostRun skipped =
      validate({"--check", c.check, "--skip", std::string(c.check) + "=a known fault",
                "--report-json", "skipped.json", "--junit", "skipped.xml"});
  EXPECT_EQ(skipped.result.exitCode, 0) << skipped.result.output;
  EXPECT_TRUE(
      textResult(skipped.result.output, c.check).ends_with(": skipped by request: a known fault"))
      << skipped.result.output;
  const nlohmann::json check = checkInReport(readJsonReport("skipped.json"), c.check);
  EXPECT_EQ(check["status"], "SKIP");
  EXPECT_EQ(check["child"]["ended"], "not-run");
  EXPECT_NE(junitCase(readFile("skipped.xml").value_or(""), c.check).find("<skipped message="),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modules, HostValidateBadModule, testing::ValuesIn(kBadModules),
                         testing_support::ByName());

// The checks come from the host, so a new check without a failing row in kBadModules fails here.
TEST(HostValidateChecks, EveryCheckHasAModuleThatFailsIt) {
  for (const auto& check : listedChecks()) {
    const std::string id = check["id"];
    EXPECT_TRUE(std::any_of(std::begin(kBadModules), std::end(kBadModules),
                            [&id](const BadModuleCase& c) { return id == c.check; }))
        << "no module in the table fails the check " << id;
  }
}

// The README's rows, in their order, must equal the (id, title) pairs --list-checks gives, so a
// table out of order fails too.
TEST(HostValidateChecks, TheReadmesTableListsEveryCheck) {
  // The rows of the README's check table: "| `id` | title | fails when |", up to its end.
  const std::string readme = readFile(testData("README.md")).value_or("");
  const std::size_t table = readme.find("| id | check | fails when |\n|---|---|---|\n");
  ASSERT_NE(table, std::string::npos);
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(readme.substr(table));
  std::string line;
  std::getline(lines, line);  // the header
  std::getline(lines, line);  // its rule
  while (std::getline(lines, line) && line.starts_with("| `")) {
    // In a row '| `events` | a title | ...' the id runs from column 3 to the closing backtick; the
    // title starts 4 past it, after '` | ', and ends before the next ' |'.
    const std::size_t idEnd = line.find('`', 3);
    const std::size_t titleEnd = line.find(" |", idEnd + 4);
    rows.emplace_back(line.substr(3, idEnd - 3), line.substr(idEnd + 4, titleEnd - idEnd - 4));
  }
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& check : listedChecks()) {
    listed.emplace_back(check["id"], check["title"]);
  }
  EXPECT_EQ(rows, listed);
}

// "1000000" as the README writes it: "1,000,000".
TEST(HostValidateChecks, TheReadmesCountsAreTheChecks) {
  const std::string readme = readFile(testData("README.md")).value_or("");
  const std::string states = std::to_string(kWorldStates) + " world states of `events`";
  // Built from the same constants the checks use, so changing a count without changing the README
  // fails.
  const std::string eventTime =
      withThousands(checks::kEventTimeRounds * kWorldStates) + " calls of each hooked event (" +
      std::to_string(checks::kEventTimeRounds) + " in each of the " + states + ")";
  EXPECT_NE(readme.find(eventTime), std::string::npos) << eventTime;
  const std::string longSession =
      "at least " + withThousands(checks::kLongSessionEvents) + " game events";
  EXPECT_NE(readme.find(longSession), std::string::npos) << longSession;
}

// The code spans of the first column of the README's session table, from its first row
// ("| `freeplay on\\|off` | ...") to its end, with the table's escaped '|' read back.
std::vector<std::string> readmeSessionLines() {
  const std::string readme = readFile(testData("README.md")).value_or("");
  std::vector<std::string> usages;
  const std::size_t first = readme.find("| `freeplay");
  if (first == std::string::npos) {
    return usages;
  }
  std::istringstream lines(readme.substr(first));
  // The loop stops at the first line that does not start with '| `', which is the end of the
  // table.
  for (std::string line; std::getline(lines, line) && line.starts_with("| `");) {
    // The first column, up to and including the backtick before ' |'; each pair of backticks in it
    // is one usage, so a cell with two code spans gives two usages.
    const std::string column = line.substr(0, line.find("` |") + 1);
    for (std::size_t open = column.find('`'); open != std::string::npos;) {
      const std::size_t close = column.find('`', open + 1);
      std::string usage = column.substr(open + 1, close - open - 1);
      // '\|' in the table stands for '|': '`freeplay on\|off`' gives 'freeplay on|off'.
      for (std::size_t bar; (bar = usage.find("\\|")) != std::string::npos;) {
        usage.erase(bar, 1);
      }
      usages.push_back(usage);
      open = column.find('`', close + 1);
    }
  }
  return usages;
}

// Both sides are sorted, so the README may order its rows freely, but every usage the help shows
// must be in the table, and no other.
TEST(HostSessionLanguage, TheReadmesTableShowsEveryLineTheHelpShows) {
  std::vector<std::string> readme = readmeSessionLines();
  std::vector<std::string> help = sessionUsages();
  std::sort(readme.begin(), readme.end());
  std::sort(help.begin(), help.end());
  EXPECT_EQ(readme, help);
}

// Runs as an unprivileged user in a child: locking_module changes permissions in its scratch
// folder, and the host must still remove all of it.
TEST(HostValidateScratch, IsRemovedWhateverThePluginDidToItsPermissions) {
  // As an unprivileged user: root removes what it may not change.
  EXPECT_CHILD_PASSES(testing_support::runUnprivilegedInChild([]() -> std::string {
    // Where read-only files can be written all the same, nothing would be shown, so the child
    // skips.
    if (!testing_support::readOnlyFilesBindHere()) {
      testing_support::skipChild("read-only files are written here all the same");
    }
    ScopedWorkDir dir;
    const ScopedTempFolder temp("temp");
    const SubprocessResult result = runSubprocess(
        builtProgram("corvane-host"),
        {"--validate", "--check", "cold-load", module("locking_module").string()}, 120);
    if (result.exitCode != 0) {
      return "the validation failed: " + result.output;
    }
    const std::string left = temp.leftovers();
    return left.empty() ? "" : "left in the temporary folder: " + left;
  }));
}

TEST(HostValidateScratch, RemovesOnlyTheFoldersOfValidationsThatAreGone) {
  ScopedWorkDir dir;
  const ScopedTempFolder temp("temp");
  // Each folder holds check/home/canary.txt, plus the held mark when marked.
  const auto makeFolder = [&temp](const std::string& name, bool marked) {
    fs::create_directories(temp.path() / name / "check" / "home");
    writeFile(temp.path() / name / "check" / "home" / "canary.txt", "left\n");
    if (marked) {
      writeFile(temp.path() / name / kHeldMark, "");
    }
  };
  // Left by validations killed outright: marked, held by none.
  makeFolder("corvane-validate-12", true);
  makeFolder("corvane-random-sessions-34", true);
  // To be left alone: held by a live process (this one), never held (an older host's), and
  // names the host does not make.
  ScratchFolder live;
  std::string reason;
  ASSERT_TRUE(live.makeHeld("corvane-validate", reason)) << reason;
  makeFolder("corvane-validate-56", false);
  makeFolder("corvane-validate-7x", true);
  makeFolder("corvane-validate-", true);
  makeFolder("skydash-validate-8", true);
  // Every name the run must leave: the held folder, an unmarked one, names with a non-numeric or
  // empty suffix, and one with another prefix.
  std::set<std::string> kept = {utf8Of(live.path().filename()), "corvane-validate-56",
                                "corvane-validate-7x", "corvane-validate-", "skydash-validate-8"};
#if !defined(_WIN32)
  // A link by a matching name, to a folder that looks abandoned: neither is touched.
  makeFolder("elsewhere", true);
  // A link with a matching name to a marked folder: neither the link nor the folder it points at
  // may be removed.
  fs::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "corvane-validate-9");
  kept.insert({"elsewhere", "corvane-validate-9"});
  // Only root can give a folder to another user; a folder the runner does not own must be left.
  if (geteuid() == 0) {  // another user's
    makeFolder("corvane-validate-10", true);
    ASSERT_EQ(chown((temp.path() / "corvane-validate-10").c_str(), 65534, 65534), 0);
    kept.insert("corvane-validate-10");
  }
#endif
  const HostRun run = runHost({"--validate", "--check", "record", module("skydash").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output << run.errors;
  EXPECT_EQ(run.errors, "");
  std::set<std::string> left;
  std::istringstream names(temp.leftovers());
  for (std::string name; std::getline(names, name);) {
    left.insert(name);
  }
  // Compared as sets: the two abandoned folders must be gone and all the others still there.
  EXPECT_EQ(left, kept);
  // The live folder keeps its mark, so the pruning did not take it for abandoned.
  EXPECT_TRUE(fs::exists(live.path() / kHeldMark));
}

// chatty_module prints beyond the bound. The kept stdout file begins with a line of 1023 x's and
// ends with a note of the 2 MiB not kept; none of it reaches the host's own output, and standard
// error is kept whole.
TEST(HostValidateOutput, KeepsEachChecksOutputUpToItsBound) {
  ScopedWorkDir dir;
  const HostRun run = runHost({"--validate", "--check", "cold-load", "--output-dir", "output",
                               module("chatty_module").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_EQ(run.result.output.find("xxx"), std::string::npos) << "the plugin's output leaked";
  const std::string output = readFile("output/cold-load.stdout").value_or("");
  EXPECT_TRUE(output.starts_with(std::string(1023, 'x') + "\n"));
  EXPECT_TRUE(output.ends_with("\n[corvane-host: " + std::to_string(2 * 1024 * 1024) +
                               " more bytes not kept]\n"))
      << output.substr(output.size() - std::min<std::size_t>(output.size(), 80));
  EXPECT_EQ(readFile("output/cold-load.stderr"), "chatty on standard error\n");
}

// memcheck's XML log must be whole, with its closing element present, and the temporary folder it
// was written in must be removed.
TEST(HostValidateMemoryErrors, KeepsMemchecksWholeLogInTheOutputFolder) {
  if (const std::string why = host::whyNoMemcheck(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ScopedWorkDir dir;
  const ScopedTempFolder temp("temp");
  const HostRun run = runHost({"--validate", "--check", "memory-errors", "--output-dir", "output",
                               module("freed_sender_module").string()});
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  const std::string log = readFile("output/memory-errors.memcheck.xml").value_or("");
  EXPECT_NE(log.find("<kind>InvalidRead</kind>"), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("</valgrindoutput>"), std::string::npos) << "the log was cut";
  EXPECT_TRUE(fs::exists("output/memory-errors.stderr"));
  EXPECT_EQ(temp.leftovers(), "") << "memcheck's log folder was left";
}

#if !defined(_WIN32)
// With PATH pointing at an empty folder, valgrind cannot be found: the check is skipped with that
// reason, and --strict still exits 0.
TEST(HostValidateMemoryErrors, IsSkippedWithTheReasonWithoutValgrindOnPath) {
  ScopedWorkDir dir;
  fs::create_directory("no-programs");
  SubprocessOptions options;
  options.timeoutSeconds = 120;
  options.environment = {{"PATH", (fs::current_path() / "no-programs").string()}};
  const SubprocessResult result =
      runSubprocess(builtProgram("corvane-host"),
                    {"--validate", "--strict", "--check", "memory-errors", "--report-json",
                     "report.json", module("skydash").string()},
                    options);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const nlohmann::json check = checkInReport(readJsonReport("report.json"), "memory-errors");
  EXPECT_EQ(check["status"], "SKIP") << check.dump();
#if defined(SKYDASH_SANITIZED)
  const std::string reason = host::whyNoMemcheck();
#else
  const std::string reason = "valgrind is not installed here (no valgrind on PATH)";
#endif
  EXPECT_EQ(check["reasons"], nlohmann::json::array({reason})) << check.dump();
}
#endif

// Without --strict, the rare stall only warns: exit 0, a WARN line and summary, WARN in JSON, and
// in JUnit a passing case with status WARN and the warning on its standard error.
TEST(HostValidateChecks, AStallNowAndThenOnlyWarnsUnlessStrict) {
  ScopedWorkDir dir;
  const HostRun run =
      runHost({"--validate", "--check", "event-time", "--report-json", "report.json", "--junit",
               "report.xml", module("rare_stall_module").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_TRUE(textResult(run.result.output, "event-time")
                  .starts_with("WARN  time per game event: the 99th percentile"))
      << run.result.output;
  EXPECT_NE(run.result.output.find("Validation: 1 check, 0 passed, 1 warned, 0 failed\n"),
            std::string::npos)
      << run.result.output;
  const auto eventTime = checkInReport(readJsonReport("report.json"), "event-time");
  EXPECT_EQ(eventTime["status"], "WARN");
  // The budget and what it is in the game's terms, as the reports have always given them.
  EXPECT_TRUE(eventTime["reasons"].dump().ends_with(
      ", above 1 ms (an eighth of a 120 Hz physics frame)\"]"))
      << eventTime;
  // A JUnit reader shows the warning of a case that passed: its status and its standard error.
  const std::string junit = readFile("report.xml").value_or("");
  const std::string testcase = junitCase(junit, "event-time");
  EXPECT_NE(testcase.find("status=\"WARN\""), std::string::npos) << testcase;
  EXPECT_NE(testcase.find("<system-err>WARN: the 99th percentile"), std::string::npos) << testcase;
  EXPECT_EQ(testcase.find("<failure"), std::string::npos) << testcase;
  EXPECT_EQ(junitSchemaErrors("report.xml"), "");
}

// A 10 s timeout per check: every check that loads the plugin must fail with this one reason and
// no other.
TEST(HostValidateChecks, AHostCallFromAnotherThreadFailsEveryCheckThatLoadsThePlugin) {
  ScopedWorkDir dir;
  const HostRun run = runHost({"--validate", "--report-json", "report.json", "--timeout", "10",
                               module("other_thread_chat_module").string()});
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  const nlohmann::json report = readJsonReport("report.json");
  // Every check judges it but record and single-instance, which never load the plugin.
  const std::set<std::string> notLoading = {"record", "single-instance"};
  for (const std::string& id : notLoading) {
    EXPECT_EQ(checkInReport(report, id)["status"], "PASS") << id << run.result.output;
  }
  const std::string reason = "LogToChatbox called from a thread that is not the host's";
  // Walks the registry rather than the report, so a check missing from the report stops the test
  // at the ASSERT.
  for (const host::ValidationCheck& each : host::validationChecks()) {
    const std::string id = each.id;
    if (notLoading.contains(id)) {
      continue;
    }
    const nlohmann::json check = checkInReport(report, id);
    ASSERT_FALSE(check.is_null()) << id;
    // Skipped here before it loads the plugin (heap-per-cycle where blocks are not counted).
    if (check["status"] == "SKIP") {
      continue;
    }
    EXPECT_EQ(check["status"], "FAIL") << check.dump();
    // The operation once, though the plugin called it twice in each of its loads.
    const std::string reasons = check["reasons"].dump();
    const std::size_t first = reasons.find(reason);
    EXPECT_NE(first, std::string::npos) << check.dump();
    // Searched again past the first hit, so the reason must appear only once.
    EXPECT_EQ(reasons.find(reason, first + 1), std::string::npos) << check.dump();
    EXPECT_EQ(check["reasons"].size(), 1u) << check.dump();
  }
}

// A second hook only warns without --strict: both checks warn with that single reason, the run
// exits 0, and the JUnit case has status WARN.
TEST(HostValidateChecks, ASecondHookOfAnEventOnlyWarnsUnlessStrict) {
  ScopedWorkDir dir;
  const HostRun run =
      runHost({"--validate", "--check", "cold-load", "--check", "events", "--report-json",
               "report.json", "--junit", "report.xml", module("twice_hooked_module").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_NE(run.result.output.find("Validation: 2 checks, 0 passed, 2 warned, 0 failed\n"),
            std::string::npos)
      << run.result.output;
  const std::string warning =
      "'Function TestModule.SharedEvent' was hooked again while still hooked";
  for (const char* id : {"cold-load", "events"}) {
    EXPECT_TRUE(textResult(run.result.output, id).starts_with("WARN  ")) << run.result.output;
    EXPECT_NE(textResult(run.result.output, id).find(warning), std::string::npos)
        << run.result.output;
    const nlohmann::json check = checkInReport(readJsonReport("report.json"), id);
    EXPECT_EQ(check["status"], "WARN") << check.dump();
    EXPECT_EQ(check["reasons"].size(), 1u) << check.dump();
  }
  EXPECT_NE(junitCase(readFile("report.xml").value_or(""), "events").find("status=\"WARN\""),
            std::string::npos);
  EXPECT_EQ(junitSchemaErrors("report.xml"), "");
}

// A busy machine stalls the game's thread now and then for longer than a frame; long-session
// times such an event again in a fresh load and fails only a stall that comes back there.
TEST(HostValidateChecks, AStallThatDoesNotComeBackFailsNoLongSession) {
  ScopedWorkDir dir;
  const HostRun run = runHost({"--validate", "--strict", "--check", "long-session", "--report-json",
                               "report.json", module("one_stall_module").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  const nlohmann::json check = checkInReport(readJsonReport("report.json"), "long-session");
  EXPECT_EQ(check["status"], "PASS") << check.dump();
  // The note says the stall was timed again in fresh loads; the worst time kept must stay under a
  // frame.
  EXPECT_NE(check["notes"].dump().find(" times, in a fresh load each"), std::string::npos)
      << check.dump();
  EXPECT_LT(check["measurements"].value("worst_us", 1e9), checks::kFrameMicroseconds)
      << check.dump();
}

// The reasons or notes of a check's report, as a list.
std::vector<std::string> textsOf(const nlohmann::json& list) {
  std::vector<std::string> texts;
  for (const auto& text : list) {
    texts.push_back(text.get<std::string>());
  }
  return texts;
}

// One check run alone on a module, with more arguments, as its JSON report gives it.
nlohmann::json runOneCheck(const std::string& moduleName, const std::string& id,
                           const std::vector<std::string>& more = {}) {
  std::vector<std::string> arguments = {"--validate", "--check", id, "--report-json",
                                        "report.json"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.push_back(module(moduleName).string());
  const HostRun run = runHost(arguments);
  EXPECT_TRUE(run.result.started);
  return checkInReport(readJsonReport("report.json"), id);
}

// HOME, USERPROFILE and APPDATA point at a folder with a non-ASCII name, and the temporary folder
// has one too. The plugin's writes must land in its check's scratch folder, named by where they
// went, while the user folder and the temporary folder stay empty.
TEST(HostValidateWorld, HomeTempAndAppDataOfTheChildAreInItsScratchFolder) {
  ScopedWorkDir dir;
  const ScopedTempFolder temp(pathFromUtf8("temp " + kUnicodeName));
  // Where the plugin would write if the world did not hold it.
  const fs::path user = fs::absolute(pathFromUtf8("user " + kUnicodeName));
  fs::create_directory(user);
  const ScopedEnvironment home("HOME", user);
  const ScopedEnvironment profile("USERPROFILE", user);
  const ScopedEnvironment appData("APPDATA", user);
  const nlohmann::json check = runOneCheck("writing_outside_module", "files-outside");
  EXPECT_EQ(check["status"], "FAIL");
  const std::string outside = "outside the data folder corvane/data: ";
  // The whole list is compared, so both the entries and their order count.
  EXPECT_EQ(textsOf(check["reasons"]),
            (std::vector<std::string>{
                outside + "created appdata/WritingOutside.ini", outside + "changed home/canary.txt",
                outside + "created home/notes.txt", outside + "created settings.ini",
                outside + "created temp/cache.tmp"}));
  EXPECT_TRUE(fs::is_empty(user)) << "the plugin wrote in the user's own folders";
  EXPECT_EQ(temp.leftovers(), "") << "left in the temporary folder";
}

// With --data-file the named files are replaced, not those found; the note lists them normalized,
// 'sub/./more.data' as 'sub/more.data'.
TEST(HostValidateHostileData, ReplacesTheNamedFilesInsteadOfThoseFound) {
  ScopedWorkDir dir;
  const nlohmann::json check =
      runOneCheck("stoi_data_module", "hostile-data",
                  {"--data-file", "elsewhere.data", "--data-file", "sub/./more.data"});
  EXPECT_EQ(check["status"], "PASS") << check.dump();
  EXPECT_EQ(check["notes"][0], "data files named: elsewhere.data, sub/more.data") << check.dump();
}

// A plugin that keeps no data file passes with that single note.
TEST(HostValidateHostileData, APluginWithoutADataFilePassesWithANote) {
  ScopedWorkDir dir;
  const nlohmann::json check = runOneCheck("chatty_module", "hostile-data");
  EXPECT_EQ(check["status"], "PASS") << check.dump();
  EXPECT_EQ(textsOf(check["notes"]),
            (std::vector<std::string>{"the plugin keeps no data file in corvane/data: nothing "
                                      "to replace"}));
}

TEST(HostValidateHostileData, TheTimerPassesStrictAsAnUnprivilegedUser) {
  // As root the unreadable file is read all the same, and only noted.
  EXPECT_CHILD_PASSES(testing_support::runUnprivilegedInChild([]() -> std::string {
    ScopedWorkDir dir;
    const ScopedTempFolder temp("temp");
    const nlohmann::json check =
        runOneCheck("skydash", "hostile-data", {"--strict", "--timeout", "60"});
    testing_support::ChildChecks checks;
    checks.equal(check["status"].get<std::string>(), std::string("PASS"), check.dump());
    const std::string notes = check["notes"].dump();
    checks.check(notes.find("found after an ordinary session: skydash.data") != std::string::npos,
                 notes);
#if !defined(_WIN32)
    // Off Windows, the note of an unreadable file that was not made must be absent.
    checks.check(notes.find("may not read: not made here") == std::string::npos,
                 "the unreadable file was not made: " + notes);
#endif
    checks.equal(temp.leftovers(), std::string(), "left in the temporary folder");
    return checks.failures();
  }));
}

#if !defined(_WIN32)
// Whether the process is gone: ended, or ended and not yet reaped by whoever inherited it.
// The start time in a /proc/PID/stat line: the 20th field after the name's closing ')'.
std::string startTimeIn(const std::string& stat) {
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  // The loop body is empty: each test reads one more field, leaving field as the 20th, or as the
  // last one read when fewer follow.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  return field;
}

// Whether the process that had this id and stat line is gone: none of that id, or one that
// started later (ids come round again), or one that has ended and waits to be reaped.
bool processIsGone(pid_t pid, const std::string& statThen) {
  // Signal 0 sends nothing and only tells whether the id can be signalled; any failure counts as
  // gone.
  if (kill(pid, 0) != 0) {
    return true;
  }
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t nameEnd = stat.rfind(')');
  // ') Z ' marks a zombie, and a different start time means the id now belongs to a later process.
  return nameEnd == std::string::npos || stat.compare(nameEnd, 4, ") Z ") == 0 ||
         startTimeIn(stat) != startTimeIn(statThen);
}

// spawning_module writes one line per process it starts to the file CORVANE_TEST_SPAWNED names;
// each such process must be gone once the host has ended.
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
  // Removed before the checks below, so a failed assertion leaves no file beside the module.
  fs::remove(recordFile);
  ASSERT_NE(spawned, "") << run.result.output;
  std::istringstream lines(spawned);
  for (std::string line; std::getline(lines, line);) {
    // Each line is 'PID STAT...': the id, then the process's stat line from when it was started.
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
  // The error_code overloads keep a process that ends during the scan from throwing; a name with a
  // non-digit is not a process.
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string line = readFile(it->path() / "cmdline").value_or("");
    const std::string stat = readFile(it->path() / "stat").value_or("");
    const std::size_t nameEnd = stat.rfind(')');
    const bool zombie = nameEnd != std::string::npos && stat.compare(nameEnd, 4, ") Z ") == 0;
    // cmdline separates arguments with NUL, so the text before the first NUL is the first
    // argument; zombies are skipped because they no longer run.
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
  // Up to 50 looks, 100 ms apart: 5 s in all.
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
  // The process id and a steady-clock reading, so runs made at once, or one after another, differ.
  return "skydash-helper-" + std::to_string(getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The helper leaves its session, so only the check's namespaces end it; every load in the
// validation starts one, and all of them must be gone within 5 s of the host's end.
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
  // helper_starting_module fails cold-load (its row in kBadModules), so the run exits 1.
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  const std::vector<pid_t> left = markedAfterAWhile(mark);
  EXPECT_TRUE(left.empty()) << left.size() << " helpers outlived the validation";
}

// The script starts the host in the background, waits up to 10 s (100 × 0.1 s) for pgrep to find a
// process whose command line starts with the mark, then SIGKILLs the host and prints its status:
// 137, the shell's 128 plus 9.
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
  // A host killed outright cannot remove its scratch folder, so one is left; the next validation
  // must remove it as abandoned.
  EXPECT_TRUE(temp.leftovers().starts_with("corvane-validate-")) << temp.leftovers();

  const HostRun next = runHost({"--validate", "--check", "record", module("skydash").string()});
  EXPECT_EQ(next.result.exitCode, 0) << next.result.output << next.errors;
  EXPECT_EQ(temp.leftovers(), "") << "left in the temporary folder";
}

#if defined(__linux__)
// Runs the host with these arguments in a child whose system refuses every new namespace, as a
// container's seccomp profile does: clone with a namespace flag fails with EPERM.
SubprocessResult runHostWithoutNamespaces(const std::vector<std::string>& arguments) {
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
        sock_filter refuse[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWUSER, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(refuse)), refuse};
        // PR_SET_NO_NEW_PRIVS lets an unprivileged process install the filter, which then stays in
        // force across execv, so the host runs under it; 99 and 98 tell a failed install from a
        // failed exec.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
          return 99;
        }
        execv(argv[0], argv.data());
        return 98;
      },
      options);
}

// When namespaces are refused, the host must still run the checks, exit 0 under --strict and say
// so once: in cold-load's notes, with the system's error text, and not in files-outside's.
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
#endif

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
  // Whatever ended the run, the JSON report says complete is false; interrupted is true only where
  // the host caught the signal, for INT and TERM.
  EXPECT_EQ(report["complete"], false);
  EXPECT_EQ(report["interrupted"], c.cleansUp);
  EXPECT_NE(readFile("report.xml").value_or("").find("<error message=\"the validation run"),
            std::string::npos);
  EXPECT_EQ(junitSchemaErrors("report.xml"), "");  // the placeholder, or the report so far
}

// 130, 143 and 137 are 128 plus the numbers of SIGINT, SIGTERM and SIGKILL.
INSTANTIATE_TEST_SUITE_P(
    Signals, HostValidateInterrupted,
    testing::Values(
        InterruptCase{"Sigint", "INT", "Validation interrupted\nexit 130\ncheck started\n", true},
        InterruptCase{"Sigterm", "TERM", "Validation interrupted\nexit 143\ncheck started\n", true},
        InterruptCase{"Sigkill", "KILL", "exit 137\ncheck started\n", false}),
    testing_support::ByName());
#endif

#if defined(_WIN32)
// The first process found whose parent is parent, or 0.
DWORD childOf(DWORD parent) {
  // A Toolhelp snapshot of all processes, searched for the first whose parent id matches; 0 when
  // there is none.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) {
      found = entry.th32ProcessID;
    }
  }
  CloseHandle(snapshot);
  return found;
}

// The host hangs in a check's load. The test finds that check's process, kills the host outright
// with TerminateProcess, and the check must end within 10 s.
TEST(HostValidateProcesses, AChecksProcessEndsWithAHostKilledOutright) {
  ScopedWorkDir dir;
  std::wstring commandLine = L"corvane-host --validate --timeout 60 \"" +
                             module("hanging_on_load_module").wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION host{};
  ASSERT_TRUE(CreateProcessW(builtProgram("corvane-host").c_str(), commandLine.data(), nullptr,
                             nullptr, FALSE, 0, nullptr, nullptr, &startup, &host));
  // The hanging check: its process stays, the quick ones before it come and go. A child still
  // running 5 s after it was found is the hanging one (a quick check ends within a second or
  // two under Wine, and sooner where the machine is not busy).
  HANDLE check = nullptr;
  // Up to 40 looks: each child found is waited on for 5 s and taken only if it still runs then;
  // after a child that is gone or cannot be opened, the loop pauses 250 ms.
  for (int look = 0; check == nullptr && look < 40; ++look) {
    const DWORD child = childOf(host.dwProcessId);
    HANDLE found =
        child == 0 ? nullptr : OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child);
    if (found != nullptr && WaitForSingleObject(found, 5000) == WAIT_TIMEOUT) {
      check = found;
    } else {
      if (found != nullptr) {
        CloseHandle(found);
      }
      Sleep(250);
    }
  }
  // The host's exit code is not looked at; the host is waited for before its handles are closed.
  TerminateProcess(host.hProcess, 9);
  WaitForSingleObject(host.hProcess, INFINITE);
  CloseHandle(host.hThread);
  CloseHandle(host.hProcess);
  ASSERT_NE(check, nullptr) << "no check's process found";
  const bool ended = WaitForSingleObject(check, 10000) == WAIT_OBJECT_0;
  EXPECT_TRUE(ended) << "the check outlived its host";
  if (!ended) {
    TerminateProcess(check, 1);  // a failed test leaves no hanging process behind
  }
  CloseHandle(check);
}
#endif

// --- random sessions -------------------------------------------------------------------------

// The random-sessions check alone on the module, with these arguments too, its JSON report
// read back.
struct RandomRun {
  HostRun run;
  nlohmann::json report;
  nlohmann::json check;
};

// Runs random-sessions alone with a 30 s timeout, writing random.json, with the caller's arguments
// before the module, then reads the check's entry back.
RandomRun validateRandomSessions(const std::string& name, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--validate", "--check", "random-sessions", "--timeout",
                                       "30", "--report-json", "random.json"});
  arguments.push_back(module(name).string());
  RandomRun random{runHost(arguments), readJsonReport("random.json"), {}};
  random.check = checkInReport(random.report, "random-sessions");
  return random;
}

// The first reason, or nothing when the check gave none.
std::string firstReason(const RandomRun& random) {
  return random.check["reasons"].empty() ? "" : random.check["reasons"][0].get<std::string>();
}

struct ReplayCase {
  const char* name;
  const char* module;
  bool crashes;         // else it throws, and the session says so
  const char* failure;  // how the check's failure starts, after the seed
};
PRINT_CASE_AS(ReplayCase, name)

class HostRandomSessionsReplay : public testing::TestWithParam<ReplayCase> {};

// The failing seed, a string in the report, names the shrunk script in the output folder; the
// reason must carry a replay command that, run as a plain session, crashes again or ends with the
// same exception.
TEST_P(HostRandomSessionsReplay, FailsTheSameWayInAPlainSession) {
  const ReplayCase& c = GetParam();
  ScopedWorkDir dir;
  const RandomRun random = validateRandomSessions(c.module, {"--output-dir", "out"});
  EXPECT_EQ(random.run.result.exitCode, 1) << random.run.result.output;
  ASSERT_TRUE(random.report["seed"].is_string()) << random.report.dump();
  const std::string seed = random.report["seed"];
  const std::string reason = firstReason(random);
  ASSERT_TRUE(reason.starts_with("seed " + seed + ": " + c.failure)) << reason;
  const fs::path script = fs::absolute("out") / ("random-session-" + seed + ".session");
  // The replay command is the host, the module's absolute path and the script's path, joined by
  // spaces.
  EXPECT_NE(reason.find("; replay: " + utf8Of(builtProgram("corvane-host")) + " " +
                        utf8Of(fs::absolute(module(c.module))) + " " + utf8Of(script)),
            std::string::npos)
      << reason;
  EXPECT_NE(textResult(random.run.result.output, "random-sessions").find(reason), std::string::npos)
      << random.run.result.output;

  const HostRun replay = runHost({module(c.module).string(), script.string()});
  if (c.crashes) {
    EXPECT_TRUE(replay.result.crashed) << replay.result.exitCode << replay.errors;
    return;
  }
  EXPECT_EQ(replay.result.exitCode, 1);
  // The exception as the check saw it: where in the script, its type, where it escaped, what().
  const std::string thrown =
      reason.substr(reason.find(": ") + 2, reason.find("; a session") - reason.find(": ") - 2);
  EXPECT_TRUE(replay.errors.ends_with(thrown + "\n")) << replay.errors << "\n" << thrown;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, HostRandomSessionsReplay,
    testing::Values(ReplayCase{"Crash", "sequence_crash_module", true, "crashed: "},
                    ReplayCase{"Exception", "throwing_handler_module", false, "random-session-"}),
    testing_support::ByName());

// Two runs with seed 7 write to different folders; the scripts must match byte for byte, and so
// must the reasons up to '; a session'.
TEST(HostRandomSessions, TheSameSeedGivesTheSameShrunkScriptAndReason) {
  ScopedWorkDir dir;
  const RandomRun first =
      validateRandomSessions("sequence_crash_module", {"--seed", "7", "--output-dir", "a"});
  const RandomRun second =
      validateRandomSessions("sequence_crash_module", {"--seed", "7", "--output-dir", "b"});
  EXPECT_EQ(first.report["seed"], "7");
  const std::optional<std::string> script = readFile("a/random-session-7.session");
  ASSERT_TRUE(script) << first.run.result.output;
  EXPECT_EQ(script, readFile("b/random-session-7.session"));
  // Without --session-steps a session has 50000 steps, as the script's header says.
  EXPECT_TRUE(script->starts_with("# random session: seed 7, 50000 steps, shrunk to ")) << *script;
  const std::string reason = firstReason(first);
  EXPECT_EQ(reason.substr(0, reason.find("; a session")),
            firstReason(second).substr(0, firstReason(second).find("; a session")));
}

// Nothing is left where the validation runs: without --output-dir the script is kept in a
// folder of its own under the temporary folder, which the failure names.
TEST(HostRandomSessions, WithoutAnOutputFolderTheScriptGoesToATempFolderOfItsOwn) {
  ScopedWorkDir dir;
  const ScopedTempFolder temp("temp");
  const RandomRun random = validateRandomSessions("sequence_crash_module", {"--seed", "3"});
  EXPECT_EQ(random.run.result.exitCode, 1) << random.run.result.output;
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    const std::string name = utf8Of(entry.path().filename());
    EXPECT_TRUE(name == "temp" || name == "random.json" || name == "host-stderr.txt") << name;
  }
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u) << temp.leftovers();
  EXPECT_TRUE(utf8Of(kept[0].filename()).starts_with("corvane-shrunk-session-")) << kept[0];
  const fs::path script = kept[0] / "random-session-3.session";
  EXPECT_TRUE(readFile(script).value_or("").starts_with("# random session: seed 3, "));
  EXPECT_NE(firstReason(random).find(" in " + utf8Of(script) + "; replay: "), std::string::npos)
      << firstReason(random);
}

// --repeat 3 from seed 10 runs seeds 10, 11 and 12; the reasons are the first failing seed's
// reason, then a summary of all three.
TEST(HostRandomSessions, RepeatCountsTheFailingSeeds) {
  ScopedWorkDir dir;
  const RandomRun random =
      validateRandomSessions("sequence_crash_module", {"--seed", "10", "--repeat", "3"});
  const nlohmann::json reasons = random.check["reasons"];
  ASSERT_EQ(reasons.size(), 2u) << random.check.dump();
  EXPECT_TRUE(reasons[0].get<std::string>().starts_with("seed 10: crashed: ")) << reasons[0];
  EXPECT_EQ(reasons[1], "3 of 3 sessions failed, seeds 10, 11, 12");
  EXPECT_EQ(random.check["measurements"]["sessions_passed"], 0);
}

// Seed 2^64 − 2 with 30000 steps over three sessions, all passing under --strict.
TEST(HostRandomSessions, TheTimerPassesStrictlyOverSeveralSeedsAndTheSeedIsPrinted) {
  ScopedWorkDir dir;
  // Long sessions: hundreds of loads, more handle releases than the game's log keeps.
  const RandomRun random = validateRandomSessions(
      "skydash",
      {"--strict", "--seed", "18446744073709551614", "--repeat", "3", "--session-steps", "30000"});
  EXPECT_EQ(random.run.result.exitCode, 0) << random.run.result.output;
  // Above 2^53: a string, which a reader that keeps numbers as doubles keeps exact too.
  EXPECT_EQ(random.report["seed"], "18446744073709551614");
  EXPECT_TRUE(textResult(random.run.result.output, "random-sessions")
                  .ends_with(": seed 18446744073709551614: 3 of 3 sessions of 30000 steps passed"))
      << random.run.result.output;
  EXPECT_EQ(random.check["measurements"]["sessions"], 3);
  EXPECT_EQ(random.check["measurements"]["sessions_passed"], 3);
}

// With its two random-driven checks skipped, the module passes the rest; no random session ran, so
// the report has no seed.
TEST(HostRandomSessions, TheSequenceModulePassesTheFixedChecks) {
  ScopedWorkDir dir;
  const HostRun run =
      runHost({"--validate", "--skip", "random-sessions=only its random sessions find the crash",
               "--skip", "long-session=it runs the commands between its events", "--report-json",
               "fixed.json", module("sequence_crash_module").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_TRUE(readJsonReport("fixed.json")["seed"].is_null());
}

// Every check may run into its 2 s deadline, plus 30 s to start: with 20 checks listed, the bound
// is 70 s, and the host must end within it.
TEST(HostValidateDeadline, AHangingModuleEndsWithinChecksTimesTheTimeout) {
  const int checks = static_cast<int>(listedChecks().size());
  ScopedWorkDir dir;
  const int bound = checks * kShortTimeout + 30;  // the checks' deadlines, and room to start
  const fs::path errorsFile = fs::current_path() / "host-stderr.txt";
  const SubprocessResult result =
      runSubprocess(builtProgram("corvane-host"),
                    {"--validate", "--timeout", std::to_string(kShortTimeout),
                     module("hanging_on_load_module").string()},
                    bound, errorsFile);
  EXPECT_FALSE(result.timedOut) << "--validate ran past " << bound << " s";
  EXPECT_EQ(result.exitCode, 1);
}

// A plugin that leaves one thing of the process's state changed fails process-state naming it,
// and every other check it fails, it fails for that alone: nothing of the host's own work (its
// lookups in the check's folder, its reports' numbers) breaks on the change. One that puts
// everything back passes all of them.
struct ProcessStateCase {
  const char* name;
  std::vector<std::string> reasons;  // empty: every check passes, with --strict
  // Empty by default, so the case runs everywhere.
  std::string (*whyNotHere)() = [] { return std::string(); };
};
PRINT_CASE_AS(ProcessStateCase, name)

const ProcessStateCase kProcessStateCases[] = {
    {"cpp_locale_left_module",
     {"left changed by the plugin: the C++ global locale: a locale made of facets"}},
    {"c_locale_left_module",
     {"left changed by the plugin: the C locale: "},
     [] {
       // Tries to set a comma-decimal C locale; where none is installed, the C-locale case is
       // skipped.
       const testing_support::ScopedForeignLocale foreign;
       return foreign.cLocaleSet() ? std::string()
                                   : std::string(
                                         "no comma-decimal C locale is installed here "
                                         "(Debian: locales, de_DE.UTF-8)");
     }},
    {"signals_left_module",
     {"left changed by the plugin: the disposition of SIGINT: a handler at ",
      "left changed by the plugin: the disposition of SIGSEGV: a handler at "}},
    {"directory_left_module", {"left changed by the plugin: the working directory: "}},
    {"umask_left_module", {"left changed by the plugin: the umask: 00"}},
    {"environment_left_module",
     {"left changed by the plugin: the environment variable PROCESS_STATE_MODULE_TRACE: \"on\", "
      "unset before the load"}},
    {"rounding_left_module",
     {"left changed by the plugin: the floating-point rounding mode: upward, to nearest before "
      "the load"}},
    {"flush_to_zero_left_module",
     {"left changed by the plugin: flush-to-zero (MXCSR): on, off before the load"},
     [] {
#if defined(__x86_64__) || defined(_M_X64)
       return std::string();
#else
       return std::string("flush-to-zero is read on x86-64 only");
#endif
     }},
    {"state_restored_module", {}},
#if defined(_WIN32)
    {"windows_state_left_module",
     {"left changed by the plugin: the error mode: ",
      "left changed by the plugin: the unhandled exception filter: a filter at ",
      "left changed by the plugin: the DLL directory (SetDllDirectory): \"C:\\\", none before "
      "the load"}},
#endif
};

class HostProcessState : public testing::TestWithParam<ProcessStateCase> {};

// Every check runs with --strict. process-state must fail with each listed reason, or pass when
// none is listed, and every reason of every check that ran must be a 'left changed' one.
TEST_P(HostProcessState, FailsForTheChangeAlone) {
  const ProcessStateCase& c = GetParam();
  if (const std::string why = c.whyNotHere(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ScopedWorkDir dir;
  const HostRun run =
      runHost({"--validate", "--strict", "--report-json", "report.json", module(c.name).string()});
  const nlohmann::json report = readJsonReport("report.json");
  ASSERT_EQ(report["complete"], true) << run.result.output << run.errors;
  // Exit 0 only for the module that restores everything, whose reasons are empty.
  EXPECT_EQ(run.result.exitCode, c.reasons.empty() ? 0 : 1) << run.result.output;
  const nlohmann::json check = checkInReport(report, "process-state");
  EXPECT_EQ(check["status"], c.reasons.empty() ? "PASS" : "FAIL") << check.dump();
  for (const auto& reason : c.reasons) {
    const auto& given = check["reasons"];
    EXPECT_TRUE(std::any_of(given.begin(), given.end(),
                            [&](const nlohmann::json& r) {
                              return r.get<std::string>().find(reason) != std::string::npos;
                            }))
        << reason << "\n"
        << given.dump();
  }
  for (const auto& each : report["checks"]) {
    if (each["status"] == "SKIP") {
      continue;  // its reason is why it cannot run here
    }
    for (const auto& reason : each["reasons"]) {
      EXPECT_NE(reason.get<std::string>().find("left changed by the plugin: "), std::string::npos)
          << each["id"] << ": " << reason;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, HostProcessState, testing::ValuesIn(kProcessStateCases),
                         testing_support::ByName());

}  // namespace
