#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/ProcessResources.h"
#include "platform/ProcessState.h"
#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

namespace host::checks {

namespace {
constexpr int kHeapWarmUpCycles = 20;
constexpr int kHeapMeasuredCycles = 100;

// A thread the plugin joined at unload has ended, but the system may list it for a moment
// after the join returns (Linux keeps /proc/self/task/TID until the thread's exit is done).
constexpr auto kThreadExitBound = std::chrono::seconds(1);
constexpr auto kThreadExitPoll = std::chrono::milliseconds(5);

// What the process holds after unload: counted again, within the bound, while more threads
// run than before the load. This is the check's process, not the game's thread.
ProcessResources countAfterThreadsEnded(const ProcessResources& before) {
  const auto deadline = std::chrono::steady_clock::now() + kThreadExitBound;
  ProcessResources after = countProcessResources();
  while (after.threadsCounted && after.threads > before.threads &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kThreadExitPoll);
    after = countProcessResources();
  }
  return after;
}

void resourcesLeft(CheckContext& c) {
  Harness& h = c.harness;
  CheckFindings& findings = c.findings;
  const ProcessResources before = countProcessResources();
  if (!h.load(findings)) {
    return;
  }
  h.runEveryCommand();
  for (const auto& event : h.game.hookedEvents(h.host.pluginId())) {
    h.fire(event);
  }
  h.unload();
  const ProcessResources after = countAfterThreadsEnded(before);
  if (!before.threadsCounted) {
    findings.note("threads not counted here: " + before.whyNotThreads);
  } else if (after.threads > before.threads) {
    findings.fail(std::to_string(after.threads - before.threads) +
                  " more threads running after unload than before the load (counted for " +
                  std::to_string(std::chrono::milliseconds(kThreadExitBound).count()) +
                  " ms after it)");
  }
  if (!before.filesCounted) {
    findings.note("open files not counted here: " + before.whyNotFiles);
  } else if (after.files > before.files) {
    findings.fail(std::to_string(after.files - before.files) +
                  " more files or handles open after unload than before the load");
  }
}

constexpr ValidationCheck kResourcesLeftCheck{.id = "resources-left",
                                              .title = "threads and open files left after unload",
                                              .needs = CheckNeeds::Opened,
                                              .run = resourcesLeft};

// Every check's child judges the process's state (runCheck); this one gives the plugin an
// ordinary session to change it in, and says what cannot be read here.
void processState(CheckContext& c) {
  const ProcessState now = readProcessState();
  for (const auto& unread : now.unread) {
    c.findings.note("not compared here: " + unread);
  }
  c.findings.measure("settings_compared",
                     static_cast<double>(now.process.size() + now.system.size()));
  if (!c.harness.load(c.findings)) {
    return;
  }
  c.harness.runEveryCommand();
  playOrdinarySession(c.harness);
}

constexpr ValidationCheck kProcessStateCheck{.id = "process-state",
                                             .title = "process state restored after unload",
                                             .needs = CheckNeeds::Opened,
                                             .run = processState};

void heapPerCycle(CheckContext& c) {
  Harness& h = c.harness;
  CheckFindings& findings = c.findings;
  if (c.heap.liveBlocks == nullptr) {
    findings.skipped = c.heap.whyNot;
    return;
  }
  auto cycle = [&] {
    if (!h.load(findings)) {
      return false;
    }
    h.unload();
    h.game.clearChat();  // the host's chat box is not the plugin's memory
    return true;
  };
  for (int i = 0; i < kHeapWarmUpCycles; ++i) {
    if (!cycle()) {
      return;
    }
  }
  const std::size_t before = c.heap.liveBlocks();
  for (int i = 0; i < kHeapMeasuredCycles; ++i) {
    if (!cycle()) {
      return;
    }
  }
  const std::size_t after = c.heap.liveBlocks();
  const double perCycle =
      after > before ? static_cast<double>(after - before) / kHeapMeasuredCycles : 0.0;
  findings.measure("blocks_per_cycle", perCycle);
  if (after > before) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", perCycle);
    findings.fail(std::string(text) + " heap blocks left per load/unload cycle (" +
                  std::to_string(after - before) + " over " + std::to_string(kHeapMeasuredCycles) +
                  " cycles)");
  }
}

constexpr ValidationCheck kHeapPerCycleCheck{.id = "heap-per-cycle",
                                             .title = "heap blocks left per load/unload cycle",
                                             .needs = CheckNeeds::Opened,
                                             .run = heapPerCycle};

}  // namespace

// What the plugin leaves in the process after unload: threads and open files, changed state,
// heap blocks.
std::vector<ValidationCheck> resourceChecks() {
  return {kResourcesLeftCheck, kProcessStateCheck, kHeapPerCycleCheck};
}

}  // namespace host::checks
