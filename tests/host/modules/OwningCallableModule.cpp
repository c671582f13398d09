// A plugin whose command callable owns the instance (a copy of the module's handle).
#include "TestModule.h"

#include <pluginsdk/CVarManagerWrapper.h>

namespace {
class SelfOwningPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    cvarManagerHandle->registerNotifier(
        "hold", [self = test_module::handle](const std::vector<std::string>&) {}, "", 0);
  }
};
}  // namespace

TEST_MODULE_GET_PLUGIN(SelfOwningPlugin)
TEST_MODULE_DELETE_ME
TEST_MODULE_RECORD(SelfOwningPlugin, kCorvaneInterfaceVersion, &deleteMe)
