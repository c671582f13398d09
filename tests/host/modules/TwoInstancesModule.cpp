// A plugin whose createInstance gives a new handle and instance at every call.
#include "TestModule.h"

namespace {
class ManyPlugin final : public Corvane::Plugin::CorvanePlugin {};
std::shared_ptr<Corvane::Plugin::CorvanePlugin> handles[2];
int calls = 0;
}  // namespace

TEST_MODULE_API std::shared_ptr<Corvane::Plugin::CorvanePlugin>* getPlugin() {
  auto& handle = handles[calls++ % 2];
  handle = std::make_shared<ManyPlugin>();
  return &handle;
}

TEST_MODULE_API void deleteMe() {
  handles[0].reset();
  handles[1].reset();
}

TEST_MODULE_RECORD(ManyPlugin, kCorvaneInterfaceVersion, &deleteMe)
