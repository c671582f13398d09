#pragma once

#include <cstdint>

#include "SdkApi.h"

// The current game event (a match, or a free-practice session). Returned by value from
// GameWrapper::GetGameEventAsServer; the holder destroys it right after use.
class PLUGINSDK_API ServerWrapper {
 public:
  // Made by the host. memoryAddress 0 makes a null wrapper.
  explicit ServerWrapper(std::uintptr_t memoryAddress);
  ServerWrapper(const ServerWrapper& other);
  ServerWrapper& operator=(const ServerWrapper& other);
  ~ServerWrapper();

  // Seconds of game time elapsed in this game event. A null wrapper reads 0.
  float GetSecondsElapsed();

 private:
  std::uintptr_t memoryAddress_;
};
