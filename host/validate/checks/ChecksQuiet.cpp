#include <algorithm>
#include <limits>

#include "common/Counted.h"
#include "platform/ProcessResources.h"
#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

// Game events come at physics rate (the collision event fires on every physics contact): on
// the events where a handler has nothing to say, it should cost the game's thread no heap
// block and no file operation. A call is quiet when the plugin made no call into the host that
// takes text (posting to the chat box, hooking, registering), as the stand-in's trace shows.
namespace host::checks {

namespace {

constexpr int kQuietRounds = 100;  // in each world state: 1,200 calls of each event

bool takesText(standin::HostOp op) {
  using standin::HostOp;
  return op == HostOp::LogToChatbox || op == HostOp::HookEvent || op == HostOp::UnhookEvent ||
         op == HostOp::RegisterCvar || op == HostOp::RegisterNotifier;
}

// The host's own blocks for running one callable of the event: the stand-in copies the event's
// name into the callable's by-value std::string argument (one block for a name longer than the
// string keeps inline), before the plugin's code runs and whatever that code does. Measured
// exactly, in a game of its own, with a callable that does nothing hooked to the same name,
// and taken off each of the plugin's calls: what is left is the plugin's.
std::size_t hostBlocksPerCallable(const std::string& event, std::size_t (*allocated)()) {
  standin::SimGame game;
  const standin::PluginHandles handles = game.connectPlugin();
  handles.game->HookEvent(event, [](const std::string&) {});
  std::size_t least = std::numeric_limits<std::size_t>::max();
  for (int i = 0; i < 3; ++i) {
    const std::size_t before = allocated();
    game.fireEvent(event);
    least = std::min(least, allocated() - before);
  }
  game.withdraw(handles.id);
  return least;
}

// Watches the plugin's calls into the host for one that takes text while it lives, however the
// check ends: a plugin's exception passes through, and the host unloads the plugin afterwards.
class Observing {
 public:
  Observing(standin::SimGame& game, bool& tookText) : game_(game) {
    game_.setOperationObserver(
        [&tookText](standin::HostOp op) { tookText = tookText || takesText(op); });
  }
  ~Observing() { game_.setOperationObserver(nullptr); }
  Observing(const Observing&) = delete;
  Observing& operator=(const Observing&) = delete;

