// The random-sessions check in the parent: it probes the plugin, draws a session from each seed,
// plays it in a child, and shrinks a failing one to a script that replays.
#include <fstream>
#include <set>

#include "common/Counted.h"
#include "common/Joined.h"
#include "common/ProgramFiles.h"
#include "common/Scratch.h"
#include "common/Shrink.h"
#include "common/Utf8Path.h"
#include "common/WholeFile.h"
#include "platform/CommandLine.h"
#include "session/RandomSession.h"
#include "validate/checks/Checks.h"
#include "validate/harness/CheckPlan.h"

namespace host::checks {

namespace fs = std::filesystem;

namespace {

constexpr int kMostCandidates = 100;
constexpr int kMostSlowCandidates = 3;

constexpr char kHangSignature[] = "hang";

// Without --output-dir, a shrunk script's own folder under the temporary folder: kept, with
// nothing but the script in it.
constexpr char kShrunkSessionFolder[] = "corvane-shrunk-session";

// How one child's session ended.
struct Outcome {
  // HostFailed: the host could not play it (a script it cannot write): the check fails, and
  // nothing of the plugin is shrunk.
  enum class Kind { Passed, Invalid, Failed, HostFailed, Interrupted } kind = Kind::Passed;
  std::string signature;  // for a failure: the same signature is the same failure
  std::vector<std::string> reasons;
  double seconds = 0;  // the child's run
};

// What a shrinking may still spend: a count of candidates, a few slow ones (a hang, or a run of
// half the timeout or more: each may take the whole timeout) and, only so that a slow plugin's
// check ends, two timeouts in all. For a plugin that runs quickly the counts decide, so that a
// seed shrinks to the same script on any machine.
struct ShrinkBudget {
  int timeoutSeconds;
  int tried = 0;
  int slow = 0;
  double seconds = 0;

  [[nodiscard]] bool spent() const {
    return tried == kMostCandidates || slow == kMostSlowCandidates ||
           seconds >= 2.0 * timeoutSeconds;
  }
  void spend(const Outcome& outcome, bool hung) {
    ++tried;
    seconds += outcome.seconds;
    slow += hung || outcome.seconds >= timeoutSeconds / 2.0 ? 1 : 0;
  }
};

Outcome outcomeOf(const ChildRun& run) {
  const std::vector<std::string>& failures = run.findings.failures;
  switch (run.end.kind) {
    case ChildEnd::Kind::Interrupted:
      return {Outcome::Kind::Interrupted, {}, failures};
    case ChildEnd::Kind::Crashed:
      return {Outcome::Kind::Failed, "crash " + run.end.crash, failures};
    case ChildEnd::Kind::TimedOut:
      return {Outcome::Kind::Failed, kHangSignature, failures};
    case ChildEnd::Kind::NotStarted:
      return {Outcome::Kind::Failed, "not started", failures};
    default:
      break;
  }
  const ChildAnswer& answer = run.findings.answer;
  if (const auto* threw = std::get_if<ScriptThrew>(&answer)) {
    return {Outcome::Kind::Failed, "threw " + threw->escaped, failures};
  }
  if (std::holds_alternative<ScriptLeftSomething>(answer)) {
    return {Outcome::Kind::Failed, "left", failures};
  }
  if (const auto* invalid = std::get_if<ScriptInvalid>(&answer)) {
    return {Outcome::Kind::Invalid, {}, {invalid->why}};
  }
  if (!failures.empty()) {
    return {Outcome::Kind::Failed, failures.front(), failures};
  }
  return {};
}

std::string lineCount(std::size_t lines) {
  return counted(lines, "line", "lines");
}

// A path as a word of a command line to copy: quoted when a shell would split or expand it.
std::string commandWord(const fs::path& path) {
  return commandLineWord(utf8Of(path));
}

// One random-sessions check's work in the parent: its children, its script files and its
// verdict.
class SessionsPlan {
 public:
  explicit SessionsPlan(CheckPlan& plan) : plan_(plan), options_(plan.options()) {}

