// Checks run by corvane-host --validate on modules that show one of their findings each, and the
// README's check table held to the registry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "ChildProcess.h"
#include "HostReports.h"
#include "HostRun.h"
#include "JunitSchema.h"
#include "WorkDir.h"
#include "common/Counted.h"
#include "platform/Memcheck.h"
#include "validate/CheckRegistry.h"
#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

TEST(HostValidateChecks, TheReadmesTableListsEveryCheck) {
  // The rows of the README's check table: "| `id` | title | fails when |", up to its end.
  const std::string readme = readFile(testData("README.md")).value_or("");
  // The header and its rule must match with their newlines; the ASSERT stops the test so substr is
  // never called with npos.
  const std::size_t table = readme.find("| id | check | fails when |\n|---|---|---|\n");
  ASSERT_NE(table, std::string::npos);
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(readme.substr(table));
  std::string line;
  std::getline(lines, line);  // the header
  std::getline(lines, line);  // its rule
  // Rows run until the first line not starting with "| `", so a blank line or prose after the
  // table ends them.
  while (std::getline(lines, line) && line.starts_with("| `")) {
    const std::size_t idEnd = line.find('`', 3);
    const std::size_t titleEnd = line.find(" |", idEnd + 4);
    // For "| `record` | Record | ...", idEnd is 9, so the id is substr(3, 6) = "record"; the title
    // starts at 13, after "` | ", and ends at the next " |", at 19.
    rows.emplace_back(line.substr(3, idEnd - 3), line.substr(idEnd + 4, titleEnd - idEnd - 4));
  }
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& check : listedChecks()) {
    // The JSON fields convert to strings; EXPECT_EQ on the vectors needs the same checks in the
    // same order as the registry.
    listed.emplace_back(check["id"], check["title"]);
  }
  EXPECT_EQ(rows, listed);
}

// "1000000" as the README writes it: "1,000,000".
TEST(HostValidateChecks, TheReadmesCountsAreTheChecks) {
  const std::string readme = readFile(testData("README.md")).value_or("");
  // Built from the constants, so changing kWorldStates or kEventTimeRounds fails here until the
  // README wording follows.
  const std::string states = std::to_string(kWorldStates) + " world states of `events`";
  // withThousands inserts the commas, so a product of 1000000 must appear as "1,000,000".
  const std::string eventTime =
      withThousands(checks::kEventTimeRounds * kWorldStates) + " calls of each hooked event (" +
      std::to_string(checks::kEventTimeRounds) + " in each of the " + states + ")";
  EXPECT_NE(readme.find(eventTime), std::string::npos) << eventTime;
  const std::string longSession =
      "at least " + withThousands(checks::kLongSessionEvents) + " game events";
  EXPECT_NE(readme.find(longSession), std::string::npos) << longSession;
}

