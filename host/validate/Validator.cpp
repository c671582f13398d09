#include "validate/Validator.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <system_error>

#include "common/ProgramFiles.h"
#include "common/ReplaceFile.h"
#include "common/Scratch.h"
#include "common/Utf8Path.h"
#include "hosting/PluginHost.h"
#include "hosting/Termination.h"
#include "platform/Sha256.h"
#include "platform/Subprocess.h"
#include "validate/CheckChild.h"
#include "validate/CheckRegistry.h"
#include "validate/ValidationReport.h"
#include "validate/checks/ChecksRandom.h"
#include "validate/harness/CheckPlan.h"
#include "validate/harness/CheckWorld.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr char kInterrupted[] = "interrupted";

// The prefix of a validation's scratch folder under the temporary folder.
constexpr char kValidationFolder[] = "corvane-validate";

// The bytes kept of each stream a check's child writes.
constexpr std::size_t kChildOutputLimit = 1024 * 1024;

const std::string* skipReason(const ValidationOptions& options, const std::string& id) {
  for (const auto& [skipped, reason] : options.skips) {
    if (skipped == id) {
      return &reason;
    }
  }
  return nullptr;
}

std::vector<const ValidationCheck*> selectedChecks(const ValidationOptions& options) {
  std::vector<const ValidationCheck*> selected;
  const std::set<std::string> only(options.only.begin(), options.only.end());
  for (const auto& check : validationChecks()) {
    if (only.empty() || only.count(check.id) != 0) {
      selected.push_back(&check);
    }
  }
  return selected;
}

ChildEnd endOf(const SubprocessResult& result) {
  ChildEnd end;
  if (!result.started) {
    end.kind = ChildEnd::Kind::NotStarted;
  } else if (result.interrupted) {
    end.kind = ChildEnd::Kind::Interrupted;
  } else if (result.timedOut) {
    end.kind = ChildEnd::Kind::TimedOut;
  } else if (result.crashed) {
    end.kind = ChildEnd::Kind::Crashed;
    end.crash = result.crash;
  } else {
    end.kind = ChildEnd::Kind::Exited;
    end.exitCode = result.exitCode;
  }
  return end;
}

// Whether the child ended by itself; false with what its end says about the check when not.
[[nodiscard]] bool childExited(const ChildEnd& end, int timeoutSeconds, std::string& reason) {
  switch (end.kind) {
    case ChildEnd::Kind::NotStarted:
      reason = "the check's process could not be started";
      return false;
    case ChildEnd::Kind::TimedOut:
      reason = "timed out after " + std::to_string(timeoutSeconds) + " s";
      return false;
    case ChildEnd::Kind::Crashed:
      reason = "crashed: " + end.crash;
      return false;
    case ChildEnd::Kind::Interrupted:
      reason = kInterrupted;
      return false;
    case ChildEnd::Kind::Exited:
    case ChildEnd::Kind::NotRun:
      return true;
  }
  return true;
}

// The child's standard output and error, as --output-dir keeps them.
void keepOutput(const ValidationOptions& options, const std::string& id,
                const SubprocessResult& result) {
  if (options.outputDir.empty()) {
    return;
  }
  const std::pair<const char*, std::pair<const std::string*, std::size_t>> streams[] = {
      {".stdout", {&result.output, result.outputCut}},
      {".stderr", {&result.errors, result.errorsCut}}};
  for (const auto& [suffix, stream] : streams) {
    const fs::path path = options.outputDir / (id + suffix);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *stream.first;
    if (stream.second > 0) {
      out << "\n[corvane-host: " << stream.second << " more bytes not kept]\n";
    }
    out.close();
    if (out.fail()) {
      *options.errors << "corvane-host: warning: cannot write " << utf8Of(path) << "\n";
    }
  }
}

// Whatever the child created, changed or removed in its scratch folder outside the data folder,
// but for the entries it may change, fails its check.
void judgeWritesOutside(const fs::path& work, const FolderSnapshot& before,
                        const std::set<std::string>& mayChange, CheckFindings& findings) {
  FolderSnapshot after;
  std::string reason;
  if (!snapshotOutsideData(work, after, reason)) {
    findings.fail("the host could not look at what the check left in its scratch folder: " +
                  reason);
    return;
  }
  for (const FolderChange& change : changesBetween(before, after)) {
    if (mayChange.count(change.path) == 0) {
      findings.fail(std::string("outside the data folder ") + kDataFolder + ": " + change.what +
                    " " + change.path);
    }
  }
}

