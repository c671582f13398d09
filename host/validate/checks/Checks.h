#pragma once

#include <cstddef>
#include <string>

#include "validate/harness/ValidationCheck.h"

// The checks, grouped by topic; CheckRegistry.cpp lists them with their ids and needs.
namespace host::checks {

// The figures the README states, defined once.
inline constexpr int kEventTimeRounds = 50;  // event-time: calls of each hooked event a world state
inline constexpr std::size_t kLongSessionEvents = 1'000'000;  // long-session: events one load gets
// An eighth of a 120 Hz physics frame: the most the median game event may cost.
inline constexpr double kEventBudgetMicroseconds = 1000.0;
inline constexpr double kFrameMicroseconds = 1e6 / 120;  // a whole 120 Hz physics frame

// What the timing checks share (ChecksBehaviour.cpp): a cost as text ("0.1 µs"), and the verdict
// on a game event's median and 99th-percentile cost against kEventBudgetMicroseconds: a median
// above it fails, a tail above it warns, as a rare stall is a dropped frame.
std::string microsecondsText(double micros);
void judgeEventCosts(CheckFindings& findings, double median, double p99);

// The module's boundary and the instance's ownership (ChecksBoundary.cpp).
void exportRecord(CheckContext& c);
void singleInstance(CheckContext& c);
void coldLoad(CheckContext& c);
void loadCycles(CheckContext& c);
void unloadWithoutDestroy(CheckContext& c);
void nothingLeftAfterUnload(CheckContext& c);

// The plugin's commands and handlers (ChecksBehaviour.cpp).
void commandWordLists(CheckContext& c);
void eventsInEveryState(CheckContext& c);
void eventCost(CheckContext& c);

// One load given a long session, timed against a frame (ChecksLongSession.cpp).
void longSession(CheckContext& c);

// Random sessions, shrunk to a script that replays a failure (ChecksRandom.cpp): run() in
// each child, the plan in the parent.
void randomSessions(CheckContext& c);
void randomSessionsPlan(CheckPlan& plan);

// What the plugin leaves in the process (ChecksResources.cpp).
void resourcesLeft(CheckContext& c);
void heapPerCycle(CheckContext& c);

// What the plugin leaves changed in the process (ChecksProcessState.cpp). Every check's child
// judges it (runCheck); processState is an ordinary session for it to judge.
void processState(CheckContext& c);

// What the plugin does on the game's thread when it has nothing to say (ChecksQuiet.cpp).
void quietEvents(CheckContext& c);

// The plugin's memory errors, an ordinary session in a child under valgrind's memcheck
// (ChecksMemory.cpp): run() in the child, the plan in the parent, which reads memcheck's log.
void memoryErrors(CheckContext& c);
void memoryErrorsPlan(CheckPlan& plan);

// What the plugin does with files (ChecksFiles.cpp). The parent judges every check's writes
// outside the data folder (CheckWorld.h); filesOutside is an ordinary session for it to judge.
void filesOutside(CheckContext& c);
void hostileData(CheckContext& c);
void hostileDataPlan(CheckPlan& plan);

}  // namespace host::checks
