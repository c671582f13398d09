/*
 * Moves hand the handle over and null the source, so one object closes each module; move
 * assignment closes its own first.
 */
#include "platform/ModuleLoader.h"

#include <utility>

namespace host {

LoadedModule::LoadedModule(LoadedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

LoadedModule::~LoadedModule() {
  close();
}

}  // namespace host
