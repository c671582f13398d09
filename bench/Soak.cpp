// Soak: many load/unload cycles, then one very long practice session, in one process. Prints
// the resident set size and the live heap blocks at checkpoints: both must stay flat.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <standin/SimGame.h>
#include <unistd.h>

#include "AllocationCounter.h"
#include "Skydash.h"
#include "common/ProgramFiles.h"
#include "common/Scratch.h"
#include "hosting/PluginHost.h"
#include "session/Session.h"

using namespace host;

namespace fs = std::filesystem;

namespace {

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void checkpoint(const char* what, long count) {
  std::printf("| %s | %ld | %ld | %ld |\n", what, count, residentKiB(), liveAllocationCount());
}

constexpr long kCycles = 10000;
constexpr long kEvents = 1000000;

}  // namespace

int main() {
  const fs::path module = builtModule("skydash");
  ScratchFolder root = enteredScratchOrAbort("skydash-soak", kDataFolder);

  standin::SimGame game;
  PluginHost host(game);
  std::string error;
  if (!host.openModule(module, error)) {
    std::fprintf(stderr, "cannot open %s: %s\n", module.c_str(), error.c_str());
    return 1;
  }

  std::printf("| phase | count | resident KiB | live heap blocks |\n|---|---|---|---|\n");
  for (long cycle = 0; cycle <= kCycles; ++cycle) {
    if (cycle % 2000 == 0) {
      checkpoint("load/unload cycles", cycle);
    }
    if (!host.load(error)) {
      std::fprintf(stderr, "load %ld: %s\n", cycle, error.c_str());
      return 1;
    }
    game.runCommand(skydash::TOGGLE_ON_OFF_COMMAND, {});
    host.unload();
  }

  // One session: the timer on, attempts and stray contacts, a new record now and then.
  if (!host.load(error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", module.string().c_str(), error.c_str());
    return 1;
  }
  game.runCommand(skydash::TOGGLE_ON_OFF_COMMAND, {});
  long events = 0;
  float attempt = 3.0f;
  while (events <= kEvents) {
    if (events % 200000 < 8) {
      checkpoint("session events", events - events % 200000);
    }
    game.placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
    game.fireEvent(standin::kJumpPressedEvent);
    game.placeCar(Vector{0.0f, 0.0f, 900.0f});
    for (int contact = 0; contact < 4; ++contact) {
      game.fireEvent(standin::kRigidBodyCollisionEvent);  // a touch of the wall on the way up
    }
    game.advanceClock(attempt);
    game.placeCar(Vector{0.0f, 0.0f, standin::kCeilingHeight});
    game.fireEvent(standin::kRigidBodyCollisionEvent);
    game.fireEvent(standin::kRigidBodyCollisionEvent);
    game.fireEvent(standin::kJumpPressedEvent);  // in the air: nothing
    events += 8;
    attempt = attempt > 1.0f ? attempt - 0.0001f : 3.0f;
  }
  host.closeModule();
  if (!root.remove(error)) {
    std::fprintf(stderr, "cannot remove the scratch folder: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
