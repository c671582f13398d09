#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "validate/harness/CheckPlan.h"
#include "validate/harness/ValidationCheck.h"

namespace host {

// The verdicts of a validation run and the writers of its reports: the lines on standard
// output, the JSON report (--report-json) and the JUnit report (--junit).

enum class CheckStatus { Pass, Warn, Fail, Skip };

[[nodiscard]] const char* statusName(CheckStatus status);  // "PASS", "WARN", "FAIL", "SKIP"

struct CheckResult {
  const ValidationCheck* check = nullptr;
  CheckStatus status = CheckStatus::Pass;
  std::vector<std::string> reasons;  // why it failed, warned or was skipped
  CheckFindings findings;            // as the child wrote them
  double seconds = 0;                // the child's run, start to end
  ChildEnd end;
};

// The status a check's findings earn; strict turns a warning into a failure.
[[nodiscard]] CheckResult judge(const ValidationCheck& check, CheckFindings findings, bool strict);

struct ValidationSummary {
  std::string hostVersion;
  std::filesystem::path module;
  std::string moduleSha256;           // empty when the module could not be read
  std::optional<std::uint64_t> seed;  // where a check draws random sessions
  bool strict = false;
  int timeoutSeconds = 0;
  bool complete = false;  // false while the run goes on, and in what a killed run leaves
  bool interrupted = false;
  std::vector<CheckResult> results;

  [[nodiscard]] int count(CheckStatus status) const;
};

// A new version only adds fields; any other change is a new number. 2: the seed is a string of
// decimal digits, which every JSON reader keeps exact (a number above 2^53 loses digits in many).
inline constexpr int kReportSchemaVersion = 2;
// --list-checks --json, a schema of its own.
inline constexpr int kCheckListSchemaVersion = 1;

// One line of the report on standard output: "  FAIL  title: reasons".
void writeResultLine(const CheckResult& result, std::ostream& out);
// "Validation: 11 checks, 10 passed, 1 failed" and the warned and skipped counts when any.
void writeSummaryLine(const ValidationSummary& summary, std::ostream& out);

[[nodiscard]] std::string jsonReport(const ValidationSummary& summary);
[[nodiscard]] std::string junitReport(const ValidationSummary& summary);

// Every registered check, as --list-checks shows it: "id  title" lines, or JSON.
void listChecks(std::ostream& out, bool json);

}  // namespace host
