#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CarWrapper.h"
#include "SdkApi.h"
#include "ServerWrapper.h"

// The game as one plugin sees it. The host makes one GameWrapper for each plugin instance and
// owns it; the plugin reaches it through CorvanePlugin::gameHandle. Tags: CorvanePlugin.h.
class PLUGINSDK_API GameWrapper {
 public:
  // [thread: host] [state: opened] Made by the host only; goes with the last handle to it.
  explicit GameWrapper(std::uintptr_t memoryAddress);
  GameWrapper(const GameWrapper&) = delete;
  GameWrapper& operator=(const GameWrapper&) = delete;
  ~GameWrapper();

  // [thread: host] [state: loaded] True only while the game is in free practice.
  bool IsInFreeplay();
  // [thread: host] [state: loaded] The player's car; a null wrapper when there is none.
  CarWrapper GetLocalCar();
  // [thread: host] [state: loaded] The current game event.
  ServerWrapper GetGameEventAsServer();
  // [thread: host] [state: loaded] Shows text in the chat box under the sender's name.
  void LogToChatbox(std::string text, std::string sender);
  // [thread: host] [state: loaded] [callback: any host operation, with the effects below]
  // From now on, callback runs with the event's name each time the named game event fires,
  // until UnhookEvent. The host keeps the callback; it drops it at UnhookEvent, or when it
  // unloads the plugin, before the plugin instance is destroyed.
  // A firing runs the callbacks hooked as it starts, in the order they were hooked: one hooked
  // during it first runs at the next firing; one unhooked or replaced during it is not called
  // again, even later in that firing; one that unhooks or replaces itself runs to its end (the
  // host drops it after the firing).
  // A plugin has at most one callback per event: hooking an event it has already hooked
  // replaces the earlier callback, which the host drops then and calls no more (it does not add
  // a second). Parts of a plugin that each need the same event hook it once, with one callback
  // that calls them all. The validator warns of a second hook (a failure under --strict).
  void HookEvent(std::string eventName, std::function<void(std::string)> callback);
  // [thread: host] [state: loaded] Stops this plugin's callback for the named event; it is
  // called no more.
  void UnhookEvent(std::string eventName);

 private:
  std::uintptr_t memoryAddress_;
};
