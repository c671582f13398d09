#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/SdkApi.h>
#include <pluginsdk/Vector.h>

#include "Handles.h"
#include "Registry.h"
#include "Trace.h"

// Control side of the stand-in host SDK: the simulated game behind the wrappers, driven by the
// host program and by tests. Plugins never include this header.
//
// Threads: everything here, and every wrapper call a plugin makes, runs on one thread, the
// host's (a wrapper call from another thread is recorded: standin/HostThread.h). Lifetimes: the
// handles connectPlugin gives may outlive the SimGame (released afterwards, they touch nothing); a
// plugin's callables are destroyed by withdraw or with the SimGame; chat() and handleReleases()
// refer into the game and stay valid until the next call that posts, clears or releases; every
// other view is a copy.
namespace standin {

namespace detail {
struct World;
}

class PLUGINSDK_API SimGame {
 public:
  // Starts in free practice, the car standing on the floor (height 17), the clock at 0.
  SimGame();
  ~SimGame();
  SimGame(const SimGame&) = delete;
  SimGame& operator=(const SimGame&) = delete;

  // The world.
  void setFreeplay(bool on);
  void placeCar(Vector location);
  void removeCar();
  void setClock(float seconds);
  void advanceClock(float seconds);
  float clock() const;

  // A new plugin slot with its own two handles. Everything that plugin registers is recorded
  // under its id so that withdraw can drop it.
  PluginHandles connectPlugin();
  // Drops every hook, command and console variable that plugin registered (callables included).
  void withdraw(PluginId plugin);
  // Hooks, commands and console variables the plugin still has registered.
  std::size_t registrationCount(PluginId plugin) const;

  // Runs the callables hooked to the event as the firing starts, in the order they were hooked;
  // returns how many ran. A hook or unhook during the firing: GameWrapper::HookEvent.
  std::size_t fireEvent(std::string_view eventName);
  // Runs the most recently registered command of that name; false when there is none.
  bool runCommand(std::string_view name, std::vector<std::string> words);
  std::vector<std::string> hookedEvents(PluginId plugin) const;
  // The events a plugin hooked again while its earlier callable for them was still hooked
  // (HookEvent then replaces that callable), each once, in the order first seen, for every
  // plugin this game has had.
  std::vector<std::string> replacedHooks() const;
  std::vector<ConsoleVariable> consoleVariables() const;
  std::vector<ConsoleCommand> consoleCommands() const;

  // The chat box keeps the most recent messages (chatLimit, 1000 by default).
  const std::deque<ChatMessage>& chat() const;
  void setChatLimit(std::size_t messages);
  void clearChat();
  // Called with each message as it is posted.
  void setChatObserver(std::function<void(const ChatMessage&)> observer);
  // Called with each plugin-facing call as it is made (the trace). Costs nothing when unset.
  void setCallObserver(std::function<void(const HostCall&)> observer);
  // Called with the operation of each plugin-facing call as it is made, before the trace's
  // observer: the trace without its text, so that it allocates nothing (what a plugin's call
  // allocates can be counted around it).
  void setOperationObserver(std::function<void(HostOp)> observer);

  const std::vector<HandleRelease>& handleReleases() const;
  // Called as each host handle's last reference goes.
  void setHandleReleaseObserver(std::function<void(const HandleRelease&)> observer);

 private:
  std::shared_ptr<detail::World> world_;
};

}  // namespace standin
