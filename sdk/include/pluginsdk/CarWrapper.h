#pragma once

#include "ActorWrapper.h"

// The player's car. Returned by value from GameWrapper::GetLocalCar; possibly null.
class PLUGINSDK_API CarWrapper : public ActorWrapper {
 public:
  explicit CarWrapper(std::uintptr_t memoryAddress);
  CarWrapper(const CarWrapper& other);
  CarWrapper& operator=(const CarWrapper& other);
  ~CarWrapper();
};
