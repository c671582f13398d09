// A plugin whose event handler stalls, sleeping, on every STALL_EVERY-th call of one load: a
// cheap median, a dropped frame now and then. By default 2 ms once in 50 calls; built with
// STALL_EVERY=1000 and STALL_MILLISECONDS=50, a whole frame's stall that only a long session
// meets. With STALL_ONCE too it stalls only the first time in the process, as a busy machine
// stalls a thread once: in a second load the same call is quick.
#include <pluginsdk/PluginModule.h>

#include <chrono>
#include <thread>

#include <pluginsdk/GameWrapper.h>

#ifndef STALL_EVERY
#define STALL_EVERY 50
#endif
#ifndef STALL_MILLISECONDS
#define STALL_MILLISECONDS 2
#endif

namespace {
class RareStallPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    gameHandle->HookEvent("Function TestModule.RareStallEvent", [this](const std::string&) {
      if (++calls_ % STALL_EVERY == 0 && stallsLeft() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(STALL_MILLISECONDS));
      }
    });
  }

 private:
  // Stalls left in the process, this one counted.
  static long stallsLeft() {
#if defined(STALL_ONCE)
    static long left = 2;
    return --left;
#else
    return 1;
#endif
  }

  long calls_ = 0;
};
}  // namespace

CORVANE_PLUGIN_MODULE(RareStallPlugin, "RareStallPlugin", "1.0")
