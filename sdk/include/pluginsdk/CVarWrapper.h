#pragma once

#include <cstdint>

#include "SdkApi.h"

// A console variable registered with the host. Returned by value from
// CVarManagerWrapper::registerCvar; the registration lives on in the host whether or not the
// holder keeps this wrapper. Tags: CorvanePlugin.h.
class PLUGINSDK_API CVarWrapper {
 public:
  // [thread: host] [state: call] Made by the host.
  explicit CVarWrapper(std::uintptr_t memoryAddress);
  CVarWrapper(const CVarWrapper& other);
  CVarWrapper& operator=(const CVarWrapper& other);
  ~CVarWrapper();

 private:
  std::uintptr_t memoryAddress_;
};
