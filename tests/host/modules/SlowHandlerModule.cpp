// A plugin whose event handler takes 2 ms, a quarter of a 120 Hz physics frame.
#include "TestModule.h"

#include <chrono>
#include <thread>

#include <pluginsdk/GameWrapper.h>

namespace {
class SlowPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    gameHandle->HookEvent("Function TestModule.SlowEvent", [](const std::string&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  }
};
}  // namespace

TEST_MODULE_GET_PLUGIN(SlowPlugin)
TEST_MODULE_DELETE_ME
TEST_MODULE_RECORD(SlowPlugin, kCorvaneInterfaceVersion, &deleteMe)
