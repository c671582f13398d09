// The cost of each path of the timer's handlers and commands, through the stand-in host, beside
// the floor: the same host calls made directly, with no plugin logic. Each path and its floor are
// measured in turns (Interleaved.h), so that the ratio holds on a busy machine. Prints a table of
// time per event, ratio to the floor with its spread, and heap allocations per event.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <standin/HostThread.h>
#include <standin/Practice.h>
#include <standin/SimGame.h>

#include "Interleaved.h"
#include "Worlds.h"
#include "common/Scratch.h"

using namespace bench;
using skydash::RESET_ALL_TIME_BEST_COMMAND;
using skydash::TOGGLE_ON_OFF_COMMAND;

namespace {

// A batch short beside the scheduler's time slice, so that most pairs run whole, and pairs
// enough that the median holds however many the machine interrupts, short of half; a row takes
// about a second on a quiet machine.
constexpr PairPlan kPlan{.batchNanoseconds = 200'000, .pairs = 1001};

enum class Path {
  CollisionIdle,
  CollisionBelowCeiling,
  JumpInAir,
  JumpFromFloor,
  FinishNoBest,
  FinishNewBest,
  FinishNewBestSynced,  // the floor only: the store's cost with a flush to the disk
};

struct PathInfo {
  const char* name;
  Path path;
};
constexpr PathInfo kPaths[] = {
    {"collision while idle", Path::CollisionIdle},
    {"collision below the ceiling during a run", Path::CollisionBelowCeiling},
    {"jump in the air", Path::JumpInAir},
    {"jump from the floor (message)", Path::JumpFromFloor},
    {"finishing run, no new best (message)", Path::FinishNoBest},
    {"finishing run, new best (message, store)", Path::FinishNewBest},
};
constexpr const char* kSessionLengths[] = {"10", "1000000"};

constexpr char kSyncedStore[] = "store flushed to the disk, beside the store";
constexpr char kQuietHostCalls[] = "host calls of a quiet collision";
constexpr int kQuietHostCallCount = 5;
constexpr char kToggle[] = "command toggle_on_off";
constexpr char kReset[] = "command reset_all_time_best";

bool storesBest(Path path) {
  return path == Path::FinishNewBest || path == Path::FinishNewBestSynced;
}

bool finishes(Path path) {
  return path == Path::FinishNoBest || storesBest(path);
}

void placeFor(standin::SimGame& game, Path path) {
  const float height = path == Path::CollisionIdle || finishes(path) ? 2000.0f
                       : path == Path::JumpFromFloor                 ? standin::kFloorHeight
                                                                     : 500.0f;
  game.placeCar(Vector{0.0f, 0.0f, height});
  game.setClock(100.0f);
}

const char* eventFor(Path path) {
  return path == Path::JumpInAir || path == Path::JumpFromFloor ? standin::kJumpPressedEvent
                                                                : standin::kRigidBodyCollisionEvent;
}

// Events already handled in this session before the measurement.
void fireBefore(standin::SimGame& game, long events) {
  for (long i = 0; i < events; ++i) {
    game.fireEvent(standin::kRigidBodyCollisionEvent);
  }
}

// --- the plugin's side ---------------------------------------------------------------------

Batch pluginBatch(PluginWorld& world, Path path) {
  const char* event = eventFor(path);
  const bool running = path == Path::CollisionBelowCeiling || finishes(path);
  auto fire = [&world, event, running] {
    if (running) {
      world.timer->timing = true;
      world.timer->startTime = 97.0f;
    }
    world.game.fireEvent(event);
  };
  if (storesBest(path)) {
    auto prepare = [&world] {
      world.timer->allTimeBest = -1.0f;
      emptyRecord();
    };
    return [prepare, fire](int events) { return timedEach(events, prepare, fire); };
  }
  return [fire](int events) { return timedTogether(events, fire); };
}

Batch commandBatch(standin::SimGame& game, const char* command) {
  return [&game, command](int events) {
    return timedTogether(events, [&game, command] { game.runCommand(command, {}); });
  };
}

// --- the floor's side ----------------------------------------------------------------------

// Hooks the floor of path; it stores only once measuring is set, as the timer's earlier events
// find no run to finish.
void hookFloor(FloorWorld& world, Path path, const bool& measuring) {
  const char* event = eventFor(path);
  if (path == Path::JumpFromFloor) {
    world.hook(event, [](GameWrapper& game) {
      readCar(game);
      game.LogToChatbox("Skydash Started...hurry!", "CORVANE");
      benchmark::DoNotOptimize(readClock(game));
    });
  } else if (finishes(path)) {
    world.hook(event, [path, &measuring](GameWrapper& game) {
      readCar(game);
      const float run = readClock(game) - 97.0f;
      if (storesBest(path) && measuring) {
        floorStore(run, path == Path::FinishNewBestSynced);
      }
      game.LogToChatbox(floorResultLine(run, 1.0f, 1.0f), "CORVANE");
    });
  } else {
    world.hook(event, [](GameWrapper& game) { readCar(game); });
  }
}

Batch floorBatch(FloorWorld& world, Path path) {
  const char* event = eventFor(path);
  auto fire = [&world, event] { world.game.fireEvent(event); };
  if (storesBest(path)) {
    return [fire](int events) { return timedEach(events, emptyRecord, fire); };
  }
  return [fire](int events) { return timedTogether(events, fire); };
}

void registerFloorToggle(FloorWorld& world, bool& on) {
  auto& game = *world.handles.game;
  world.handles.cvarManager->registerNotifier(
      TOGGLE_ON_OFF_COMMAND,
      [&game, &on](const std::vector<std::string>&) {
        if (on) {
          game.UnhookEvent(standin::kJumpPressedEvent);
          game.UnhookEvent(standin::kRigidBodyCollisionEvent);
          game.LogToChatbox("Skydash Off", "CORVANE");
        } else {
          game.HookEvent(standin::kJumpPressedEvent, [](const std::string&) {});
          game.HookEvent(standin::kRigidBodyCollisionEvent, [](const std::string&) {});
          game.LogToChatbox("Skydash On", "CORVANE");
        }
        on = !on;
      },
      "", 0);
}

void registerFloorReset(FloorWorld& world) {
  auto& game = *world.handles.game;
  world.handles.cvarManager->registerNotifier(
      RESET_ALL_TIME_BEST_COMMAND,
      [&game](const std::vector<std::string>&) {
        floorClear();
        game.LogToChatbox("All Time Best has been reset", "CORVANE");
      },
      "", 0);
}

// --- the benchmarks ------------------------------------------------------------------------

// One pair measured as Google Benchmark's one iteration; its time is the path's median.
void report(benchmark::State& state, const Batch& path, const Batch& floor) {
  PairFigures figures;
  for (auto _ : state) {
    figures = measurePair(path, floor, kPlan);
    state.SetIterationTime(figures.nsPerEvent * 1e-9);
  }
  state.counters["floor_ns"] = figures.floorNsPerEvent;
  state.counters["ratio"] = figures.ratio;
  state.counters["ratio_p10"] = figures.ratioLow;
  state.counters["ratio_p90"] = figures.ratioHigh;
  state.counters["allocs"] = figures.allocationsPerEvent;
  state.counters["floor_allocs"] = figures.floorAllocationsPerEvent;
  state.counters["batch"] = figures.eventsPerBatch;
}

void pathPair(benchmark::State& state, Path path) {
  bool measuring = false;
  PluginWorld plugin;
  FloorWorld floor;
  hookFloor(floor, path, measuring);
  for (standin::SimGame* game : {&plugin.game, &floor.game}) {
    placeFor(*game, path);
    fireBefore(*game, state.range(0));
  }
  measuring = true;
  report(state, pluginBatch(plugin, path), floorBatch(floor, path));
}

void syncedStorePair(benchmark::State& state) {
  const bool measuring = true;
  FloorWorld synced;
  FloorWorld plain;
  hookFloor(synced, Path::FinishNewBestSynced, measuring);
  hookFloor(plain, Path::FinishNewBest, measuring);
  placeFor(synced.game, Path::FinishNewBestSynced);
  placeFor(plain.game, Path::FinishNewBest);
  report(state, floorBatch(synced, Path::FinishNewBestSynced),
         floorBatch(plain, Path::FinishNewBest));
}

void togglePair(benchmark::State& state) {
  PluginWorld plugin;
  FloorWorld floor;
  bool on = true;  // as the plugin's world starts: switched on
  registerFloorToggle(floor, on);
  report(state, commandBatch(plugin.game, TOGGLE_ON_OFF_COMMAND),
         commandBatch(floor.game, TOGGLE_ON_OFF_COMMAND));
}

void resetPair(benchmark::State& state) {
  PluginWorld plugin;
  FloorWorld floor;
  registerFloorReset(floor);
  report(state, commandBatch(plugin.game, RESET_ALL_TIME_BEST_COMMAND),
         commandBatch(floor.game, RESET_ALL_TIME_BEST_COMMAND));
}

// The host calls of a quiet collision (IsInFreeplay, GetLocalCar, IsNull, GetLocation,
// ~CarWrapper) made directly on the host's thread, with no event around them: each checks first
// that it is called on the host's thread, and this shows what that costs.
void quietHostCalls(benchmark::State& state) {
  FloorWorld world;
  static_cast<void>(standin::becomeHostThread());
  GameWrapper& game = *world.gameWrapper;
  const Batch calls = [&game](int events) {
    return timedTogether(events, [&game] { readCar(game); });
  };
  for (auto _ : state) {
    state.SetIterationTime(measureAlone(calls, kPlan) * 1e-9);
  }
}

void registerAll() {
  auto pair = [](const std::string& name, auto run) {
    return benchmark::RegisterBenchmark(name.c_str(), run)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kNanosecond);
  };
  for (const PathInfo& info : kPaths) {
    const Path path = info.path;
    pair(info.name, [path](benchmark::State& state) { pathPair(state, path); })
        ->Arg(10)
        ->Arg(1000000);
  }
  pair(kToggle, togglePair);
  pair(kReset, resetPair);
  pair(kSyncedStore, syncedStorePair);
  pair(kQuietHostCalls, quietHostCalls);
}

// --- the table -----------------------------------------------------------------------------

using Counters = std::map<std::string, double>;

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The name as registered, without the iterations and the manual time that Google
      // Benchmark appends.
      const auto& name = run.run_name;
      Counters& counters = results[name.function_name + (name.args.empty() ? "" : "/" + name.args)];
      counters["ns"] = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters) {
        counters[name] = counter.value;
      }
    }
  }
  std::map<std::string, Counters> results;
};

