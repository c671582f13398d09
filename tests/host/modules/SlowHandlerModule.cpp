// A plugin whose event handler takes 2 ms, a quarter of a 120 Hz physics frame.
#include <pluginsdk/PluginModule.h>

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

CORVANE_PLUGIN_MODULE(SlowPlugin, "SlowPlugin", "1.0")
