// random-sessions through corvane-host --validate: its seeds, its shrunk scripts and their replay.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "CaseName.h"
#include "HostReports.h"
#include "HostRun.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "common/Utf8Path.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// The random-sessions check alone on the module, with these arguments too, its JSON report
// read back.
struct RandomRun {
  // The host's run, the whole parsed JSON report, and that report's random-sessions entry.
  HostRun run;
  nlohmann::json report;
  nlohmann::json check;
};

// Fixed options come first and the module path last, so callers' extra options sit between them;
// the 30-second timeout leaves room for shrinking.
RandomRun validateRandomSessions(const std::string& name, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--validate", "--check", "random-sessions", "--timeout",
                                       "30", "--report-json", "random.json"});
  arguments.push_back(module(name).string());
  RandomRun random{runHost(arguments), readJsonReport("random.json"), {}};
  // The check is looked up only after the report is read, which is why it starts empty in the
  // initializer.
  random.check = checkInReport(random.report, "random-sessions");
  return random;
}

// An empty string when the check gave no reasons, so callers can search it without checking first.
std::string firstReason(const RandomRun& random) {
  return random.check["reasons"].empty() ? "" : random.check["reasons"][0].get<std::string>();
}

struct ReplayCase {
  const char* name;
  const char* module;
  // When false, the module throws and the session reports the exception instead of crashing.
  bool crashes;         // else it throws, and the session says so
  const char* failure;  // how the check's failure starts, after the seed
};
PRINT_CASE_AS(ReplayCase, name)

class HostRandomSessionsReplay : public testing::TestWithParam<ReplayCase> {};

TEST_P(HostRandomSessionsReplay, FailsTheSameWayInAPlainSession) {
  const ReplayCase& c = GetParam();
  ScopedWorkDir dir;
  const RandomRun random = validateRandomSessions(c.module, {"--output-dir", "out"});
  EXPECT_EQ(random.run.result.exitCode, 1) << random.run.result.output;
  // The seed is a JSON string, not a number, so its digits stay exact.
  ASSERT_TRUE(random.report["seed"].is_string()) << random.report.dump();
  const std::string seed = random.report["seed"];
  const std::string reason = firstReason(random);
  // Each reason opens with "seed <seed>: " and then the case's failure text.
  ASSERT_TRUE(reason.starts_with("seed " + seed + ": " + c.failure)) << reason;
  const fs::path script = fs::absolute("out") / ("random-session-" + seed + ".session");
  // The reason holds a full command to copy: the built host, the absolute module path and the
  // shrunk script.
  EXPECT_NE(reason.find("; replay: " + utf8Of(builtProgram("corvane-host")) + " " +
                        utf8Of(fs::absolute(module(c.module))) + " " + utf8Of(script)),
            std::string::npos)
      << reason;
  EXPECT_NE(textResult(random.run.result.output, "random-sessions").find(reason), std::string::npos)
      << random.run.result.output;

  // A plain session, without --validate: the host runs the module on the saved script alone.
  const HostRun replay = runHost({module(c.module).string(), script.string()});
  if (c.crashes) {
    EXPECT_TRUE(replay.result.crashed) << replay.result.exitCode << replay.errors;
    return;
  }
  EXPECT_EQ(replay.result.exitCode, 1);
  // The exception as the check saw it: where in the script, its type, where it escaped, what().
  const std::string thrown =
      reason.substr(reason.find(": ") + 2, reason.find("; a session") - reason.find(": ") - 2);
  // A plain replay must print the same exception text the check reported, as its last line of
  // error output.
  EXPECT_TRUE(replay.errors.ends_with(thrown + "\n")) << replay.errors << "\n" << thrown;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, HostRandomSessionsReplay,
    testing::Values(ReplayCase{"Crash", "sequence_crash_module", true, "crashed: "},
                    ReplayCase{"Exception", "throwing_handler_module", false, "random-session-"}),
    testing_support::ByName());

TEST(HostRandomSessions, TheSameSeedGivesTheSameShrunkScriptAndReason) {
  ScopedWorkDir dir;
  const RandomRun first =
      validateRandomSessions("sequence_crash_module", {"--seed", "7", "--output-dir", "a"});
  const RandomRun second =
      validateRandomSessions("sequence_crash_module", {"--seed", "7", "--output-dir", "b"});
  EXPECT_EQ(first.report["seed"], "7");
  const std::optional<std::string> script = readFile("a/random-session-7.session");
  ASSERT_TRUE(script) << first.run.result.output;
  // Same seed, same shrunk script byte for byte, even though the two runs write to different
  // folders.
  EXPECT_EQ(script, readFile("b/random-session-7.session"));
  EXPECT_TRUE(script->starts_with("# random session: seed 7, 50000 steps, shrunk to ")) << *script;
  const std::string reason = firstReason(first);
  // Only the part before "; a session" is compared, because the rest names the script's folder,
  // which differs between the two runs.
  EXPECT_EQ(reason.substr(0, reason.find("; a session")),
            firstReason(second).substr(0, firstReason(second).find("; a session")));
}

