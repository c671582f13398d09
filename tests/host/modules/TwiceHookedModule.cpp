// A plugin made of two parts that each hook the same game event: the second HookEvent replaces
// the first part's callable, so that part never hears the event.
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/PluginModule.h>

#include <string>

namespace {

constexpr char kSharedEvent[] = "Function TestModule.SharedEvent";

class TwiceHookedPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    // The counter part.
    gameHandle->HookEvent(kSharedEvent, [this](const std::string&) { ++events_; });
    // The announcing part, written without a look at the first.
    gameHandle->HookEvent(kSharedEvent, [this](const std::string&) {
      if (events_ % 1000 == 999) {
        gameHandle->LogToChatbox("another thousand", "TwiceHooked");
      }
    });
  }

 private:
  long events_ = 0;
};

}  // namespace

CORVANE_PLUGIN_MODULE(TwiceHookedPlugin, "TwiceHookedPlugin", "1.0")
