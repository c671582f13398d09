#pragma once

#include "ActorWrapper.h"

// The player's car. Returned by value from GameWrapper::GetLocalCar; possibly null. Tags:
// CorvanePlugin.h.
class PLUGINSDK_API CarWrapper : public ActorWrapper {
 public:
  // [thread: host] [state: call] As ActorWrapper's.
  explicit CarWrapper(std::uintptr_t memoryAddress);
  CarWrapper(const CarWrapper& other);
  CarWrapper& operator=(const CarWrapper& other);
  ~CarWrapper();
};
