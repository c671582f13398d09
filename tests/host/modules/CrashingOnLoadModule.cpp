// A plugin whose onLoad dereferences a null pointer.
#include <pluginsdk/PluginModule.h>

namespace {
class CrashingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(CrashingPlugin, "CrashingPlugin", "1.0")
