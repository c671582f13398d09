// A plugin that crashes only on one sequence: a game event, then its command, then a game event
// outside free practice. The fixed checks run every command before any event, so they pass it.
// Built with CRASH_ON_TICK=N, it crashes instead on the N-th game event of one load, whatever
// came before: only a long session meets it.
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
#if defined(CRASH_ON_TICK)
    const bool crash = ++ticks_ == CRASH_ON_TICK;
#else
    const bool crash = armed_ && !gameHandle->IsInFreeplay();
#endif
    if (crash) {
      volatile int* nowhere = nullptr;
      *nowhere = 1;
    }
    ticked_ = true;
  }

  bool ticked_ = false;
  bool armed_ = false;
#if defined(CRASH_ON_TICK)
  long ticks_ = 0;
#endif
};
}  // namespace

CORVANE_PLUGIN_MODULE(SequenceCrashPlugin, "SequenceCrashPlugin", "1.0")
