/*
 * Builds the two sides the handler benchmark compares, and the direct calls the floor makes.
 * PluginWorld opens and loads the built module, switches it on and sets both bests to 1 s.
 * FloorWorld connects a bare plugin to its own game. The file helpers work on the record path.
 */
#include "Worlds.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/ProgramFiles.h"

namespace bench {

PluginWorld::PluginWorld() {
  const auto module = host::builtModule("skydash");
  std::string error;
  // Short-circuits, so a failed open skips the load; either failure's message lands in error
  // before the process exits with status 1.
  if (!host.openModule(module, error) || !host.load(error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", module.c_str(), error.c_str());
    std::exit(1);
  }
  game.runCommand(skydash::TOGGLE_ON_OFF_COMMAND, {});
  timer = static_cast<skydash::Skydash*>(host.instance());
  timer->sessionBest = 1.0f;
  timer->allTimeBest = 1.0f;
}

PluginWorld::~PluginWorld() {
  host.closeModule();
}

// handles is declared before gameWrapper, so it is built first and gameWrapper can point at the
// game handle it holds.
FloorWorld::FloorWorld() : handles(game.connectPlugin()), gameWrapper(handles.game.get()) {}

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

namespace {

void appendSeconds(std::string& line, float seconds) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(seconds),
                                 std::chars_format::fixed, 3);
  line.append(buffer, end.ptr);
}

}  // namespace

std::string floorResultLine(float run, float session, float allTime) {
  std::string line;
  // The fixed text is 63 characters, and three values like 1.000 add 15, giving 78, so one
  // reservation covers the usual line.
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

void floorStore(float best, bool sync) {
  const std::string pending = std::string(skydash::RECORD_PATH) + skydash::PENDING_RECORD_SUFFIX;
  // O_EXCL makes the open fail when a pending file already exists, and then nothing is written or
  // renamed.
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
  benchmark::DoNotOptimize(std::rename(pending.c_str(), skydash::RECORD_PATH));
}

void floorClear() {
  const int fd = open(skydash::RECORD_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    close(fd);
  }
}

void emptyRecord() {
  // The temporary stream truncates the record and closes at the end of the statement.
  std::ofstream(skydash::RECORD_PATH, std::ios::trunc).flush();
}

}  // namespace bench
