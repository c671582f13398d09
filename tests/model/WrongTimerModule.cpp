// The timer with one deliberate fault, for showing that a disagreement the model check finds
// replays through corvane-host from the script it prints: the session best starts at half a
// second instead of at no time, so the first finished run shows a session best it never made.
#include <pluginsdk/PluginModule.h>

#include "Skydash.h"

class WrongTimer final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    timer_.cvarManagerHandle = cvarManagerHandle;
    timer_.gameHandle = gameHandle;
    timer_.onLoad();
    timer_.sessionBest = 0.5f;
  }
  void onUnload() override {
    timer_.onUnload();
    timer_.cvarManagerHandle.reset();
    timer_.gameHandle.reset();
  }

 private:
  skydash::Skydash timer_;  // its callables point at it: it lives as long as this instance
};

CORVANE_PLUGIN_MODULE(WrongTimer, "WrongTimer", "1.0")