 private:
  standin::SimGame& game_;
};

struct EventTally {
  std::string event;
  std::size_t hostBlocks = 0;  // per callable run
  long calls = 0;
  long quietCalls = 0;
  long allocatingCalls = 0;  // quiet calls that allocated
  unsigned long long heapBlocks = 0;
  long fileCalls = 0;  // quiet calls with file operations
  unsigned long long fileOperations = 0;
  long speakingFileCalls = 0;  // calls that took text, with file operations
  unsigned long long speakingFileOperations = 0;
};

std::string quotedEvent(const EventTally& t) {
  return "'" + t.event + "': ";
}

// Each event's tally as a note, a warning for each kind of cost its quiet calls had, and the
// totals as measurements.
void reportTallies(const std::vector<EventTally>& tallies, bool countsHeap, bool countsFiles,
                   CheckFindings& findings) {
  const std::string none = countsHeap && countsFiles ? "none allocated or touched files"
                           : countsHeap              ? "none allocated"
                                                     : "none touched files";
  EventTally all;
  for (const auto& t : tallies) {
    const std::string quiet = std::to_string(t.quietCalls) + " quiet calls";
    bool warned = false;
    if (countsHeap && t.allocatingCalls > 0) {
      findings.warn(quotedEvent(t) + std::to_string(t.allocatingCalls) + " of " + quiet +
                    " allocated from the heap (" + std::to_string(t.heapBlocks) + " blocks)");
      warned = true;
    }
    if (countsFiles && t.fileCalls > 0) {
      findings.warn(quotedEvent(t) + std::to_string(t.fileCalls) + " of " + quiet +
                    " touched files (" + std::to_string(t.fileOperations) + " file operations)");
      warned = true;
    }
    std::string note = quotedEvent(t) + std::to_string(t.quietCalls) + " quiet calls of " +
                       std::to_string(t.calls) + (warned ? "" : ", " + none);
    if (countsFiles && t.speakingFileCalls > 0) {
      // A new best's store, say: the call posts its result, so it is no quiet call.
      note += "; " + counted(t.speakingFileCalls, "call", "calls") +
              " that posted or took text touched files (" +
              std::to_string(t.speakingFileOperations) +
              " file operations), allowed on a call that is not quiet";
    }
    findings.note(note);
    all.calls += t.calls;
    all.quietCalls += t.quietCalls;
    all.allocatingCalls += t.allocatingCalls;
    all.heapBlocks += t.heapBlocks;
    all.fileCalls += t.fileCalls;
    all.fileOperations += t.fileOperations;
  }
  findings.measure("calls", static_cast<double>(all.calls));
  findings.measure("quiet_calls", static_cast<double>(all.quietCalls));
  if (countsHeap) {
    findings.measure("allocating_calls", static_cast<double>(all.allocatingCalls));
    findings.measure("heap_blocks", static_cast<double>(all.heapBlocks));
  }
  if (countsFiles) {
    findings.measure("file_touching_calls", static_cast<double>(all.fileCalls));
    findings.measure("file_operations", static_cast<double>(all.fileOperations));
  }
}

// What counts a call's cost: the game's thread's heap blocks (null where the host cannot count
// them; a plugin's own threads may allocate meanwhile) and the I/O counters.
struct CostCounters {
  std::size_t (*allocated)() = nullptr;
  IoCounters io;
  bool ioRead = false;  // every reading of the I/O counters so far worked
};

// What one call of an event cost the plugin: heap blocks, the host's own taken off, and file
// operations.
struct CallCost {
  std::size_t blocks = 0;
  unsigned long long fileOperations = 0;
};

// Fires the event once, nothing between the counters' readings but the firing: no allocation,
// no I/O.
CallCost fireCounted(Harness& h, const EventTally& t, CostCounters& counters) {
  IoOperations ioBefore;
  IoOperations ioAfter;
  const std::size_t heapBefore = counters.allocated == nullptr ? 0 : counters.allocated();
  counters.ioRead = counters.ioRead && counters.io.read(ioBefore);
  const std::size_t called = h.fire(t.event);
  counters.ioRead = counters.ioRead && counters.io.read(ioAfter);
  const std::size_t heapAfter = counters.allocated == nullptr ? 0 : counters.allocated();

  const std::size_t hostBlocks = t.hostBlocks * called;
  const std::size_t blocks =
      heapAfter - heapBefore > hostBlocks ? heapAfter - heapBefore - hostBlocks : 0;
  const auto grew = [](unsigned long long before, unsigned long long after) {
    return after > before ? after - before : 0ULL;
  };
  const unsigned long long operations =
      counters.ioRead ? grew(ioBefore.reads, ioAfter.reads) + grew(ioBefore.writes, ioAfter.writes)
                      : 0;
  return {blocks, operations};
}

// One call in its event's tally: a call that took text is no quiet call, and its file work is
// allowed.
void addCall(EventTally& t, const CallCost& cost, bool tookText) {
  ++t.calls;
  if (tookText) {
    t.speakingFileCalls += cost.fileOperations > 0 ? 1 : 0;
    t.speakingFileOperations += cost.fileOperations;
  } else {
    ++t.quietCalls;
    t.allocatingCalls += cost.blocks > 0 ? 1 : 0;
    t.heapBlocks += cost.blocks;
    t.fileCalls += cost.fileOperations > 0 ? 1 : 0;
    t.fileOperations += cost.fileOperations;
  }
}

// Each hooked event's tally, with the host's own blocks for one of its callables; empty when
// the plugin hooks none.
std::vector<EventTally> hookedEventTallies(Harness& h, std::size_t (*allocated)()) {
  std::vector<EventTally> tallies;
  for (const auto& event : h.game.hookedEvents(h.host.pluginId())) {
    tallies.push_back({event, allocated == nullptr ? 0 : hostBlocksPerCallable(event, allocated)});
  }
  return tallies;
}

// Every event kQuietRounds times in every world state, each call counted and tallied.
void tallyCalls(Harness& h, std::vector<EventTally>& tallies, CostCounters& counters) {
  bool tookText = false;
  const Observing observing(h.game, tookText);
  // The first call of a handler may set up what it keeps: once, not at physics rate.
  for (const auto& tally : tallies) {
    h.fire(tally.event);
  }
  counters.ioRead = counters.io.available();
  fireRoundsInEveryState(h, tallies.size(), kQuietRounds, 0.25f, [&](std::size_t i) {
    tookText = false;
    const CallCost cost = fireCounted(h, tallies[i], counters);
    addCall(tallies[i], cost, tookText);
  });
}

// What could not be counted here, or only for the whole process.
void noteUncounted(const HeapCounting& heap, const CostCounters& counters,
                   CheckFindings& findings) {
  if (counters.allocated == nullptr) {
    findings.note("heap blocks not counted here: " + heap.whyNot);
  }
  if (!counters.io.available()) {
    findings.note("file operations not counted here: " + counters.io.whyNot());
  } else if (!counters.ioRead) {
    findings.note("file operations not counted: the I/O counters could not be read");
  } else if (!counters.io.perThread()) {
    findings.note(
        "file operations counted for the whole process, as this system counts no thread's own: "
        "those of the plugin's own threads during a quiet call count as its handler's");
  }
}

void quietEvents(CheckContext& c) {
  Harness& h = c.harness;
  CheckFindings& findings = c.findings;
  CostCounters counters;
  counters.allocated = c.heap.allocatedBlocksOnThisThread;
  if (counters.allocated == nullptr && !counters.io.available()) {
    findings.skipped = "nothing can be counted here: heap blocks, as " + c.heap.whyNot +
                       "; file operations, as " + counters.io.whyNot();
    h.unload();
    return;
  }
  std::vector<EventTally> tallies = hookedEventTallies(h, counters.allocated);
  if (tallies.empty()) {
    findings.note("the plugin hooks no game event");
    h.unload();
    return;
  }
  tallyCalls(h, tallies, counters);
  h.unload();
  noteUncounted(c.heap, counters, findings);
  reportTallies(tallies, counters.allocated != nullptr, counters.ioRead, findings);
}

constexpr ValidationCheck kQuietEventsCheck{.id = "quiet-events",
                                            .title = "heap and file work on quiet game events",
                                            .needs = CheckNeeds::CommandsRun,
                                            .run = quietEvents};

}  // namespace

std::vector<ValidationCheck> quietChecks() {
  return {kQuietEventsCheck};
}

}  // namespace host::checks
