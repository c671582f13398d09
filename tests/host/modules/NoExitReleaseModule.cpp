// A plugin module whose owning handle has no exit-time release: unloaded without
// destroyInstance, it never gives back the instance or its host handles.
#include "TestModule.h"

namespace {
class StrandedPlugin final : public Corvane::Plugin::CorvanePlugin {};
auto* const handle = new std::shared_ptr<Corvane::Plugin::CorvanePlugin>;
}  // namespace

TEST_MODULE_API std::shared_ptr<Corvane::Plugin::CorvanePlugin>* getPlugin() {
  if (!*handle) {
    *handle = std::make_shared<StrandedPlugin>();
  }
  return handle;
}

TEST_MODULE_API void deleteMe() {
  handle->reset();
}

TEST_MODULE_RECORD(StrandedPlugin, kCorvaneInterfaceVersion, &deleteMe)
