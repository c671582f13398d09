#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "validate/harness/PlanMessages.h"

namespace host {

// One validation check: a unit that a child process runs on its own, in a scratch working
// directory, over a harness the runner has prepared as far as the check needs. A check is its
// body and its row, together in its topic's file (validate/checks/Checks.h), and one module in
// tests/host/modules that fails it. A check that needs several children (one a candidate, one
// a data file) also has a plan, which the parent runs instead of the single child (CheckPlan.h).

struct Harness;
class CheckPlan;

// What one check found: every expectation that failed, those that only warn, figures worth
// showing and measurements for reports. A check that cannot be made on this platform says why
// and is skipped. The child's verdict carries every field to the parent (its to_json and
// from_json in CheckChildJson.cpp name each).
struct CheckFindings {
  struct Measurement {
    std::string name;  // lower snake case, with its unit: "median_us"
    double value = 0;
  };
  std::vector<std::string> failures;
  std::vector<std::string> warnings;  // failures under --strict
  std::vector<std::string> notes;
  std::vector<Measurement> measurements;
  std::string skipped;  // why the check could not be made here; empty when it was made
  // What a child tells its check's plan (the files it found, how a script ended); not reported.
  ChildAnswer answer;

  void fail(std::string reason) { failures.push_back(std::move(reason)); }
  void warn(std::string reason) { warnings.push_back(std::move(reason)); }
  void note(std::string text) { notes.push_back(std::move(text)); }
  void measure(std::string name, double value) { measurements.push_back({std::move(name), value}); }
  void tellPlan(ChildAnswer told) { answer = std::move(told); }
};

// How far the runner prepares the harness before the check runs; when a step fails, the check
// fails with its reason and does not run.
enum class CheckNeeds {
  Opened,       // the module opened and its record checked
  Loaded,       // and an instance created, given its host handles and loaded
  CommandsRun,  // and every console command it registered run once, with no words
};

// The heap blocks this process allocates, the module's among them, where the host can count
// them (its own operator new); else both null, and why not.
struct HeapCounting {
  std::size_t (*liveBlocks)() = nullptr;  // allocated and not yet freed
  // allocated on the calling thread since it started, freed or not: not a plugin thread's
  std::size_t (*allocatedBlocksOnThisThread)() = nullptr;
  std::string whyNot = "this host does not count heap blocks";
};

// What a check runs with, in the child. task is what its plan asked this child to do (nothing,
// std::monostate, for a check without a plan, and for a plan's child unless the plan says).
struct CheckContext {
  Harness& harness;
  CheckFindings& findings;
  const HeapCounting& heap;
  const ChildTask& task;
};

struct ValidationCheck {
  const char* id;     // stable: --check, --skip, the reports
  const char* title;  // as printed in the report
  CheckNeeds needs;
  void (*run)(CheckContext& context);  // in a child
  // In the parent, when set: decides which children run (each one run() with its task) and
  // what the check found. Null: one child with no task, whose findings are the check's.
  void (*plan)(CheckPlan& plan) = nullptr;
  bool seeded = false;  // draws from ValidationOptions::seed, which the reports then carry
};

}  // namespace host
