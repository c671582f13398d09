// A plugin that keeps the game's host handle in a global: it outlives the instance.
#include <pluginsdk/PluginModule.h>

namespace {
std::shared_ptr<GameWrapper> keptGame;

class KeepingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override { keptGame = gameHandle; }
};
}  // namespace

CORVANE_PLUGIN_MODULE(KeepingPlugin, "KeepingPlugin", "1.0")