  void run() {
    const ChildRun probed = plan_.runChild(ProbeTargets{}, {});
    if (probed.end.kind == ChildEnd::Kind::Interrupted) {
      return;
    }
    for (const auto& warning : probed.findings.warnings) {
      findings().warn("loading the plugin and running each command once: " + warning);
    }
    if (!probed.endedByItself() || !probed.findings.failures.empty()) {
      for (const auto& failure : probed.findings.failures) {
        findings().fail("loading the plugin and running each command once: " + failure);
      }
      return;
    }
    const SessionTargets targets = targetsOf(probed.findings.answer);
    std::string reason;
    if (!plan_.makeFolder("random-sessions", scripts_, reason)) {
      findings().fail("the host cannot make a folder for the session scripts: " + reason);
      return;
    }
    playEverySeed(targets);
  }

 private:
  CheckFindings& findings() { return plan_.findings(); }

  static SessionTargets targetsOf(const ChildAnswer& probed) {
    const auto* found = std::get_if<TargetsFound>(&probed);
    return found == nullptr ? SessionTargets{} : SessionTargets{found->events, found->commands};
  }

  void playEverySeed(const SessionTargets& targets) {
    const std::uint64_t first = options_.seed.value_or(0);
    const int steps = options_.sessionSteps;
    int passed = 0;
    std::vector<std::string> failedSeeds;
    for (int i = 0; i < options_.sessions; ++i) {
      const std::uint64_t seed = first + static_cast<std::uint64_t>(i);
      const std::vector<std::string> lines = randomSession(seed, steps, targets);
      const Outcome outcome = play(scriptName(seed), lines);
      if (outcome.kind == Outcome::Kind::Interrupted) {
        return;
      }
      if (outcome.kind == Outcome::Kind::HostFailed) {
        findings().fail("seed " + std::to_string(seed) + ": " + joined(outcome.reasons, "; "));
        return;
      }
      if (outcome.kind == Outcome::Kind::Invalid) {
        // Every line was drawn to be sayable where it stands: a session that stops was stopped
        // by the plugin (a load that gave no instance, a command it no longer has).
        findings().fail("seed " + std::to_string(seed) +
                        ": the session stopped early: " + joined(outcome.reasons, "; "));
        failedSeeds.push_back(std::to_string(seed));
      } else if (outcome.kind == Outcome::Kind::Passed) {
        ++passed;
      } else if (failedSeeds.empty()) {
        failedSeeds.push_back(std::to_string(seed));
        if (!shrinkAndReport(seed, lines, outcome)) {
          return;
        }
      } else {
        failedSeeds.push_back(std::to_string(seed));
      }
    }
    const int sessions = options_.sessions;
    findings().note("seed " + std::to_string(first) + ": " + std::to_string(passed) + " of " +
                    counted(sessions, "session", "sessions") + " of " + std::to_string(steps) +
                    " steps passed");
    if (failedSeeds.size() > 1) {
      findings().fail(std::to_string(failedSeeds.size()) + " of " + std::to_string(sessions) +
                      " sessions failed, seeds " + joined(failedSeeds, ", "));
    }
    findings().measure("sessions", sessions);
    findings().measure("sessions_passed", passed);
    findings().measure("steps_per_session", steps);
  }

  static std::string scriptName(std::uint64_t seed) {
    return "random-session-" + std::to_string(seed) + ".session";
  }

  // The lines played in a child of their own, from a file of that name.
  Outcome play(const std::string& name, const std::vector<std::string>& lines) {
    const fs::path script = scripts_ / name;
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << scriptText(lines);
    out.close();
    if (out.fail()) {
      return {Outcome::Kind::HostFailed, {}, {"the host cannot write " + utf8Of(script)}};
    }
    const ChildRun run = plan_.runChild(PlayScript{script}, {});
    Outcome outcome = outcomeOf(run);
    outcome.seconds = run.seconds;
    return outcome;
  }

