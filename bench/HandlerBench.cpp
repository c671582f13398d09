// The cost of each path of the timer's handlers and commands, through the stand-in host, beside
// the floor: the same host calls made directly, with no plugin logic. Prints a table of time per
// event, ratio to the floor and heap allocations per event.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <standin/HostThread.h>
#include <standin/SimGame.h>

#include "AllocationCounter.h"
#include "Skydash.h"
#include "common/ProgramFiles.h"
#include "common/Scratch.h"
#include "hosting/PluginHost.h"
#include "session/Session.h"

using namespace host;
using namespace skydash;

namespace {

namespace fs = std::filesystem;

fs::path modulePath() {
  return builtModule("skydash");
}

// A loaded, switched-on timer in a scratch working directory with a data folder.
struct PluginWorld {
  PluginWorld() {
    std::string error;
    if (!host.openModule(modulePath(), error) || !host.load(error)) {
      std::fprintf(stderr, "cannot load %s: %s\n", modulePath().c_str(), error.c_str());
      std::exit(1);
    }
    game.runCommand(TOGGLE_ON_OFF_COMMAND, {});
    timer = static_cast<Skydash*>(host.instance());
    timer->sessionBest = 1.0f;
    timer->allTimeBest = 1.0f;
  }
  ~PluginWorld() { host.closeModule(); }
  ScratchFolder root = enteredScratchOrAbort("skydash-bench", kDataFolder);
  standin::SimGame game;
  PluginHost host{game};
  Skydash* timer = nullptr;
};

// The floor: callables hooked to the same events that make the same host calls directly.
struct FloorWorld {
  FloorWorld() {
    handles = game.connectPlugin();
    game_ = handles.game.get();
  }
  template <typename Calls>
  void hook(const char* event, Calls calls) {
    handles.game->HookEvent(event, [this, calls](const std::string&) { calls(*game_); });
  }
  ScratchFolder root = enteredScratchOrAbort("skydash-bench", kDataFolder);
  standin::SimGame game;
  standin::PluginHandles handles;
  GameWrapper* game_ = nullptr;
};

void readCar(GameWrapper& game) {
  if (game.IsInFreeplay()) {
    CarWrapper car = game.GetLocalCar();
    if (!car.IsNull()) {
      benchmark::DoNotOptimize(car.GetLocation());
    }
  }
}

float readClock(GameWrapper& game) {
  return game.GetGameEventAsServer().GetSecondsElapsed();
}

// The result line's floor: the same three numbers formatted with the same library call.
void appendSeconds(std::string& line, float seconds) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(seconds),
                                 std::chars_format::fixed, 3);
  line.append(buffer, end.ptr);
}

std::string floorResultLine(float run, float session, float allTime) {
  std::string line;
  line.reserve(96);
  line += "Time to ceiling: ";
  appendSeconds(line, run);
  line += " s. Best time (Session): ";
  appendSeconds(line, session);
  line += " s. All Time Best: ";
  appendSeconds(line, allTime);
  line += " s";
  return line;
}

// The store's floor: the plain file work, made directly with the OS calls. With sync, the
// pending file is flushed to the disk before the rename.
void floorStore(float best, bool sync) {
  const std::string pending = std::string(RECORD_PATH) + PENDING_RECORD_SUFFIX;
  const int fd = open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) {
    return;
  }
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(best),
                                 std::chars_format::general, 6);
  benchmark::DoNotOptimize(write(fd, text, static_cast<std::size_t>(end.ptr - text)));
  if (sync) {
    benchmark::DoNotOptimize(fsync(fd));
  }
  close(fd);
  benchmark::DoNotOptimize(std::rename(pending.c_str(), RECORD_PATH));
}

// The reset's floor: the truncating open.
void floorClear() {
  const int fd = open(RECORD_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    close(fd);
  }
}

// A record that holds no number, so that every new best is stored. Outside the timing.
void emptyRecord(benchmark::State& state) {
  state.PauseTiming();
  std::ofstream(RECORD_PATH, std::ios::trunc).flush();
  state.ResumeTiming();
}

void finishAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/event"] =
      static_cast<double>(allocationCount() - before) / static_cast<double>(state.iterations());
}

// --- paths -----------------------------------------------------------------------------------

enum class Path {
  CollisionIdle,
  CollisionBelowCeiling,
  JumpInAir,
  JumpFromFloor,
  FinishNoBest,
  FinishNewBest,
  FinishNewBestSynced,  // the floor only: the store's cost with a flush to the disk
};

