// Whole sessions played by corvane-host on the timer: scripts and their transcripts, standard
// input, the verbs, and the README's table of the session language.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "HostRun.h"
#include "Skydash.h"
#include "WorkDir.h"
#include "session/SessionReader.h"

using namespace host;
using namespace skydash;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// Each test runs corvane-host through runHost with the skydash module inside a ScopedWorkDir. It
// then compares the exit code, the chat output, the error text and the record file left behind
// with fixed text or testdata files. The script cases read NAME.session and compare with
// NAME.expected and NAME.record. The input test feeds one script through standard input in two
// ways, and the verb cases place short scripts' chat between the load and unload lines. The last
// test checks that the README's session table and sessionUsages list the same lines.
struct SessionCase {
  const char* name;  // testdata/NAME.session, NAME.expected, NAME.record
};
PRINT_CASE_AS(SessionCase, name)

class HostSession : public testing::TestWithParam<SessionCase> {};

TEST_P(HostSession, PrintsTheExpectedChatAndLeavesTheExpectedRecord) {
  const std::string name = GetParam().name;
  ScopedWorkDir dir;
  // --root puts the record under session-root, where the record comparison below reads it back.
  const HostRun run = runHost(
      {"--root", "session-root", module("skydash").string(), testData(name + ".session").string()});
  ASSERT_TRUE(run.result.started);
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  // A missing expected file becomes "<missing>", so the comparison fails with visible text.
  EXPECT_EQ(run.result.output, readFile(testData(name + ".expected")).value_or("<missing>"));
  // Both sides are optionals, so a script that leaves no record passes only when NAME.record is
  // absent too.
  EXPECT_EQ(readFile(fs::path("session-root") / RECORD_PATH), readFile(testData(name + ".record")));
  EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostSession,
                         testing::Values(SessionCase{"practice"}, SessionCase{"edges"}),
                         testing_support::ByName());

TEST(HostSessionInput, ReadsStandardInputWhenNoScriptOrDashIsGiven) {
  ScopedWorkDir dir;
  writeFile("input.session", "toggle_on_off\nattempt 2\n");
  const std::string expected =
      "[CORVANE] Skydash Loaded\n[CORVANE] Skydash On\n[CORVANE] Skydash Started...hurry!\n"
      "[CORVANE] Time to ceiling: 2.000 s. Best time (Session): 2.000 s. All Time Best: 2.000 s\n"
      "[CORVANE] Skydash Unloaded\n";
  // Runs once with no script and once with "-", both reading input.session as standard input. With
  // no --root, the record is read from RECORD_PATH in the current directory.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{module("skydash").string()},
        std::vector<std::string>{module("skydash").string(), "-"}}) {
    const HostRun run = runHost(arguments, fs::current_path() / "input.session");
    EXPECT_EQ(run.result.exitCode, 0) << run.errors;
    EXPECT_EQ(run.result.output, expected);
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

TEST_P(HostSessionVerb, PlaysOnTheTimer) {
  const VerbCase& c = GetParam();
  ScopedWorkDir dir;
  writeFile("run.session", c.script);
  const HostRun run = runHost({module("skydash").string(), "run.session"});
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  // No script here unloads, yet the expected output ends with the unload line.
  EXPECT_EQ(run.result.output,
            "[CORVANE] Skydash Loaded\n" + c.chat + "[CORVANE] Skydash Unloaded\n");
}

// The first script adds a trailing blank and extra blanks after the verb, and the event still
// fires. An event nobody hooked, and a car at nan height followed by a jump, add no chat after On.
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

// The code spans of the first column of the README's session table, from its first row
// ("| `freeplay on\\|off` | ...") to its end, with the table's escaped '|' read back.
std::vector<std::string> readmeSessionLines() {
  const std::string readme = readFile(testData("README.md")).value_or("");
  std::vector<std::string> usages;
  // The table is found by its first row. With no such row, or no README, the list is empty and the
  // comparison below fails.
  const std::size_t first = readme.find("| `freeplay");
  if (first == std::string::npos) {
    return usages;
  }
  std::istringstream lines(readme.substr(first));
  for (std::string line; std::getline(lines, line) && line.starts_with("| `");) {
    // Cuts the line after the backtick that comes before " |", so code spans in later columns are
    // not read.
    const std::string column = line.substr(0, line.find("` |") + 1);
    for (std::size_t open = column.find('`'); open != std::string::npos;) {
      const std::size_t close = column.find('`', open + 1);
      std::string usage = column.substr(open + 1, close - open - 1);
      // Drops the backslash of each escaped bar, so freeplay on\|off becomes freeplay on|off.
      for (std::size_t bar; (bar = usage.find("\\|")) != std::string::npos;) {
        usage.erase(bar, 1);
      }
      usages.push_back(usage);
      open = column.find('`', close + 1);
    }
  }
  return usages;
}

TEST(HostSessionLanguage, TheReadmesTableShowsEveryLineTheHelpShows) {
  std::vector<std::string> readme = readmeSessionLines();
  std::vector<std::string> help = sessionUsages();
  // Sorting removes any dependence on order but keeps duplicates, so a line listed twice on only
  // one side still fails.
  std::sort(readme.begin(), readme.end());
  std::sort(help.begin(), help.end());
  EXPECT_EQ(readme, help);
}

}  // namespace
