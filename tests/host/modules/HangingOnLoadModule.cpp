// A plugin whose onLoad never returns, and which switches off the alarm that could end it.
#include <pluginsdk/PluginModule.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {
class HangingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
#if defined(SIGALRM)
    std::signal(SIGALRM, SIG_IGN);
#endif
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(HangingPlugin, "HangingPlugin", "1.0")
