#pragma once

#include <cstdint>

#include "SdkApi.h"
#include "Vector.h"

// A view of one actor of the game, handed out by value by the host. Tags: CorvanePlugin.h.
class PLUGINSDK_API ActorWrapper {
 public:
  // [thread: host] [state: call] Made by the host; memoryAddress 0 makes a null wrapper.
  explicit ActorWrapper(std::uintptr_t memoryAddress);
  ActorWrapper(const ActorWrapper& other);
  ActorWrapper& operator=(const ActorWrapper& other);
  ~ActorWrapper();

  // [thread: host] [state: call] True when the wrapper refers to no actor; nothing else may
  // then be asked of it.
  bool IsNull();
  // [thread: host] [state: call] The actor's current position.
  Vector GetLocation();

 protected:
  std::uintptr_t memoryAddress_;
};