// What a validation knows of its children's namespaces.
struct Confinement {
  bool noted = false;  // that a child had none, or lacked some of its own folders
};

constexpr char kUnconfinedNote[] =
    "the check's processes ran without namespaces of their own (a process a plugin starts may "
    "outlive its check, what it writes in /tmp, /var/tmp or /dev/shm is not seen): ";
constexpr char kProcessesLeftReason[] =
    "processes the plugin started were still running when the check's process ended (the "
    "validator ended them)";

// Runs a check's run() in a child of its own, in a working directory that this process makes
// and removes, whatever the child did. Each child of a check gets a directory and a verdict
// file of its own, numbered: a plan runs several.
class ChildRunner final : public CheckPlan {
 public:
  ChildRunner(const ValidationCheck& check, const fs::path& module, const fs::path& runFolder,
              const ValidationOptions& options, Confinement& confinement)
      : check_(check),
        module_(module),
        runFolder_(runFolder),
        options_(options),
        confinement_(confinement) {}

  ChildRun runChild(const ChildTask& task, const std::set<std::string>& mayChange,
                    const std::vector<std::string>& runUnder = {}) override {
    ChildRun run;
    std::string reason;
    if (interrupted_) {
      run.end.kind = ChildEnd::Kind::Interrupted;
      run.findings.fail(kInterrupted);
      return run;
    }
    const std::string name =
        std::string(check_.id) + (children_ == 0 ? "" : "." + std::to_string(children_));
    ++children_;
    ScratchFolder scratch;
    const fs::path verdict = runFolder_ / (name + ".verdict");
    const fs::path request = runFolder_ / (name + ".request");
    SubprocessOptions subprocess;
    FolderSnapshot before;
    if (!scratch.makeAt(runFolder_ / name, reason) ||
        !makeWorld(scratch.path(), subprocess.environment, reason) ||
        !makeOwnSystemFolders(scratch.path(), reachable(), subprocess.binds, reason) ||
        !snapshotOutsideData(scratch.path(), before, reason)) {
      run.end.kind = ChildEnd::Kind::NotStarted;
      run.findings.fail("the host could not make the check's scratch working directory: " + reason);
      removeWork(scratch);
      return noteFirst(std::move(run));
    }
    if (!writeRequest(request, {check_.id, module_, scratch.path(), verdict, task}, reason)) {
      run.end.kind = ChildEnd::Kind::NotStarted;
      run.findings.fail("the host could not write the check's request: " + reason);
      removeWork(scratch);
      return noteFirst(std::move(run));
    }
    const fs::path& work = scratch.path();
    subprocess.timeoutSeconds = options_.timeoutSeconds;
    subprocess.captureErrors = true;  // the plugin's to spill: it never reaches the report
    subprocess.captureLimit = kChildOutputLimit;
    subprocess.interrupt = options_.interrupt;
    subprocess.ownNamespaces = true;
    const auto start = std::chrono::steady_clock::now();
    fs::path program = currentExecutable();
    std::vector<std::string> arguments = checkChildArguments(request);
    if (!runUnder.empty()) {
      arguments.insert(arguments.begin(), utf8Of(program));
      arguments.insert(arguments.begin(), runUnder.begin() + 1, runUnder.end());
      program = pathFromUtf8(runUnder.front());
    }
    const SubprocessResult result = runSubprocess(program, arguments, subprocess);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    run.seconds = took.count();
    run.end = endOf(result);
    // The C++ runtime's last words, when it ended the child: the exception's type and what().
    const std::string terminated = terminationMessage(result.errors);
    const std::string lastWords = terminated.empty() ? "" : "; " + terminated;
    if (!childExited(run.end, options_.timeoutSeconds, reason)) {
      run.findings.fail(reason + (run.end.kind == ChildEnd::Kind::Crashed ? lastWords : ""));
    } else if (!readVerdict(verdict, run.findings, reason)) {
      const std::string status = "(exit status " + std::to_string(result.exitCode) + ")";
      run.findings.fail(reason.empty() ? "the check ended without a verdict " + status + lastWords
                                       : "the check's verdict could not be read: " + reason + " " +
                                             status + lastWords);
    }
    if (run.end.kind != ChildEnd::Kind::Interrupted) {
      judgeWritesOutside(work, before, mayChange, run.findings);
    }
    judgeConfinement(result, run.findings);
    if (children_ == 1) {
      keepOutput(options_, check_.id, result);
    }
    removeWork(scratch);
    interrupted_ = interrupted_ || run.end.kind == ChildEnd::Kind::Interrupted;
    return noteFirst(std::move(run));
  }

