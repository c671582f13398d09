// A plugin that crashes only on one sequence: a game event, then its command, then a game event
// outside free practice. The fixed checks run every command before any event, so they pass it.
#include <pluginsdk/PluginModule.h>

#include <string>
#include <vector>

#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/GameWrapper.h>

namespace {
class SequenceCrashPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    gameHandle->HookEvent("Function TestModule.Tick", [this](const std::string&) { tick(); });
    cvarManagerHandle->registerNotifier(
        "arm", [this](const std::vector<std::string>&) { armed_ = ticked_; }, "", 0);
  }

 private:
  void tick() {
    if (armed_ && !gameHandle->IsInFreeplay()) {
      volatile int* nowhere = nullptr;
      *nowhere = 1;
    }
    ticked_ = true;
  }

  bool ticked_ = false;
  bool armed_ = false;
};
}  // namespace

CORVANE_PLUGIN_MODULE(SequenceCrashPlugin, "SequenceCrashPlugin", "1.0")
