// The timer built with a command more in its table (EXTRA_COMMANDS, from ExtraCommands.h), for
// showing that the model check plays every command of the table it is given.
#include <pluginsdk/PluginModule.h>

#include "ExtraCommands.h"

class ExtraCommandTimer final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    timer_.cvarManagerHandle = cvarManagerHandle;
    timer_.gameHandle = gameHandle;
    timer_.loadWith(model_check::EXTRA_COMMANDS);
  }
  void onUnload() override {
    timer_.onUnload();
    timer_.cvarManagerHandle.reset();
    timer_.gameHandle.reset();
  }

 private:
  skydash::Skydash timer_;  // its callables point at it: it lives as long as this instance
};

CORVANE_PLUGIN_MODULE(ExtraCommandTimer, "ExtraCommandTimer", "1.0")
