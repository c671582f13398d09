#pragma once

#include "ValidationCheck.h"

// The checks, grouped by topic; CheckRegistry.cpp lists them with their ids and needs.
namespace host::checks {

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

// What the plugin does with files (ChecksFiles.cpp). The parent judges every check's writes
// outside the data folder (CheckWorld.h); filesOutside is an ordinary session for it to judge.
void filesOutside(CheckContext& c);
void hostileData(CheckContext& c);
void hostileDataPlan(CheckPlan& plan);

}  // namespace host::checks