// Nothing is left where the validation runs: without --output-dir the script is kept in a
// folder of its own under the temporary folder, which the failure names.
TEST(HostRandomSessions, WithoutAnOutputFolderTheScriptGoesToATempFolderOfItsOwn) {
  ScopedWorkDir dir;
  const ScopedTempFolder temp("temp");
  // No --output-dir here, so the script must go under the temporary folder.
  const RandomRun random = validateRandomSessions("sequence_crash_module", {"--seed", "3"});
  EXPECT_EQ(random.run.result.exitCode, 1) << random.run.result.output;
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    const std::string name = utf8Of(entry.path().filename());
    // Only the temp folder, the JSON report and the host's captured stderr may appear in the work
    // folder.
    EXPECT_TRUE(name == "temp" || name == "random.json" || name == "host-stderr.txt") << name;
  }
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    kept.push_back(entry.path());
  }
  // Exactly one entry: the script's own folder, and nothing else left behind.
  ASSERT_EQ(kept.size(), 1u) << temp.leftovers();
  EXPECT_TRUE(utf8Of(kept[0].filename()).starts_with("corvane-shrunk-session-")) << kept[0];
  const fs::path script = kept[0] / "random-session-3.session";
  EXPECT_TRUE(readFile(script).value_or("").starts_with("# random session: seed 3, "));
  EXPECT_NE(firstReason(random).find(" in " + utf8Of(script) + "; replay: "), std::string::npos)
      << firstReason(random);
}

TEST(HostRandomSessions, RepeatCountsTheFailingSeeds) {
  ScopedWorkDir dir;
  const RandomRun random =
      validateRandomSessions("sequence_crash_module", {"--seed", "10", "--repeat", "3"});
  const nlohmann::json reasons = random.check["reasons"];
  // One reason for the first failing seed, then a count; the repeated seeds run consecutively from
  // the given one.
  ASSERT_EQ(reasons.size(), 2u) << random.check.dump();
  EXPECT_TRUE(reasons[0].get<std::string>().starts_with("seed 10: crashed: ")) << reasons[0];
  EXPECT_EQ(reasons[1], "3 of 3 sessions failed, seeds 10, 11, 12");
  EXPECT_EQ(random.check["measurements"]["sessions_passed"], 0);
}

TEST(HostRandomSessions, TheTimerPassesStrictlyOverSeveralSeedsAndTheSeedIsPrinted) {
  ScopedWorkDir dir;
  // Long sessions: hundreds of loads, more handle releases than the game's log keeps.
  const RandomRun random = validateRandomSessions(
      "skydash",
      {"--strict", "--seed", "18446744073709551614", "--repeat", "3", "--session-steps", "30000"});
  // Exit 0 under --strict means no session failed and nothing was even warned.
  EXPECT_EQ(random.run.result.exitCode, 0) << random.run.result.output;
  // Above 2^53: a string, which a reader that keeps numbers as doubles keeps exact too.
  EXPECT_EQ(random.report["seed"], "18446744073709551614");
  EXPECT_TRUE(textResult(random.run.result.output, "random-sessions")
                  .ends_with(": seed 18446744073709551614: 3 of 3 sessions of 30000 steps passed"))
      << random.run.result.output;
  EXPECT_EQ(random.check["measurements"]["sessions"], 3);
  EXPECT_EQ(random.check["measurements"]["sessions_passed"], 3);
}

// Each --skip takes "id=reason"; skipping random-sessions shows the crash is found only by its
// random sessions.
TEST(HostRandomSessions, TheSequenceModulePassesTheFixedChecks) {
  ScopedWorkDir dir;
  const HostRun run =
      runHost({"--validate", "--skip", "random-sessions=only its random sessions find the crash",
               "--skip", "long-session=it runs the commands between its events", "--report-json",
               "fixed.json", module("sequence_crash_module").string()});
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  // With random-sessions skipped, no seed is drawn and the report writes null.
  EXPECT_TRUE(readJsonReport("fixed.json")["seed"].is_null());
}

}  // namespace
