// A plugin whose event handler appends a line to a log in its data folder on every call and
// posts nothing: file work on the game's thread at physics rate.
#include <pluginsdk/PluginModule.h>

#include <fstream>

#include <pluginsdk/GameWrapper.h>

namespace {
class FileTouchingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    gameHandle->HookEvent("Function TestModule.LoggedEvent", [](const std::string& event) {
      std::ofstream("corvane/data/file_touching.log", std::ios::app) << event << "\n";
    });
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(FileTouchingPlugin, "FileTouchingPlugin", "1.0")