  void keepReachable(const fs::path& folder) override { keptReachable_.push_back(folder); }
  CheckFindings& findings() override { return findings_; }
  const ValidationOptions& options() const override { return options_; }
  const fs::path& module() const override { return module_; }

  // How the check's child ended, as the reports show it: the first child's end, or an
  // interrupt whenever one came.
  ChildEnd end() const {
    if (interrupted_) {
      ChildEnd end;
      end.kind = ChildEnd::Kind::Interrupted;
      return end;
    }
    return firstEnd_;
  }

 private:
  void removeWork(ScratchFolder& work) const {
    std::string reason;
    if (work.owns() && !work.remove(reason)) {
      *options_.errors << "corvane-host: warning: cannot remove a check's scratch folder " << reason
                       << "\n";
    }
  }

  // What a child must reach by its path: its program, the module, its verdict and work folder,
  // and what the plan keeps.
  std::vector<fs::path> reachable() const {
    std::vector<fs::path> folders = {currentExecutable().parent_path(), module_.parent_path(),
                                     runFolder_};
    folders.insert(folders.end(), keptReachable_.begin(), keptReachable_.end());
    return folders;
  }

  // A child without namespaces of its own is noted once a validation; processes a plugin left
  // running when the check's process ended fail the check, though they ended with it.
  void judgeConfinement(const SubprocessResult& result, CheckFindings& findings) {
    if (!result.unconfined.empty() && !confinement_.noted) {
      confinement_.noted = true;
      findings.note(std::string(kUnconfinedNote) + result.unconfined);
    }
    if (result.processesLeft) {
      findings.fail(kProcessesLeftReason);
    }
  }

  ChildRun noteFirst(ChildRun run) {
    if (children_ <= 1) {
      firstEnd_ = run.end;
    }
    return run;
  }

  const ValidationCheck& check_;
  const fs::path& module_;
  const fs::path& runFolder_;
  const ValidationOptions& options_;
  Confinement& confinement_;
  std::vector<fs::path> keptReachable_;
  CheckFindings findings_;
  ChildEnd firstEnd_;
  int children_ = 0;
  bool interrupted_ = false;
};

// Runs one check: its plan, or else its run() in one child whose findings are the check's.
CheckResult runChecked(const ValidationCheck& check, const fs::path& module,
                       const fs::path& runFolder, const ValidationOptions& options,
                       Confinement& confinement) {
  ChildRunner runner(check, module, runFolder, options, confinement);
  const auto start = std::chrono::steady_clock::now();
  if (check.plan != nullptr) {
    check.plan(runner);
  } else {
    runner.findings() = runner.runChild({}, {}).findings;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  CheckResult judged = judge(check, std::move(runner.findings()), options.strict);
  judged.seconds = took.count();
  judged.end = runner.end();
  return judged;
}

CheckResult skippedByRequest(const ValidationCheck& check, const std::string& reason) {
  CheckFindings findings;
  findings.skipped = "skipped by request: " + reason;
  return judge(check, std::move(findings), false);
}

// Both reports as the summary stands; false when one cannot be written.
[[nodiscard]] bool writeReports(const ValidationOptions& options,
                                const ValidationSummary& summary) {
  bool written = true;
  std::string reason;
  if (!options.reportJson.empty() &&
      !replaceFile(options.reportJson, jsonReport(summary), reason)) {
    *options.errors << "corvane-host: cannot write the JSON report " << reason << "\n";
    written = false;
  }
  if (!options.junit.empty() && !replaceFile(options.junit, junitReport(summary), reason)) {
    *options.errors << "corvane-host: cannot write the JUnit report " << reason << "\n";
    written = false;
  }
  return written;
}

// The scratch folders of earlier validations whose process is gone (killed outright, say),
// and only those: each live validation holds its own.
void removeAbandonedFolders(const ValidationOptions& options) {
  for (const char* prefix : {kValidationFolder, checks::random_words::kRandomSessionsFolder}) {
    std::vector<std::string> removed;
    std::string reason;
    if (!removeAbandonedScratchFolders(prefix, removed, reason)) {
      *options.errors << "corvane-host: warning: cannot remove an abandoned scratch folder: "
                      << reason << "\n";
    }
  }
}

}  // namespace