TEST(HostValidateMemoryErrors, KeepsMemchecksWholeLogInTheOutputFolder) {
  // Empty means memcheck can run here; any other text is the reason to skip.
  if (const std::string why = host::whyNoMemcheck(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ScopedWorkDir dir;
  // The temporary folder is checked for leftovers at the end, so memcheck's log folder must be
  // gone after the run.
  const ScopedTempFolder temp("temp");
  const HostRun run = runHost({"--validate", "--check", "memory-errors", "--output-dir", "output",
                               module("freed_sender_module").string()});
  // Exit 1: the check failed on the module's read of freed memory.
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  const std::string log = readFile("output/memory-errors.memcheck.xml").value_or("");
  // Only the first 2000 characters of the log are printed on failure.
  EXPECT_NE(log.find("<kind>InvalidRead</kind>"), std::string::npos) << log.substr(0, 2000);
  // The closing tag shows the whole XML log was copied, not cut off.
  EXPECT_NE(log.find("</valgrindoutput>"), std::string::npos) << "the log was cut";
  EXPECT_TRUE(fs::exists("output/memory-errors.stderr"));
  EXPECT_EQ(temp.leftovers(), "") << "memcheck's log folder was left";
}

TEST(HostValidateChecks, AStallNowAndThenOnlyWarnsUnlessStrict) {
  ScopedWorkDir dir;
  const HostRun run =
      runHost({"--validate", "--check", "event-time", "--report-json", "report.json", "--junit",
               "report.xml", module("rare_stall_module").string()});
  // Without --strict a warning alone leaves the exit code at 0.
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  // textResult picks out the event-time line of the host's text output; its status is padded to
  // two spaces after WARN.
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
  // junitCase extracts the event-time testcase element from the JUnit file.
  const std::string testcase = junitCase(junit, "event-time");
  EXPECT_NE(testcase.find("status=\"WARN\""), std::string::npos) << testcase;
  EXPECT_NE(testcase.find("<system-err>WARN: the 99th percentile"), std::string::npos) << testcase;
  // No failure element, or JUnit readers would count the passed case as failed.
  EXPECT_EQ(testcase.find("<failure"), std::string::npos) << testcase;
  // An empty string means report.xml validates against the JUnit schema.
  EXPECT_EQ(junitSchemaErrors("report.xml"), "");
}

TEST(HostValidateChecks, AHostCallFromAnotherThreadFailsEveryCheckThatLoadsThePlugin) {
  ScopedWorkDir dir;
  // No --check, so every registered check runs.
  const HostRun run = runHost({"--validate", "--report-json", "report.json", "--timeout", "10",
                               module("other_thread_chat_module").string()});
  // Exit 1 because the checks that load the plugin fail.
  EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
  const nlohmann::json report = readJsonReport("report.json");
  // Every check judges it but record and single-instance, which never load the plugin.
  const std::set<std::string> notLoading = {"record", "single-instance"};
  for (const std::string& id : notLoading) {
    EXPECT_EQ(checkInReport(report, id)["status"], "PASS") << id << run.result.output;
  }
  const std::string reason = "LogToChatbox called from a thread that is not the host's";
  // Walking the registry means a newly added check must fail on this module too, or be one of the
  // two above, or skip.
  for (const host::ValidationCheck& each : host::validationChecks()) {
    const std::string id = each.id;
    if (notLoading.contains(id)) {
      continue;
    }
    const nlohmann::json check = checkInReport(report, id);
    // Every registered check must appear in the report.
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
    // A second find from just after the first must come up empty, so the reason appears once.
    EXPECT_EQ(reasons.find(reason, first + 1), std::string::npos) << check.dump();
    // And it is the only reason.
    EXPECT_EQ(check["reasons"].size(), 1u) << check.dump();
  }
}

TEST(HostValidateChecks, ASecondHookOfAnEventOnlyWarnsUnlessStrict) {
  ScopedWorkDir dir;
  const HostRun run =
      runHost({"--validate", "--check", "cold-load", "--check", "events", "--report-json",
               "report.json", "--junit", "report.xml", module("twice_hooked_module").string()});
  // Both checks only warn, so the exit code is 0.
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_NE(run.result.output.find("Validation: 2 checks, 0 passed, 2 warned, 0 failed\n"),
            std::string::npos)
      << run.result.output;
  const std::string warning =
      "'Function TestModule.SharedEvent' was hooked again while still hooked";
  // Each check gets the same single warning in the text output and in the JSON report.
  for (const char* id : {"cold-load", "events"}) {
    EXPECT_TRUE(textResult(run.result.output, id).starts_with("WARN  ")) << run.result.output;
    EXPECT_NE(textResult(run.result.output, id).find(warning), std::string::npos)
        << run.result.output;
    const nlohmann::json check = checkInReport(readJsonReport("report.json"), id);
    EXPECT_EQ(check["status"], "WARN") << check.dump();
    EXPECT_EQ(check["reasons"].size(), 1u) << check.dump();
  }
  // Only the events case is checked for its JUnit status.
  EXPECT_NE(junitCase(readFile("report.xml").value_or(""), "events").find("status=\"WARN\""),
            std::string::npos);
  EXPECT_EQ(junitSchemaErrors("report.xml"), "");
}

// A busy machine stalls the game's thread now and then for longer than a frame; long-session
// times such an event again in a fresh load and fails only a stall that comes back there.
TEST(HostValidateChecks, AStallThatDoesNotComeBackFailsNoLongSession) {
  ScopedWorkDir dir;
  // Even with --strict the check must pass, since the stall does not come back in a fresh load.
  const HostRun run = runHost({"--validate", "--strict", "--check", "long-session", "--report-json",
                               "report.json", module("one_stall_module").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  const nlohmann::json check = checkInReport(readJsonReport("report.json"), "long-session");
  EXPECT_EQ(check["status"], "PASS") << check.dump();
  // The notes tell that the slow event was timed again in fresh loads.
  EXPECT_NE(check["notes"].dump().find(" times, in a fresh load each"), std::string::npos)
      << check.dump();
  // value() defaults to 1e9 when worst_us is absent, so a missing measurement fails the
  // comparison.
  EXPECT_LT(check["measurements"].value("worst_us", 1e9), checks::kFrameMicroseconds)
      << check.dump();
}

TEST(HostValidateHostileData, ReplacesTheNamedFilesInsteadOfThoseFound) {
  ScopedWorkDir dir;
  const nlohmann::json check =
      runOneCheck("stoi_data_module", "hostile-data",
                  {"--data-file", "elsewhere.data", "--data-file", "sub/./more.data"});
  EXPECT_EQ(check["status"], "PASS") << check.dump();
  // The first note lists the named files in the order given.
  EXPECT_EQ(check["notes"][0], "data files named: elsewhere.data, sub/more.data") << check.dump();
}

TEST(HostValidateHostileData, APluginWithoutADataFilePassesWithANote) {
  ScopedWorkDir dir;
  const nlohmann::json check = runOneCheck("chatty_module", "hostile-data");
  EXPECT_EQ(check["status"], "PASS") << check.dump();
  // textsOf turns the notes array into strings; exactly one note is expected.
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
    // Gathers failures as text, since the child reports back only the string it returns.
    testing_support::ChildChecks checks;
    checks.equal(check["status"].get<std::string>(), std::string("PASS"), check.dump());
    const std::string notes = check["notes"].dump();
    // The note must name the data file found after an ordinary session.
    checks.check(notes.find("found after an ordinary session: skydash.data") != std::string::npos,
                 notes);
#if !defined(_WIN32)
    // Off Windows, the note that the unreadable file was not made must be absent.
    checks.check(notes.find("may not read: not made here") == std::string::npos,
                 "the unreadable file was not made: " + notes);
#endif
    // The check must leave nothing in the temporary folder.
    checks.equal(temp.leftovers(), std::string(), "left in the temporary folder");
    return checks.failures();
  }));
}

}  // namespace
