// A plugin that keeps its greeting through a raw pointer and forgets it at unload without
// deleting it: one block definitely lost each load.
#include <pluginsdk/PluginModule.h>

#include <string>

#include <pluginsdk/GameWrapper.h>

namespace {
class LostBlockPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    greeting_ = new std::string("Lost block plugin loaded, a greeting long enough for the heap");
    gameHandle->LogToChatbox(*greeting_, "LostBlockPlugin");
  }
  void onUnload() override { greeting_ = nullptr; }

 private:
  std::string* greeting_ = nullptr;
};
}  // namespace

CORVANE_PLUGIN_MODULE(LostBlockPlugin, "LostBlockPlugin", "1.0")
