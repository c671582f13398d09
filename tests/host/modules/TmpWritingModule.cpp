// A plugin that keeps a log at a path it names itself under /tmp, as if the system's temporary
// folder were its own, whatever the environment says. POSIX only: there is no /tmp on Windows.
#include <pluginsdk/PluginModule.h>

#include <fstream>

namespace {
class TmpWritingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    std::ofstream("/tmp/tmp-writing-plugin.log", std::ios::app) << "loaded\n";
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(TmpWritingPlugin, "TmpWritingPlugin", "1.0")
