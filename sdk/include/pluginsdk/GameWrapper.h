#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CarWrapper.h"
#include "SdkApi.h"
#include "ServerWrapper.h"

// The game as one plugin sees it. The host makes one GameWrapper for each plugin instance and
// owns it; the plugin reaches it through CorvanePlugin::gameHandle. Every operation is called on
// the host's thread, from inside a host callback (onLoad, onUnload, an event hook or a command);
// never from a thread the plugin started, which would race with the game (the validator fails a
// plugin that does: `corvane-host --validate`).
class PLUGINSDK_API GameWrapper {
 public:
  // Made by the host only.
  explicit GameWrapper(std::uintptr_t memoryAddress);
  GameWrapper(const GameWrapper&) = delete;
  GameWrapper& operator=(const GameWrapper&) = delete;
  ~GameWrapper();

  // True only while the game is in free practice.
  bool IsInFreeplay();
  // The player's car; a null wrapper when there is none. The caller destroys it.
  CarWrapper GetLocalCar();
  // The current game event. The caller destroys it.
  ServerWrapper GetGameEventAsServer();
  // Shows text in the chat box under the sender's name.
  void LogToChatbox(std::string text, std::string sender);
  // From now on, callback runs with the event's name each time the named game event fires,
  // until UnhookEvent. The host keeps the callback; it drops it at UnhookEvent, or when it
  // unloads the plugin, before the plugin instance is destroyed.
  // A plugin has at most one callback per event: hooking an event it has already hooked
  // replaces the earlier callback, which the host drops then and calls no more (it does not add
  // a second). Parts of a plugin that each need the same event hook it once, with one callback
  // that calls them all. The validator warns of a second hook (a failure under --strict).
  void HookEvent(std::string eventName, std::function<void(std::string)> callback);
  // Stops this plugin's callback for the named event; it is called no more.
  void UnhookEvent(std::string eventName);

 private:
  std::uintptr_t memoryAddress_;
};
