// A plugin that counts its loads in a data file, read back with std::stoi: a file that is not a
// number, or one too large for an int, throws out of onLoad.
#include <pluginsdk/PluginModule.h>

#include <fstream>
#include <string>

namespace {

constexpr char kCounterFile[] = "corvane/data/counter.data";

class StoiDataPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    if (std::ifstream in(kCounterFile); in) {
      std::string text;
      std::getline(in, text);
      loads = std::stoi(text);
    }
    ++loads;
  }
  void onUnload() override { std::ofstream(kCounterFile) << loads << "\n"; }

 private:
  int loads = 0;
};

}  // namespace

CORVANE_PLUGIN_MODULE(StoiDataPlugin, "StoiDataPlugin", "1.0")