void placeFor(standin::SimGame& game, Path path) {
  const float height = path == Path::CollisionIdle || path == Path::FinishNoBest ||
                               path == Path::FinishNewBest || path == Path::FinishNewBestSynced
                           ? 2000.0f
                       : path == Path::JumpFromFloor ? standin::kFloorHeight
                                                     : 500.0f;
  game.placeCar(Vector{0.0f, 0.0f, height});
  game.setClock(100.0f);
}

const char* eventFor(Path path) {
  return path == Path::JumpInAir || path == Path::JumpFromFloor ? standin::kJumpPressedEvent
                                                                : standin::kRigidBodyCollisionEvent;
}

void pluginPath(benchmark::State& state, Path path) {
  PluginWorld world;
  placeFor(world.game, path);
  // Events already handled in this session before the measurement.
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    world.game.fireEvent(standin::kRigidBodyCollisionEvent);
  }
  const char* event = eventFor(path);
  const std::size_t before = allocationCount();
  for (auto _ : state) {
    if (path == Path::CollisionBelowCeiling || path == Path::FinishNoBest ||
        path == Path::FinishNewBest) {
      world.timer->timing = true;
      world.timer->startTime = 97.0f;
    }
    if (path == Path::FinishNewBest) {
      world.timer->allTimeBest = -1.0f;
      emptyRecord(state);
    }
    world.game.fireEvent(event);
  }
  finishAllocations(state, before);
}

void floorPath(benchmark::State& state, Path path) {
  FloorWorld world;
  bool measuring = false;
  placeFor(world.game, path);
  const char* event = eventFor(path);
  switch (path) {
    case Path::CollisionIdle:
    case Path::CollisionBelowCeiling:
    case Path::JumpInAir:
      world.hook(event, [](GameWrapper& game) { readCar(game); });
      break;
    case Path::JumpFromFloor:
      world.hook(event, [](GameWrapper& game) {
        readCar(game);
        game.LogToChatbox("Skydash Started...hurry!", "CORVANE");
        benchmark::DoNotOptimize(readClock(game));
      });
      break;
    case Path::FinishNoBest:
    case Path::FinishNewBest:
    case Path::FinishNewBestSynced:
      world.hook(event, [path, &measuring](GameWrapper& game) {
        readCar(game);
        const float run = readClock(game) - 97.0f;
        // The plugin's earlier events find no run to finish: they store nothing either.
        if (path != Path::FinishNoBest && measuring) {
          floorStore(run, path == Path::FinishNewBestSynced);
        }
        game.LogToChatbox(floorResultLine(run, 1.0f, 1.0f), "CORVANE");
      });
      break;
  }
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    world.game.fireEvent(standin::kRigidBodyCollisionEvent);
  }
  measuring = true;
  const std::size_t before = allocationCount();
  for (auto _ : state) {
    if (path == Path::FinishNewBest || path == Path::FinishNewBestSynced) {
      emptyRecord(state);
    }
    world.game.fireEvent(event);
  }
  finishAllocations(state, before);
}

void pluginCommand(benchmark::State& state, const char* command) {
  PluginWorld world;
  const std::size_t before = allocationCount();
  for (auto _ : state) {
    world.game.runCommand(command, {});
  }
  finishAllocations(state, before);
}

void floorToggle(benchmark::State& state) {
  FloorWorld world;
  bool on = true;  // as the plugin's world starts: switched on
  world.game.connectPlugin();
  auto& game = *world.handles.game;
  world.handles.cvarManager->registerNotifier(
      TOGGLE_ON_OFF_COMMAND,
      [&](const std::vector<std::string>&) {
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
  const std::size_t before = allocationCount();
  for (auto _ : state) {
    world.game.runCommand(TOGGLE_ON_OFF_COMMAND, {});
  }
  finishAllocations(state, before);
}

void floorReset(benchmark::State& state) {
  FloorWorld world;
  auto& game = *world.handles.game;
  world.handles.cvarManager->registerNotifier(
      RESET_ALL_TIME_BEST_COMMAND,
      [&](const std::vector<std::string>&) {
        floorClear();
        game.LogToChatbox("All Time Best has been reset", "CORVANE");
      },
      "", 0);
  const std::size_t before = allocationCount();
  for (auto _ : state) {
    world.game.runCommand(RESET_ALL_TIME_BEST_COMMAND, {});
  }
  finishAllocations(state, before);
}

// The host calls of a quiet collision (IsInFreeplay, GetLocalCar, IsNull, GetLocation,
// ~CarWrapper) made directly on the host's thread, with no event around them: each checks first
// that it is called on the host's thread, and this shows what that costs.
constexpr char kQuietHostCalls[] = "floor/host calls of a quiet collision";
constexpr int kQuietHostCallCount = 5;

void quietHostCalls(benchmark::State& state) {
  FloorWorld world;
  static_cast<void>(standin::becomeHostThread());
  for (auto _ : state) {
    readCar(*world.game_);
  }
}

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

constexpr char kSyncedStore[] = "finishing run, new best, store flushed to the disk";

// --- the table -------------------------------------------------------------------------------

struct Measured {
  double nanoseconds = 0;
  double allocations = 0;
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median of them; file-system paths vary from run to run.
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") {
        continue;
      }
      Measured& m = results[run.run_name.str()];
      m.nanoseconds = run.GetAdjustedRealTime();
      const auto counter = run.counters.find("allocs/event");
      m.allocations = counter == run.counters.end() ? 0 : counter->second.value;
    }
  }
  std::map<std::string, Measured> results;
};