bool checkSelection(const ValidationOptions& options, std::string& reason) {
  for (const auto& id : options.only) {
    if (findCheck(id) == nullptr) {
      reason = "--check: no check has the id '" + id + "' (see --list-checks)";
      return false;
    }
  }
  for (const auto& [id, why] : options.skips) {
    if (findCheck(id) == nullptr) {
      reason = "--skip: no check has the id '" + id + "' (see --list-checks)";
      return false;
    }
    if (why.empty()) {
      reason = "--skip " + id + " needs a reason: --skip " + id + "=REASON";
      return false;
    }
    if (!options.only.empty() &&
        std::find(options.only.begin(), options.only.end(), id) == options.only.end()) {
      reason = "--skip " + id + ": that check is not among those --check runs";
      return false;
    }
  }
  return true;
}

int validateModule(const fs::path& module, const ValidationOptions& options, std::ostream& out) {
  std::error_code error;
  ValidationSummary summary;
  summary.hostVersion = options.hostVersion;
  summary.module = fs::absolute(module, error);
  summary.strict = options.strict;
  summary.timeoutSeconds = options.timeoutSeconds;
  for (const ValidationCheck* check : selectedChecks(options)) {
    if (check->seeded && skipReason(options, check->id) == nullptr) {
      summary.seed = options.seed;
    }
  }
  std::string reason;
  if (!sha256OfFile(summary.module, summary.moduleSha256, reason)) {
    summary.moduleSha256.clear();
  }
  if (!writeReports(options, summary)) {
    return 1;
  }
  if (!options.outputDir.empty()) {
    fs::create_directories(options.outputDir, error);
    if (error) {
      *options.errors << "corvane-host: cannot make the output folder " << utf8Of(options.outputDir)
                      << ": " << error.message() << "\n";
      return 1;
    }
  }
  out << "Validating " << utf8Of(module) << "\n";
  removeAbandonedFolders(options);
  ScratchFolder runFolder;
  if (!runFolder.makeHeld(kValidationFolder, reason)) {
    *options.errors << "corvane-host: cannot make a folder for the checks: " << reason << "\n";
    return 1;
  }
  bool reportsWritten = true;
  Confinement confinement;
  for (const ValidationCheck* check : selectedChecks(options)) {
    const std::string* skip = skipReason(options, check->id);
    CheckResult result = skip != nullptr ? skippedByRequest(*check, *skip)
                                         : runChecked(*check, summary.module, runFolder.path(),
                                                      options, confinement);
    if (result.end.kind == ChildEnd::Kind::Interrupted) {
      summary.interrupted = true;
      break;
    }
    writeResultLine(result, out);
    summary.results.push_back(std::move(result));
    reportsWritten = writeReports(options, summary) && reportsWritten;
  }
  if (!runFolder.remove(reason)) {
    *options.errors << "corvane-host: warning: cannot remove the validation's scratch folder "
                    << reason << "\n";
  }
  if (summary.interrupted) {
    out << "Validation interrupted\n";
    (void)writeReports(options, summary);  // a failure is already on standard error
    return kValidationInterrupted;
  }
  summary.complete = true;
  reportsWritten = writeReports(options, summary) && reportsWritten;
  writeSummaryLine(summary, out);
  return summary.count(CheckStatus::Fail) == 0 && reportsWritten ? 0 : 1;
}

}  // namespace host
