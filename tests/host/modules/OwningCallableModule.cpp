// A plugin whose command callable owns the instance (a copy of the module's handle).
#include <pluginsdk/PluginModule.h>

#include <pluginsdk/CVarManagerWrapper.h>

namespace {
class SelfOwningPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    cvarManagerHandle->registerNotifier(
        "hold", [self = *getPlugin()](const std::vector<std::string>&) {}, "", 0);
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(SelfOwningPlugin, "SelfOwningPlugin", "1.0")
