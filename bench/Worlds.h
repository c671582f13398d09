#pragma once

// The two sides the handler benchmark compares: the timer loaded through the stand-in host, and
// the floor, callables hooked to a stand-in game of their own that make the same host calls
// directly. Both live in the process's working directory, a scratch folder with the data folder
// in it, which main enters once.

#include <string>

#include <standin/SimGame.h>

#include "Skydash.h"
#include "hosting/PluginHost.h"

namespace bench {

// A loaded, switched-on timer whose bests are both 1 s; ends the process when it cannot load.
struct PluginWorld {
  PluginWorld();
  ~PluginWorld();
  PluginWorld(const PluginWorld&) = delete;
  PluginWorld& operator=(const PluginWorld&) = delete;

  standin::SimGame game;
  host::PluginHost host{game};
  skydash::Skydash* timer = nullptr;
};

// A stand-in game with one plugin connected and nothing hooked yet.
struct FloorWorld {
  FloorWorld();

  // Hooks event to calls(GameWrapper&).
  template <typename Calls>
  void hook(const char* event, Calls calls) {
    handles.game->HookEvent(event, [this, calls](const std::string&) { calls(*gameWrapper); });
  }

  standin::SimGame game;
  standin::PluginHandles handles;
  GameWrapper* gameWrapper = nullptr;
};

// The host calls of every event: in free practice, the local car's location.
void readCar(GameWrapper& game);

// The clock of the game event, in seconds.
[[nodiscard]] float readClock(GameWrapper& game);

// The result line as the timer posts it, the same three numbers formatted with the same call.
[[nodiscard]] std::string floorResultLine(float run, float session, float allTime);

// The store's plain file work made directly with the OS calls: the pending file created
// exclusively, written, closed and renamed over the record; with sync, flushed to the disk
// before the rename.
void floorStore(float best, bool sync);

// The reset's plain file work: the record opened truncated.
void floorClear();

// Makes the record hold no number, so that every new best is stored.
void emptyRecord();

}  // namespace bench
