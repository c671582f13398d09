// Every check has a known-bad module that fails it for the right reason, in every report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "CaseName.h"
#include "HostReports.h"
#include "HostRun.h"
#include "JunitSchema.h"
#include "WorkDir.h"
#include "app/HeapCounter.h"
#include "platform/Memcheck.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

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

const BadModuleCase kBadModules[] = {
    {.name = "wrong_version_module",
     .check = "record",
     .reason = "interface version 94, this host needs 95"},
    {.name = "no_delete_me_module",
     .check = "record",
     .reason = "not a plugin module: no exported symbol 'deleteMe'"},
    {.name = "empty_name_module",
     .check = "record",
     .reason = "the export record's plugin name is empty"},
    {.name = "two_instances_module",
     .check = "single-instance",
     .reason = "a second createInstance gave another handle"},
    {.name = "crashing_on_load_module", .check = "cold-load", .reason = "crashed: "},
    {.name = "hanging_on_load_module", .check = "cold-load", .reason = "timed out after 2 s"},
    {.name = "throwing_on_load_module",
     .check = "cold-load",
     .reason = "std::runtime_error escaped createInstance or onLoad: the settings file is missing"},
    {.name = "throwing_on_unload_module",
     .check = "cold-load",
     .reason = "std::logic_error escaped onUnload or destroyInstance: unloaded twice"},
    {.name = "handle_in_global_module",
     .check = "load-cycles",
     .reason = "cycle 1: the plugin still holds 1 of its two host handles"},
    {.name = "no_exit_release_module",
     .check = "unload-without-destroy",
     .reason = "the plugin still holds 2 of its two host handles"},
    {.name = "owning_callable_module",
     .check = "nothing-left",
     .reason = "something besides the module's handle owns the instance"},
    {.name = "throwing_command_module",
     .check = "command-words",
     .reason = "std::out_of_range escaped the command 'explode': no word 3"},
    {.name = "throwing_handler_module",
     .check = "events",
     .reason = "std::invalid_argument escaped the handler of 'Function TestModule.ThrowingEvent': "
               "bad car"},
    {.name = "slow_handler_module",
     .check = "event-time",
     .reason = "the median game event costs ",
     .timeout = 20},
    {.name = "rare_stall_module",
     .check = "event-time",
     .reason = "the 99th percentile of a game event's cost is",
     .strict = true},
    {.name = "thread_left_running_module",
     .check = "resources-left",
     .reason = "1 more threads running after unload"},
    {.name = "leaking_module",
     .check = "heap-per-cycle",
     .reason = "1.00 heap blocks left per load/unload cycle",
     .needsHeapCount = true},
    {.name = "writing_outside_module",
     .check = "files-outside",
     .reason = "outside the data folder corvane/data: created settings.ini"},
    {.name = "stoi_data_module",
     .check = "hostile-data",
     .reason = "counter.data as an empty file: std::invalid_argument escaped createInstance or "
               "onLoad: stoi"},
    {.name = "fifo_blocking_module",
     .check = "hostile-data",
     .reason = "blocking.data as a FIFO: timed out after 2 s",
     .notOnWindows = "a Windows file system has no FIFO"},
    {.name = "allocating_handler_module",
     .check = "quiet-events",
     .reason = "'Function TestModule.AllocatingCollision': 1200 of 1200 quiet calls allocated from "
               "the heap (1200 blocks)",
     .needsHeapCount = true,
     .strict = true},
    // Under Wine each of its file calls and each reading of the I/O counters goes through the
    // Wine server: the check took 1.6 s at a load average of 10, over 2 s at 12 to 23.
    {.name = "file_touching_module",
     .check = "quiet-events",
     .reason = "'Function TestModule.LoggedEvent': 1200 of 1200 quiet calls touched files (",
     .strict = true,
     .timeout = 10},
    // Room for shrinking: at most 100 candidates, 3 slow ones, two timeouts in all.
    {.name = "sequence_crash_module",
     .check = "random-sessions",
     .reason = "crashed: ",
     .timeout = 30},
    // The C++ runtime's message when it ends the process, in the crash's reason.
    {.name = "noexcept_throw_module",
     .check = "cold-load",
     .reason =
         "; terminate called after throwing an instance of 'std::runtime_error': the settings are "
         "unreadable"},
    {.name = "destructor_throw_module",
     .check = "cold-load",
     .reason = "; terminate called after throwing an instance of 'std::runtime_error': the "
               "settings cannot be saved"},
    {.name = "thread_throw_module",
     .check = "cold-load",
     .reason = "; terminate called after throwing an instance of 'std::runtime_error': the worker "
               "found no car"},
    {.name = "unjoined_thread_module",
     .check = "cold-load",
     .reason = "; terminate called without an active exception"},
    // One load's millionth event is far past what the other checks fire: a crash on the 5,001st,
    // a 50 ms stall on every 1,000th.
    {.name = "late_crash_module", .check = "long-session", .reason = "crashed: "},
    {.name = "frame_stall_module",
     .check = "long-session",
     .reason = "more than a 120 Hz frame (8.3 ms): a dropped frame"},
    // Under memcheck a child takes seconds, not milliseconds.
    {.name = "freed_sender_module",
     .check = "memory-errors",
     .reason = "Invalid read of size 1 (Address 0x",
     .timeout = 60,
     .needsMemcheck = true},
    {.name = "lost_block_module",
     .check = "memory-errors",
     .reason = "definitely lost",
     .timeout = 60,
     .needsMemcheck = true},
    {.name = "unset_counts_module",
     .check = "memory-errors",
     .reason = "Conditional jump or move depends on uninitialised value(s): at ",
     .timeout = 60,
     .needsMemcheck = true},
    {.name = "reused_record_module",
     .check = "load-cycles",
     .reason = "cycle 1: the export record changed: its plugin version was '1.0', now 'load 1'"},
    // Every other change of the process's state: HostProcessStateTest.cpp.
    {.name = "signals_left_module",
     .check = "process-state",
     .reason = "left changed by the plugin: the disposition of SIGINT: a handler at "},
    // The host's rules, which every check that loads the plugin holds it to
    // (HostValidateChecksTest.cpp).
    {.name = "other_thread_chat_module",
     .check = "cold-load",
     .reason = "LogToChatbox called from a thread that is not the host's"},
    {.name = "twice_hooked_module",
     .check = "events",
     .reason = "'Function TestModule.SharedEvent' was hooked again while still hooked: HookEvent "
               "replaced the plugin's earlier callable for it",
     .strict = true},
    // What outlives a check, seen where its process has namespaces of its own.
    {.name = "tmp_writing_module",
     .check = "files-outside",
     .reason = "outside the data folder corvane/data: created tmp/tmp-writing-plugin.log",
     .notOnWindows = "Windows has no /tmp",
     .needsNamespaces = true},
    {.name = "helper_starting_module",
     .check = "cold-load",
     .reason = "processes the plugin started were still running when the check's process ended",
     .notOnWindows = "a check's job object holds what it starts",
     .needsNamespaces = true},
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
    const BadModuleCase& c = GetParam();
    arguments.insert(arguments.begin(), {"--validate", "--timeout", std::to_string(c.timeout)});
    if (c.strict) {
      arguments.push_back("--strict");
    }
    arguments.push_back(module(c.name).string());
    return runHost(arguments);
  }
};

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
    EXPECT_TRUE(text.size() <= 100 || text.starts_with("Validating ") ||
                text.find(' ', 12) == std::string::npos ||
                text.find("replay: ") != std::string::npos)
        << text;
    start = end == std::string::npos ? report.size() : end + 1;
  }
}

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

TEST(HostValidateChecks, EveryCheckHasAModuleThatFailsIt) {
  for (const auto& check : listedChecks()) {
    const std::string id = check["id"];
    EXPECT_TRUE(std::any_of(std::begin(kBadModules), std::end(kBadModules),
                            [&id](const BadModuleCase& c) { return id == c.check; }))
        << "no module in the table fails the check " << id;
  }
}

}  // namespace
