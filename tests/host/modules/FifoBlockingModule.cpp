// A plugin that opens its data file for reading at load, whatever it is: a FIFO blocks the open
// until a writer comes, which none does. POSIX only: a Windows file system has no FIFO.
#include <pluginsdk/PluginModule.h>

#include <fstream>
#include <string>

namespace {

constexpr char kDataFile[] = "corvane/data/blocking.data";

class FifoBlockingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    std::ifstream in(kDataFile);
    std::getline(in, text);
  }
  void onUnload() override { std::ofstream(kDataFile) << "loaded\n"; }

 private:
  std::string text;
};

}  // namespace

CORVANE_PLUGIN_MODULE(FifoBlockingPlugin, "FifoBlockingPlugin", "1.0")
