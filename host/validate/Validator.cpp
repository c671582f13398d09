#include "validate/Validator.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <system_error>

#include "common/ProgramFiles.h"
#include "common/Scratch.h"
#include "common/Utf8Path.h"
#include "common/WholeFile.h"
#include "hosting/PluginHost.h"
#include "hosting/Termination.h"
#include "platform/Sha256.h"
#include "platform/Subprocess.h"
#include "validate/CheckChild.h"
#include "validate/CheckRegistry.h"
#include "validate/RunFolders.h"
#include "validate/ValidationReport.h"
#include "validate/harness/CheckPlan.h"
#include "validate/harness/CheckWorld.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr char kInterrupted[] = "interrupted";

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
    end.notStarted = result.notStarted;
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
      reason = "the check's process could not be started" +
               (end.notStarted.empty() ? "" : ": " + end.notStarted);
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

// What the parent makes for one child before it starts: its world, the look at that world its
// writes are judged against, its request and where its verdict goes.
struct ChildSetUp {
  ScratchFolder scratch;
  SubprocessOptions subprocess;
  FolderSnapshot before;
  fs::path request;
  fs::path verdict;
};

// Runs a check's run() in a child of its own, in a working directory that this process makes
// and removes, whatever the child did. Each child of a check gets a directory, a request and a
// verdict file of its own, numbered: a plan runs several.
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
    if (interrupted_) {
      run.end.kind = ChildEnd::Kind::Interrupted;
      run.findings.fail(kInterrupted);
      return run;
    }
    ChildSetUp setUp;
    if (!setUpChild(task, setUp, run.findings)) {
      run.end.kind = ChildEnd::Kind::NotStarted;
      removeCheckFolder(setUp.scratch, options_);
      return noteFirst(std::move(run));
    }
    const SubprocessResult result = runProcess(setUp, runUnder, run);
    readVerdictOf(result, setUp.verdict, run);
    if (run.end.kind != ChildEnd::Kind::Interrupted) {
      judgeWritesOutside(setUp.scratch.path(), setUp.before, mayChange, run.findings);
    }
    judgeConfinement(result, run.findings);
    if (children_ == 1) {
      keepOutput(options_, check_.id, result);
    }
    removeCheckFolder(setUp.scratch, options_);
    interrupted_ = interrupted_ || run.end.kind == ChildEnd::Kind::Interrupted;
    return noteFirst(std::move(run));
  }

  bool makeFolder(const std::string& word, fs::path& folder, std::string& reason) override {
    return folders_.make(word, folder, reason);
  }
  CheckFindings& findings() override { return findings_; }
  const ValidationOptions& options() const override { return options_; }
  const fs::path& module() const override { return module_; }

  // Removes the folders the check asked for; what stays is a warning.
  void removeFolders() { folders_.removeAll(*options_.errors); }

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
  // The next child's scratch folder, made a world, the snapshot of it and the request; false,
  // with the step that failed in findings, when one cannot be made.
  [[nodiscard]] bool setUpChild(const ChildTask& task, ChildSetUp& setUp, CheckFindings& findings) {
    const std::string name =
        std::string(check_.id) + (children_ == 0 ? "" : "." + std::to_string(children_));
    ++children_;
    setUp.verdict = runFolder_ / (name + ".verdict");
    setUp.request = runFolder_ / (name + ".request");
    std::string reason;
    if (!setUp.scratch.makeAt(runFolder_ / name, reason) ||
        !makeWorld(setUp.scratch.path(), setUp.subprocess.environment, reason) ||
        !makeOwnSystemFolders(setUp.scratch.path(), reachable(), setUp.subprocess.binds, reason)) {
      findings.fail("the host could not make the check's scratch working directory: " + reason);
      return false;
    }
    if (!snapshotOutsideData(setUp.scratch.path(), setUp.before, reason)) {
      findings.fail("the host could not take a snapshot of the check's world before it ran: " +
                    reason);
      return false;
    }
    if (!writeRequest(setUp.request,
                      {check_.id, module_, setUp.scratch.path(), setUp.verdict, task}, reason)) {
      findings.fail("the host could not write the check's request: " + reason);
      return false;
    }
    return true;
  }

  // Runs the child, under runUnder when given, until it ends or its deadline; run gets how it
  // ended and how long it took.
  SubprocessResult runProcess(ChildSetUp& setUp, const std::vector<std::string>& runUnder,
                              ChildRun& run) const {
    SubprocessOptions& subprocess = setUp.subprocess;
    subprocess.timeoutSeconds = options_.timeoutSeconds;
    subprocess.captureErrors = true;  // the plugin's to spill: it never reaches the report
    subprocess.captureLimit = kChildOutputLimit;
    subprocess.interrupt = options_.interrupt;
    subprocess.ownNamespaces = true;
    const auto start = std::chrono::steady_clock::now();
    fs::path program = currentExecutable();
    std::vector<std::string> arguments = checkChildArguments(setUp.request);
    if (!runUnder.empty()) {
      arguments.insert(arguments.begin(), utf8Of(program));
      arguments.insert(arguments.begin(), runUnder.begin() + 1, runUnder.end());
      program = pathFromUtf8(runUnder.front());
    }
    SubprocessResult result = runSubprocess(program, arguments, subprocess);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    run.seconds = took.count();
    run.end = endOf(result);
    return result;
  }

  // The child's findings: its verdict when it ended by itself, else one failure saying how it
  // ended; with the C++ runtime's last words when it ended the child.
  void readVerdictOf(const SubprocessResult& result, const fs::path& verdict, ChildRun& run) const {
    const std::string terminated = terminationMessage(result.errors);
    const std::string lastWords = terminated.empty() ? "" : "; " + terminated;
    std::string reason;
    if (!childExited(run.end, options_.timeoutSeconds, reason)) {
      run.findings.fail(reason + (run.end.kind == ChildEnd::Kind::Crashed ? lastWords : ""));
    } else if (!readVerdict(verdict, run.findings, reason)) {
      const std::string status = "(exit status " + std::to_string(result.exitCode) + ")";
      run.findings.fail(reason.empty() ? "the check ended without a verdict " + status + lastWords
                                       : "the check's verdict could not be read: " + reason + " " +
                                             status + lastWords);
    }
  }

  // What a child must reach by its path: its program, the module, its verdict and work folder,
  // and the check's own folders.
  std::vector<fs::path> reachable() const {
    std::vector<fs::path> folders = {currentExecutable().parent_path(), module_.parent_path(),
                                     runFolder_};
    const std::vector<fs::path> own = folders_.paths();
    folders.insert(folders.end(), own.begin(), own.end());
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
  CheckFolders folders_;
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
  runner.removeFolders();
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

// What the reports say before any check has run: the host, the module and its digest, how the
// checks run, and the seed when a check that draws from it runs.
ValidationSummary summaryBefore(const fs::path& module,
                                const std::vector<const ValidationCheck*>& selected,
                                const ValidationOptions& options) {
  std::error_code error;
  ValidationSummary summary;
  summary.hostVersion = options.hostVersion;
  summary.module = fs::absolute(module, error);
  summary.strict = options.strict;
  summary.timeoutSeconds = options.timeoutSeconds;
  for (const ValidationCheck* check : selected) {
    if (check->seeded && skipReason(options, check->id) == nullptr) {
      summary.seed = options.seed;
    }
  }
  std::string reason;
  if (!sha256OfFile(summary.module, summary.moduleSha256, reason)) {
    summary.moduleSha256.clear();
  }
  return summary;
}

// --output-dir, made when it is given; false, said on options.errors, when it cannot be.
[[nodiscard]] bool makeOutputFolder(const ValidationOptions& options) {
  if (options.outputDir.empty()) {
    return true;
  }
  std::error_code error;
  fs::create_directories(options.outputDir, error);
  if (error) {
    *options.errors << "corvane-host: cannot make the output folder " << utf8Of(options.outputDir)
                    << ": " << error.message() << "\n";
    return false;
  }
  return true;
}

// Runs or skips each selected check in turn, its line on out and the reports written after
// it, until an interrupt (summary.interrupted); false when a report could not be written.
[[nodiscard]] bool runEveryCheck(const std::vector<const ValidationCheck*>& selected,
                                 const fs::path& runFolder, const ValidationOptions& options,
                                 ValidationSummary& summary, std::ostream& out) {
  bool reportsWritten = true;
  Confinement confinement;
  for (const ValidationCheck* check : selected) {
    const std::string* skip = skipReason(options, check->id);
    CheckResult result = skip != nullptr
                             ? skippedByRequest(*check, *skip)
                             : runChecked(*check, summary.module, runFolder, options, confinement);
    if (result.end.kind == ChildEnd::Kind::Interrupted) {
      summary.interrupted = true;
      break;
    }
    writeResultLine(result, out);
    summary.results.push_back(std::move(result));
    reportsWritten = writeReports(options, summary) && reportsWritten;
  }
  return reportsWritten;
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
  const std::vector<const ValidationCheck*> selected = selectedChecks(options);
  ValidationSummary summary = summaryBefore(module, selected, options);
  if (!writeReports(options, summary) || !makeOutputFolder(options)) {
    return 1;
  }
  out << "Validating " << utf8Of(module) << "\n";
  removeAbandonedRunFolders(*options.errors);  // of earlier validations killed outright
  ScratchFolder runFolder;
  std::string reason;
  if (!makeRunFolder(kValidationFolderWord, runFolder, reason)) {
    *options.errors << "corvane-host: cannot make a folder for the checks: " << reason << "\n";
    return 1;
  }
  bool reportsWritten = runEveryCheck(selected, runFolder.path(), options, summary, out);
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