void printRow(const std::map<std::string, Counters>& results, const std::string& run,
              const char* label, const char* before) {
  const auto found = results.find(run);
  if (found == results.end()) {
    return;
  }
  Counters c = found->second;
  std::printf("| %s | %s | %.1f | %.1f | %.2f | %.2f–%.2f | %.2f | %.2f |\n", label, before,
              c["ns"], c["floor_ns"], c["ratio"], c["ratio_p10"], c["ratio_p90"], c["allocs"],
              c["floor_allocs"]);
}

void printTable(const std::map<std::string, Counters>& results) {
  std::printf(
      "\n| path | session events before | ns/event | floor ns/event | ratio | ratio, 10th–90th "
      "percentile of pairs | allocs/event | floor allocs/event |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (const PathInfo& info : kPaths) {
    for (const char* before : kSessionLengths) {
      printRow(results, std::string(info.name) + "/" + before, info.name, before);
    }
  }
  printRow(results, kToggle, kToggle, "-");
  printRow(results, kReset, kReset, "-");
  if (const auto synced = results.find(kSyncedStore); synced != results.end()) {
    Counters c = synced->second;
    std::printf(
        "\nThe store's floor with the pending file flushed to the disk before the rename: "
        "%.1f ns/event against %.1f without (%.2f times)\n",
        c["ns"], c["floor_ns"], c["ratio"]);
  }
  if (const auto calls = results.find(kQuietHostCalls); calls != results.end()) {
    const double ns = calls->second.at("ns");
    std::printf(
        "\nThe %d host calls of a quiet collision, made directly: %.1f ns (%.2f ns a call)\n",
        kQuietHostCallCount, ns, ns / kQuietHostCallCount);
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::ScratchFolder root = host::enteredScratchOrAbort("skydash-bench", host::kDataFolder);
  registerAll();
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printTable(reporter.results);
  benchmark::Shutdown();
  return 0;
}
