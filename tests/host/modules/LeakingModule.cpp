// A plugin that allocates a block at every load and never frees it.
#include <pluginsdk/PluginModule.h>

namespace {
int* volatile lastBlock = nullptr;

class LeakingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override { lastBlock = new int[16]; }
};
}  // namespace

CORVANE_PLUGIN_MODULE(LeakingPlugin, "LeakingPlugin", "1.0")
