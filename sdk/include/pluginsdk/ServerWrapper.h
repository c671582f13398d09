#pragma once

#include <cstdint>

#include "SdkApi.h"

// The current game event (a match, or a free-practice session). Returned by value from
// GameWrapper::GetGameEventAsServer. Tags: CorvanePlugin.h.
class PLUGINSDK_API ServerWrapper {
 public:
  // [thread: host] [state: call] Made by the host; memoryAddress 0 makes a null wrapper.
  explicit ServerWrapper(std::uintptr_t memoryAddress);
  ServerWrapper(const ServerWrapper& other);
  ServerWrapper& operator=(const ServerWrapper& other);
  ~ServerWrapper();

  // [thread: host] [state: call] Seconds of game time elapsed in this game event. A null
  // wrapper reads 0.
  float GetSecondsElapsed();

 private:
  std::uintptr_t memoryAddress_;
};
