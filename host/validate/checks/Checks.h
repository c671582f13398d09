#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "standin/Practice.h"
#include "validate/harness/ValidationCheck.h"

// The checks, a file a topic: each file holds its checks' bodies, each with its row beside it
// (id, title, needs, body, plan), and gives the rows in the order they run. CheckRegistry.cpp
// (once, at the registry's first use) puts the topics together in the order they run.
namespace host::checks {

std::vector<ValidationCheck> boundaryChecks();     // the module's boundary, the instance's owner
std::vector<ValidationCheck> behaviourChecks();    // the plugin's commands and handlers, timed
std::vector<ValidationCheck> longSessionChecks();  // one load, a long session, timed
std::vector<ValidationCheck> resourceChecks();     // what the plugin leaves in the process
std::vector<ValidationCheck> quietChecks();        // the game's thread when it has nothing to say
std::vector<ValidationCheck> memoryChecks();       // memory errors, under valgrind's memcheck
std::vector<ValidationCheck> fileChecks();         // what the plugin does with files
std::vector<ValidationCheck> randomChecks();       // random sessions, a failure shrunk

// The figures the README states, defined once.
inline constexpr int kEventTimeRounds = 50;  // event-time: calls of each hooked event a world state
inline constexpr std::size_t kLongSessionEvents = 1'000'000;  // long-session: events one load gets
// A whole physics frame, and the most the median game event may cost: in round figures, the
// share of a frame kEventBudgetShare says, which the verdicts give as the budget's meaning.
inline constexpr double kFrameMicroseconds = 1e6 / standin::kPhysicsTicksPerSecond;
inline constexpr double kEventBudgetMicroseconds = 1000.0;
inline constexpr char kEventBudgetShare[] = "an eighth";
static_assert(kEventBudgetMicroseconds > kFrameMicroseconds / 8 * 0.9 &&
                  kEventBudgetMicroseconds < kFrameMicroseconds / 8 * 1.1,
              "kEventBudgetShare no longer says what share of a frame the budget is");

// What the timing checks share (ChecksBehaviour.cpp): a cost as text ("0.1 µs"), and the verdict
// on a game event's median and 99th-percentile cost against kEventBudgetMicroseconds: a median
// above it fails, a tail above it warns, as a rare stall is a dropped frame.
std::string microsecondsText(double micros);
void judgeEventCosts(CheckFindings& findings, double median, double p99);

// The random-sessions check's plan, in the parent (ChecksRandomPlan.cpp), which its row in
// ChecksRandom.cpp, beside the children's body, names.
void randomSessionsPlan(CheckPlan& plan);

}  // namespace host::checks
