#pragma once

#include <cstdint>

#include "SdkApi.h"
#include "Vector.h"

// A view of one actor of the game. Wrappers are handed out by value by the host; the holder
// destroys its copy before the host call that produced it returns control to the game (in
// practice: within the same event handler). A wrapper is only valid on the host's thread.
class PLUGINSDK_API ActorWrapper {
 public:
  // Made by the host. memoryAddress 0 makes a null wrapper.
  explicit ActorWrapper(std::uintptr_t memoryAddress);
  ActorWrapper(const ActorWrapper& other);
  ActorWrapper& operator=(const ActorWrapper& other);
  ~ActorWrapper();

  // True when the wrapper refers to no actor; nothing else may then be asked of it.
  bool IsNull();
  // The actor's current position.
  Vector GetLocation();

 protected:
  std::uintptr_t memoryAddress_;
};
