#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/Scratch.h"
#include "validate/harness/ValidationCheck.h"
#include "validate/harness/ValidationOptions.h"

namespace host {

// How a check with a plan runs: the parent calls the check's plan with this, on the thread that
// runs the validation, once per check run (a skip or --check that leaves it out never calls
// it). The plan starts as many children as it needs through runChild(), one after the other;
// each runs the check's run() in a fresh scratch working directory under the check's
// deadline, as a check without a plan does, and the parent removes that directory when the
// child has ended. What the plan writes into findings() is the check's verdict.

// How a check's child process ended.
struct ChildEnd {
  enum class Kind {
    NotRun,
    NotStarted,
    Exited,
    Crashed,
    TimedOut,
    Interrupted
  } kind = Kind::NotRun;
  int exitCode = 0;        // Exited
  std::string crash;       // Crashed: the signal or exception
  std::string notStarted;  // NotStarted: the call that failed and why, when the system said
};

// One child's run, as the parent saw it.
struct ChildRun {
  CheckFindings findings;  // the child's verdict, or one failure saying how it ended
  ChildEnd end;
  double seconds = 0;

  // The child wrote its verdict and exited; false when it crashed, hung, was interrupted or
  // could not start (findings then holds the one failure that says so).
  [[nodiscard]] bool endedByItself() const { return end.kind == ChildEnd::Kind::Exited; }
};

class CheckPlan {
 public:
  virtual ~CheckPlan() = default;

  // Runs the check's run() in a new child with this task (see CheckContext), blocking
  // until it has ended. Its scratch folder is a world of its own (CheckWorld.h): whatever the
  // child created, changed or removed there outside the data folder is a failure in the run's
  // findings, but for the paths in mayChange (relative to the scratch folder, as the world
  // names them). After an interrupt it starts nothing and returns an interrupted run: the plan
  // should then return at once. runUnder, when given, is a program and its arguments that run
  // the child's own command line (valgrind, say), under the same deadline, world and judgement.
  [[nodiscard]] virtual ChildRun runChild(const ChildTask& task,
                                          const std::set<std::string>& mayChange,
                                          const std::vector<std::string>& runUnder = {}) = 0;

  // The check's verdict, which the plan fills; the runner judges it when the plan returns.
  [[nodiscard]] virtual CheckFindings& findings() = 0;

  // A new, empty folder of the check's own under the temporary folder, named by word (lower-case
  // letters and '-' between them: "random-sessions"), its absolute path into folder. The runner
  // makes and holds it, keeps it reachable by its path from the children started from now on,
  // whatever their world hides (makeOwnSystemFolders in CheckWorld.h), and removes it when the
  // check ends; the next validation removes it when this one was killed outright. Every folder
  // a check writes in comes from here. False, with why in reason, when it cannot be made.
  [[nodiscard]] virtual bool makeFolder(const std::string& word, std::filesystem::path& folder,
                                        std::string& reason) = 0;

  [[nodiscard]] virtual const ValidationOptions& options() const = 0;
  [[nodiscard]] virtual const std::filesystem::path& module() const = 0;  // absolute
};

// Removes a scratch folder of a check's, a child's or one its plan made, when it owns one; what
// cannot be removed is a warning on options.errors, not the check's failure.
void removeCheckFolder(ScratchFolder& folder, const ValidationOptions& options);

}  // namespace host
