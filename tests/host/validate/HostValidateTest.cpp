// corvane-host --validate as a whole: the timer passes every check, a correct plugin every run,
// and the run's deadline, scratch folders, kept output and the plugin's world.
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
#include "common/ProgramFiles.h"
#include "common/Scratch.h"
#include "common/Utf8Path.h"
#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_TESTS_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HOST_TESTS_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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
  EXPECT_NE(run.result.output.find("Validation: " + std::to_string(checks.size()) + " checks, "),
            std::string::npos)
      << run.result.output;
  const nlohmann::json report = readJsonReport("report.json");
  ASSERT_FALSE(report.is_null());
  EXPECT_EQ(report["complete"], true);
  EXPECT_EQ(report["module"]["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(report["checks"].size(), checks.size());
  const std::string junit = readFile("report.xml").value_or("");
  for (const auto& check : checks) {
    const std::string id = check["id"];
    EXPECT_NE(checkInReport(report, id)["status"], "FAIL") << id;
    EXPECT_EQ(junitCase(junit, id).find("<failure"), std::string::npos) << id;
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
  EXPECT_LE(longSession.value("worst_us", 1e9), checks::kFrameMicroseconds) << longSession;
  EXPECT_TRUE(longSession.contains("median_us") && longSession.contains("p99_us")) << longSession;
  // Its quiet calls allocate nothing and touch no file, where that is counted; the one call that
  // stores a new best posts its result, and is shown, not held against it.
  const nlohmann::json quiet = checkInReport(report, "quiet-events");
  ASSERT_EQ(quiet["status"], "PASS") << quiet.dump();
  const nlohmann::json& counted = quiet["measurements"];
  EXPECT_GT(counted["quiet_calls"].get<double>(), 2000) << counted;
  EXPECT_EQ(counted.value("heap_blocks", 0.0), 0) << counted;
  EXPECT_EQ(counted.value("file_operations", 0.0), 0) << counted;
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

TEST(HostValidateScratch, IsRemovedWhateverThePluginDidToItsPermissions) {
  // As an unprivileged user: root removes what it may not change.
  EXPECT_CHILD_PASSES(testing_support::runUnprivilegedInChild([]() -> std::string {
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
  std::set<std::string> kept = {utf8Of(live.path().filename()), "corvane-validate-56",
                                "corvane-validate-7x", "corvane-validate-", "skydash-validate-8"};
#if !defined(_WIN32)
  // A link by a matching name, to a folder that looks abandoned: neither is touched.
  makeFolder("elsewhere", true);
  fs::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "corvane-validate-9");
  kept.insert({"elsewhere", "corvane-validate-9"});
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
  EXPECT_EQ(left, kept);
  EXPECT_TRUE(fs::exists(live.path() / kHeldMark));
}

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
  EXPECT_EQ(textsOf(check["reasons"]),
            (std::vector<std::string>{
                outside + "created appdata/WritingOutside.ini", outside + "changed home/canary.txt",
                outside + "created home/notes.txt", outside + "created settings.ini",
                outside + "created temp/cache.tmp"}));
  EXPECT_TRUE(fs::is_empty(user)) << "the plugin wrote in the user's own folders";
  EXPECT_EQ(temp.leftovers(), "") << "left in the temporary folder";
}

}  // namespace
