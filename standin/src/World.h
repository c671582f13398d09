#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "OnHostThread.h"
#include "standin/Practice.h"
#include "standin/SimGame.h"

namespace standin::detail {

struct World;

// What a GameWrapper or CVarManagerWrapper points at: one plugin's view of the world.
struct Binding {
  World* world;
  PluginId plugin;
  int liveHandles;  // of the two handles made for it
};

// The release log holds at most this many releases; when it is full the older half goes, so
// it keeps at least the latest half (501, counting the one that comes in).
inline constexpr std::size_t kHandleReleaseLogLimit = 1000;

struct Actor {
  World* world;
  bool present;
  Vector location;
};

struct GameEvent {
  World* world;
  float secondsElapsed;
};

struct Hook {
  PluginId owner;
  std::string eventName;
  std::function<void(std::string)> callback;
  bool removed;  // unhooked while an event was being dispatched; swept afterwards
};

struct Command {
  ConsoleCommand info;
  std::function<void(std::vector<std::string>)> callback;
  bool removed;  // withdrawn while a command was running; swept afterwards
};

struct World {
  bool freeplay = true;
  Actor car{this, true, Vector{0.0f, 0.0f, kFloorHeight}};
  GameEvent gameEvent{this, 0.0f};

  std::list<Binding> bindings;  // stable addresses: wrappers point into it
  PluginId nextPlugin = 1;

  std::list<Hook> hooks;
  std::vector<std::string> replacedHooks;  // events hooked again while hooked, each once
  int dispatchDepth = 0;
  std::list<Command> commands;
  int commandDepth = 0;
  std::vector<ConsoleVariable> cvars;

  std::deque<ChatMessage> chat;
  std::size_t chatLimit = 1000;
  std::function<void(const ChatMessage&)> chatObserver;
  std::function<void(const HostCall&)> callObserver;
  std::function<void(HostOp)> operationObserver;

  std::vector<HandleRelease> handleReleases;
  std::function<void(const HandleRelease&)> releaseObserver;

  // Reports a call to the observers; describe() builds its text only when someone listens.
  template <typename Describe>
  void trace(HostOp op, Describe&& describe) {
    if (operationObserver) {
      operationObserver(op);
    }
    if (callObserver) {
      callObserver(HostCall{op, std::forward<Describe>(describe)(), !onHostThread()});
    }
  }

  void postChat(std::string text, std::string sender);
  // Logs the release of one of a plugin's two handles; the binding goes with the second.
  void handleReleased(PluginId plugin, HandleKind kind);
  void sweepHooks();
  void sweepCommands();
  void hookReplaced(const std::string& eventName);
};

template <typename T>
T* fromAddress(std::uintptr_t address) {
  return reinterpret_cast<T*>(address);
}

template <typename T>
std::uintptr_t toAddress(T* object) {
  return reinterpret_cast<std::uintptr_t>(object);
}

// Text forms used by the trace.
std::string quoted(std::string_view text);
std::string number(float value);
std::string boolean(bool value);

}  // namespace standin::detail
