// A plugin whose event handler stalls for 2 ms once in 50 calls: a cheap median, a dropped
// frame now and then.
#include <pluginsdk/PluginModule.h>

#include <chrono>
#include <thread>

#include <pluginsdk/GameWrapper.h>

namespace {
class RareStallPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    gameHandle->HookEvent("Function TestModule.RareStallEvent", [](const std::string&) {
      static int calls = 0;
      if (++calls % 50 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(RareStallPlugin, "RareStallPlugin", "1.0")
