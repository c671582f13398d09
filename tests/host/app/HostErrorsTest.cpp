// corvane-host's refusals and errors: each exits with its status and a message saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "CaseName.h"
#include "HostRun.h"
#include "WorkDir.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// Used by prepare hooks to put a folder where the host expects a file. create_directory returns
// false without throwing when the folder already exists, and throws filesystem_error on other
// failures, which fails the case.
void makeFolder(const char* path) {
  fs::create_directory(path);
}

// One run of the host with a fixed command line and, optionally, a script, together with the
// status it must exit with and the text its standard error must contain.
struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;  // "@skydash" stands for the built module
  std::string script;                  // written to script.session when not empty
  // The rows use 1 when a module, a plugin or a report write fails, and 2 for a refused command
  // line, script or root; DataFolderCannotBeMade uses 0 because the host only warns.
  int exitCode;
  std::string message;  // what standard error must say
  int lines;            // how many lines it has: usage errors add a hint
  // Runs in the current directory after the fixed files are written and before the host starts; as
  // a plain function pointer it takes only lambdas without captures.
  void (*prepare)() = nullptr;
};
PRINT_CASE_AS(ErrorCase, name)

class HostErrors : public testing::TestWithParam<ErrorCase> {};

// Builds the row's files, turns its arguments into a real command line, runs the host once, then
// checks the status, a part of standard error and how many lines standard error holds.
TEST_P(HostErrors, ExitWithAClearMessage) {
  const ErrorCase& c = GetParam();
  ScopedWorkDir dir;
  // Written for every row, though only NotAModule names it: a text file under a module's name that
  // the host must refuse to load.
  writeFile("not-a-module.so", "this is text, not a module\n");
  if (!c.script.empty()) {
    writeFile("script.session", c.script);
  }
  // Called after the script is written, so a hook may add files beside it. An ASSERT inside a hook
  // returns only from the lambda, so the host still runs, and the row is already marked failed.
  if (c.prepare != nullptr) {
    c.prepare();
  }
  std::vector<std::string> arguments;
  for (const auto& argument : c.arguments) {
    // An argument starting with '@' loses the '@' and becomes the path of that built module, so
    // "@pluginsdk" is passed as module("pluginsdk"); every other argument passes as written.
    arguments.push_back(argument.starts_with('@') ? module(argument.substr(1)).string() : argument);
  }
  const HostRun run = runHost(arguments);
  EXPECT_EQ(run.result.exitCode, c.exitCode);
  // A substring search, so the message may be only part of a line, such as a prefix that ends
  // where a system error text begins; the line count below then rules out any extra lines.
  EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  // Counts newline characters: a usage error expects 2 (its reason and a hint), while a run-time
  // error expects 1.
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), c.lines) << run.errors;
}

// kSkydash goes through the '@' rule above; kScript is the name the test writes the script under
// when the row has one.
const std::string kSkydash = "@skydash";
const std::string kScript = "script.session";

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
                    // The target must exist before a hard link to it can be made; an empty file is
                    // enough.
                    writeFile("report", "");
                    // A second name for the same file. In the row above, 'sub/../report' and
                    // 'report' meet once the path is normalised (sub is made so that it resolves).
                    // Here 'linked' and 'report' differ as text, so the refusal has to come from
                    // comparing the files themselves.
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

}  // namespace