  // Shrinks the failing session and keeps the shrunk script; false when interrupted.
  [[nodiscard]] bool shrinkAndReport(std::uint64_t seed, const std::vector<std::string>& lines,
                                     const Outcome& failed) {
    const std::string name = scriptName(seed);
    Outcome last = failed;
    bool interrupted = false;
    std::string hostFailure;  // why the host stopped shrinking, when it could not go on
    ShrinkBudget budget{options_.timeoutSeconds};
    const Shrunk<std::string> shrunk = shrink(
        std::vector<std::string>(lines.begin() + 1, lines.end()),
        [&](const std::vector<std::string>& candidate) {
          if (interrupted || !hostFailure.empty() || budget.spent()) {
            return Candidate::Stop;
          }
          std::vector<std::string> script = {lines.front()};
          script.insert(script.end(), candidate.begin(), candidate.end());
          Outcome outcome = play(name, script);
          interrupted = outcome.kind == Outcome::Kind::Interrupted;
          if (outcome.kind == Outcome::Kind::HostFailed) {
            hostFailure = joined(outcome.reasons, "; ");
          }
          budget.spend(outcome, outcome.signature == kHangSignature);
          if (outcome.kind == Outcome::Kind::Failed && outcome.signature == failed.signature) {
            last = std::move(outcome);
            return Candidate::FailsTheSameWay;
          }
          return Candidate::Differs;
        });
    if (interrupted) {
      return false;
    }
    if (!hostFailure.empty()) {
      findings().fail("seed " + std::to_string(seed) + ": shrinking stopped: " + hostFailure);
    }
    findings().fail("seed " + std::to_string(seed) + ": " + joined(last.reasons, "; ") + "; " +
                    keep(name, lines.front(), shrunk));
    findings().measure("shrink_candidates", shrunk.candidates);
    findings().measure("shrunk_lines", static_cast<double>(shrunk.items.size()));
    return true;
  }

  // Writes the shrunk script where --output-dir says, else into a folder of its own under the
  // temporary folder, which stays (a validation leaves nothing where it runs), and says where
  // it is and how to replay it.
  std::string keep(const std::string& name, const std::string& header,
                   const Shrunk<std::string>& shrunk) {
    std::error_code error;
    std::string reason;
    const std::string shrunkText = "a session of " + std::to_string(options_.sessionSteps) +
                                   " steps shrunk to " + lineCount(shrunk.items.size());
    ScratchFolder own;
    if (options_.outputDir.empty() && !own.make(kShrunkSessionFolder, reason)) {
      return shrunkText + ", which cannot be kept: " + reason;
    }
    const fs::path kept = fs::absolute((own.owns() ? own.path() : options_.outputDir) / name, error)
                              .lexically_normal();
    // One line of comment, as in every candidate: a line number in a failure stays true.
    std::vector<std::string> lines = {header + ", shrunk to " + lineCount(shrunk.items.size()) +
                                      " in " + std::to_string(shrunk.candidates) + " candidates"};
    lines.insert(lines.end(), shrunk.items.begin(), shrunk.items.end());
    if (!replaceFile(kept, scriptText(lines), reason)) {
      return shrunkText + ", which cannot be kept: " + reason;  // its own folder goes with own
    }
    own.keep();
    return shrunkText + " in " + utf8Of(kept) + "; replay: " + commandWord(currentExecutable()) +
           " " + commandWord(plan_.module()) + " " + commandWord(kept);
  }

  CheckPlan& plan_;
  const ValidationOptions& options_;
  fs::path scripts_;  // the folder of the session scripts, the check's own
};

}  // namespace

void randomSessionsPlan(CheckPlan& plan) {
  SessionsPlan(plan).run();
}

}  // namespace host::checks
