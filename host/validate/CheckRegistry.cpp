#include "validate/CheckRegistry.h"

#include <algorithm>

#include "validate/checks/Checks.h"

namespace host {

const std::vector<ValidationCheck>& validationChecks() {
  using N = CheckNeeds;
  static const std::vector<ValidationCheck> registry = {
      {"record", "export record and exported symbols", N::Opened, checks::exportRecord},
      {"single-instance", "createInstance twice gives one instance", N::Opened,
       checks::singleInstance},
      {"cold-load", "cold load and unload", N::Loaded, checks::coldLoad},
      {"load-cycles", "200 load/unload cycles in a row", N::Opened, checks::loadCycles},
      {"unload-without-destroy", "module unloaded without destroyInstance", N::Loaded,
       checks::unloadWithoutDestroy},
      {"nothing-left", "nothing left with the host after unload", N::CommandsRun,
       checks::nothingLeftAfterUnload},
      {"command-words", "commands with empty, long and odd word lists", N::Loaded,
       checks::commandWordLists},
      {"events", "game events in every world state", N::CommandsRun, checks::eventsInEveryState},
      {"event-time", "time per game event", N::CommandsRun, checks::eventCost},
      {"long-session", "a million game events in one load", N::CommandsRun, checks::longSession},
      {"resources-left", "threads and open files left after unload", N::Opened,
       checks::resourcesLeft},
      {"process-state", "process state restored after unload", N::Opened, checks::processState},
      {"heap-per-cycle", "heap blocks left per load/unload cycle", N::Opened, checks::heapPerCycle},
      {"quiet-events", "heap and file work on quiet game events", N::CommandsRun,
       checks::quietEvents},
      {"memory-errors", "memory errors under valgrind's memcheck", N::CommandsRun,
       checks::memoryErrors, checks::memoryErrorsPlan},
      {"files-outside", "files written outside the data folder", N::CommandsRun,
       checks::filesOutside},
      {"hostile-data", "data files replaced by hostile ones", N::Opened, checks::hostileData,
       checks::hostileDataPlan},
      {"random-sessions", "seeded random sessions, a failure shrunk to a script", N::Loaded,
       checks::randomSessions, checks::randomSessionsPlan, true},
  };
  return registry;
}

const ValidationCheck* findCheck(const std::string& id) {
  const auto& all = validationChecks();
  const auto found =
      std::find_if(all.begin(), all.end(), [&id](const ValidationCheck& c) { return id == c.id; });
  return found == all.end() ? nullptr : &*found;
}

const char* needsName(CheckNeeds needs) {
  switch (needs) {
    case CheckNeeds::Opened:
      return "opened";
    case CheckNeeds::Loaded:
      return "loaded";
    case CheckNeeds::CommandsRun:
      return "commands-run";
  }
  return "";
}

}  // namespace host
