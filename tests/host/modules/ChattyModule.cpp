// A plugin that writes 3 MiB to standard output and a line to standard error at load, for the
// bound on what --output-dir keeps of a check's output.
#include <pluginsdk/PluginModule.h>

#include <cstdio>
#include <string>

namespace {
class ChattyPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    const std::string line(1023, 'x');
    for (int i = 0; i < 3 * 1024; ++i) {
      std::fputs((line + "\n").c_str(), stdout);
    }
    std::fflush(stdout);
    std::fputs("chatty on standard error\n", stderr);
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(ChattyPlugin, "ChattyPlugin", "1.0")
