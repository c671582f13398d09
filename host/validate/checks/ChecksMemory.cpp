#include <system_error>

#include "common/Utf8Path.h"
#include "common/WholeFile.h"
#include "platform/Memcheck.h"
#include "validate/checks/Checks.h"
#include "validate/harness/CheckPlan.h"
#include "validate/harness/ValidationHarness.h"

namespace host::checks {

namespace fs = std::filesystem;

namespace {

constexpr char kLogName[] = "memcheck.xml";
// The log's name in --output-dir, beside the child's streams.
constexpr char kKeptLogSuffix[] = ".memcheck.xml";

// The whole log in --output-dir, when one is given.
void keepLog(CheckPlan& plan, const fs::path& log) {
  const fs::path& folder = plan.options().outputDir;
  if (folder.empty()) {
    return;
  }
  std::error_code error;
  fs::copy_file(log, folder / ("memory-errors" + std::string(kKeptLogSuffix)),
                fs::copy_options::overwrite_existing, error);
  if (error) {
    plan.findings().note("memcheck's log could not be kept in " + utf8Of(folder) + ": " +
                         error.message());
  }
}

// The errors of the log: the first of the plugin's fails the check, with how many there were;
// those with no frame in the plugin (the host's, the system's) are a note.
void judgeLog(const std::vector<MemcheckError>& errors, const fs::path& module,
              CheckFindings& findings) {
  std::vector<const MemcheckError*> plugin;
  std::vector<const MemcheckError*> elsewhere;
  for (const auto& error : errors) {
    (inModule(error, module) ? plugin : elsewhere).push_back(&error);
  }
  findings.measure("errors", static_cast<double>(plugin.size()));
  if (!plugin.empty()) {
    findings.fail(describe(*plugin.front(), module));
    if (plugin.size() > 1) {
      findings.note(std::to_string(plugin.size()) +
                    " errors in the plugin in all (each error memcheck tells apart, once)");
    }
  }
  if (!elsewhere.empty()) {
    findings.note(std::to_string(elsewhere.size()) +
                  " errors with no frame in the plugin, not held against it; the first: " +
                  describe(*elsewhere.front(), module));
  }
}

void addFindings(CheckFindings& to, CheckFindings from) {
  for (auto& failure : from.failures) {
    to.fail(std::move(failure));
  }
  for (auto& warning : from.warnings) {
    to.warn(std::move(warning));
  }
  for (auto& note : from.notes) {
    to.note(std::move(note));
  }
}

void memoryErrors(CheckContext& c) {
  playOrdinarySession(c.harness);
}

void memoryErrorsPlan(CheckPlan& plan) {
  CheckFindings& findings = plan.findings();
  fs::path valgrind;
  if (std::string why = whyNoMemcheck(valgrind); !why.empty()) {
    findings.skipped = std::move(why);
    return;
  }
  fs::path logs;  // memcheck writes its log there from inside the child's world
  std::string reason;
  if (!plan.makeFolder("memcheck", logs, reason)) {
    findings.fail("the host could not make a folder for memcheck's log: " + reason);
    return;
  }
  const fs::path log = logs / kLogName;
  ChildRun run = plan.runChild({}, {}, memcheckLauncher(valgrind, log));
  std::string xml;
  std::vector<MemcheckError> errors;
  if (!readWholeFile(log, xml)) {
    // Nothing to judge by: the child's own end says why, when it did not end by itself.
    if (run.endedByItself()) {
      findings.fail("memcheck wrote no log (is valgrind working here?)");
    }
  } else {
    keepLog(plan, log);
    if (!readMemcheckLog(xml, errors, reason)) {
      findings.fail("the host could not read memcheck's log: " + reason);
    }
  }
  judgeLog(errors, plan.module(), findings);
  addFindings(findings, std::move(run.findings));
}

constexpr ValidationCheck kMemoryErrorsCheck{.id = "memory-errors",
                                             .title = "memory errors under valgrind's memcheck",
                                             .needs = CheckNeeds::CommandsRun,
                                             .run = memoryErrors,
                                             .plan = memoryErrorsPlan};

}  // namespace

std::vector<ValidationCheck> memoryChecks() {
  return {kMemoryErrorsCheck};
}

}  // namespace host::checks
