// process-state through corvane-host --validate: a plugin that leaves one thing of the process's
// state changed, and one that puts everything back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ForeignLocale.h"
#include "HostReports.h"
#include "HostRun.h"
#include "WorkDir.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// A plugin that leaves one thing of the process's state changed fails process-state naming it,
// and every other check it fails, it fails for that alone: nothing of the host's own work (its
// lookups in the check's folder, its reports' numbers) breaks on the change. One that puts
// everything back passes all of them.
struct ProcessStateCase {
  const char* name;
  std::vector<std::string> reasons;  // empty: every check passes, with --strict
  std::string (*whyNotHere)() = [] { return std::string(); };
};
PRINT_CASE_AS(ProcessStateCase, name)

const ProcessStateCase kProcessStateCases[] = {
    {"cpp_locale_left_module",
     {"left changed by the plugin: the C++ global locale: a locale made of facets"}},
    {"c_locale_left_module",
     {"left changed by the plugin: the C locale: "},
     [] {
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
