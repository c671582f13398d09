#pragma once

#include <filesystem>
#include <set>
#include <string>

#include <standin/Practice.h>
#include <standin/SimGame.h>

#include "hosting/PluginCalls.h"
#include "hosting/PluginHost.h"
#include "validate/harness/ValidationCheck.h"

namespace host {

// A host over a fresh simulated game; every call into the plugin goes through it, so that an
// escaping exception can be told by where it came from. Lives in one check's child, on its one
// thread.
struct Harness {
  // The check's scratch folder, the working directory it starts in: the host's own lookups go
  // through it, since a plugin may change the working directory.
  const std::filesystem::path world = workingDirectory();
  standin::SimGame game;
  PluginHost host{game};
  std::string error;

  [[nodiscard]] bool open(const std::filesystem::path& module, CheckFindings& findings);
  [[nodiscard]] bool load(CheckFindings& findings);
  void unload();
  void command(const std::string& name, const std::vector<std::string>& words = {});
  // Fires the event; returns how many callables it ran.
  std::size_t fire(const std::string& event);
  void runEveryCommand();
  std::set<std::string> commandNames() const;

  // The plugin gave back both host handles and every wrapper it was handed.
  void releasedEverything(standin::PluginId id, const std::string& when,
                          CheckFindings& findings) const;

  // Unloads the loaded plugin and fails what it leaves with the host: an owner of the instance
  // besides the module's handle, a registration, an event or a command that still reaches it,
  // a host handle or wrapper it kept. when starts each failure ("after the session, ").
  void unloadLeavingNothing(CheckFindings& findings, const std::string& when);

  static std::filesystem::path workingDirectory();
};

// Every world state a game event can meet: in and out of free practice, the car at the floor,
// in the air, at the ceiling, out of the arena and missing: kWorldStates visits.
inline constexpr int kWorldStates = 12;
template <typename Visit>
void forEveryWorldState(Harness& h, Visit visit) {
  for (const bool freeplay : {true, false}) {
    h.game.setFreeplay(freeplay);
    for (const float height :
         {-100.0f, standin::kFloorHeight, 1000.0f, standin::kCeilingHeight, 1e30f}) {
      h.game.placeCar(Vector{0.0f, 0.0f, height});
      visit();
    }
    h.game.removeCar();
    visit();
  }
}

// In every world state, rounds rounds of firing each of eventCount events in turn, clockStep
// seconds of game time apart: fire(i) fires the i-th event, through Harness::fire, so that a
// check can measure around the call.
template <typename Fire>
void fireRoundsInEveryState(Harness& h, std::size_t eventCount, int rounds, float clockStep,
                            Fire fire) {
  forEveryWorldState(h, [&] {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < eventCount; ++i) {
        fire(i);
        h.game.advanceClock(clockStep);
      }
    }
  });
}

// Every game event the plugin hooks, once in every world state, half a second of game time apart.
void fireHookedEventsInEveryState(Harness& h);

// The rest of an ordinary session, for a plugin loaded and its commands run once: every hooked
// event in every world state, every command again, the unload.
void playOrdinarySession(Harness& h);

// Prepares a harness as far as needs says and runs the check, turning whatever escapes into a
// failure. Every check is judged for the host's rules too: it warns of each event the plugin
// hooked again while hooked, fails each host operation the plugin called from a thread that is
// not the host's (once an operation, named as it is called), and fails whatever the plugin left
// changed in the process from before the module was opened to after it was closed
// (ProcessState.h).
void runCheck(const ValidationCheck& check, const std::filesystem::path& module,
              const HeapCounting& heap, const ChildTask& task, CheckFindings& findings);

}  // namespace host