void printTable(const std::map<std::string, Measured>& results) {
  std::printf(
      "\n| path | session events before | ns/event | floor ns/event | ratio | "
      "allocs/event | floor allocs/event |\n|---|---|---|---|---|---|---|\n");
  auto row = [&](const std::string& label, const std::string& plugin, const std::string& floor,
                 const char* before) {
    const auto p = results.find(plugin);
    const auto f = results.find(floor);
    if (p == results.end() || f == results.end()) {
      return;
    }
    std::printf("| %s | %s | %.1f | %.1f | %.2f | %.2f | %.2f |\n", label.c_str(), before,
                p->second.nanoseconds, f->second.nanoseconds,
                p->second.nanoseconds / f->second.nanoseconds, p->second.allocations,
                f->second.allocations);
  };
  for (const PathInfo& info : kPaths) {
    for (const char* before : {"10", "1000000"}) {
      row(info.name, std::string("plugin/") + info.name + "/" + before,
          std::string("floor/") + info.name + "/" + before, before);
    }
  }
  row("command toggle_on_off", "plugin/toggle_on_off", "floor/toggle_on_off", "-");
  row("command reset_all_time_best", "plugin/reset_all_time_best", "floor/reset_all_time_best",
      "-");
  if (const auto calls = results.find(kQuietHostCalls); calls != results.end()) {
    std::printf(
        "\nThe %d host calls of a quiet collision, made directly: %.1f ns (%.2f ns a call)\n",
        kQuietHostCallCount, calls->second.nanoseconds,
        calls->second.nanoseconds / kQuietHostCallCount);
  }
  const auto synced = results.find(std::string("floor/") + kSyncedStore + "/10");
  const auto plain = results.find("floor/finishing run, new best (message, store)/10");
  if (synced != results.end() && plain != results.end()) {
    std::printf(
        "\nThe store's floor with the pending file flushed to the disk before the rename: "
        "%.1f ns/event (%.1f without)\n",
        synced->second.nanoseconds, plain->second.nanoseconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const PathInfo& info : kPaths) {
    for (const char* side : {"plugin", "floor"}) {
      const bool plugin = std::string(side) == "plugin";
      const Path path = info.path;
      benchmark::RegisterBenchmark((std::string(side) + "/" + info.name).c_str(),
                                   [plugin, path](benchmark::State& state) {
                                     plugin ? pluginPath(state, path) : floorPath(state, path);
                                   })
          ->Arg(10)
          ->Arg(1000000);
    }
  }
  benchmark::RegisterBenchmark(
      (std::string("floor/") + kSyncedStore).c_str(),
      [](benchmark::State& state) { floorPath(state, Path::FinishNewBestSynced); })
      ->Arg(10)
      ->Arg(1000000);
  benchmark::RegisterBenchmark(
      "plugin/toggle_on_off", [](benchmark::State& s) { pluginCommand(s, TOGGLE_ON_OFF_COMMAND); });
  benchmark::RegisterBenchmark("floor/toggle_on_off", floorToggle);
  benchmark::RegisterBenchmark("plugin/reset_all_time_best", [](benchmark::State& s) {
    pluginCommand(s, RESET_ALL_TIME_BEST_COMMAND);
  });
  benchmark::RegisterBenchmark("floor/reset_all_time_best", floorReset);
  benchmark::RegisterBenchmark(kQuietHostCalls, quietHostCalls);

  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printTable(reporter.results);
  benchmark::Shutdown();
  return 0;
}
