// A minimal Corvane plugin: counts the car's jumps, and posts the count in the chat box when
// the console command jump_count is entered.
#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/PluginModule.h>

#include <string>
#include <vector>

class JumpCounter : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    // The host runs these on its thread until the plugin is unloaded, and drops them before
    // the instance goes, so a plain pointer to the instance is all they hold.
    gameHandle->HookEvent("Function TAGame.Car_TA.OnJumpPressed",
                          [this](const std::string&) { ++jumps; });
    cvarManagerHandle->registerNotifier(
        "jump_count",
        [this](const std::vector<std::string>&) {
          gameHandle->LogToChatbox("Jumps: " + std::to_string(jumps), "JumpCounter");
        },
        "posts the number of jumps since the plugin was loaded", 0);
  }

 private:
  long long jumps = 0;
};

CORVANE_PLUGIN_MODULE(JumpCounter, "JumpCounter", "1.0")
