// A plugin that leaves, in its data folder, a folder it may not change and a read-only file in
// it: what a check's scratch folder must be removed in spite of.
#include <pluginsdk/PluginModule.h>

#include <filesystem>
#include <fstream>

namespace {
class LockingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories("corvane/data/locked/inner", error);
    std::ofstream("corvane/data/locked/inner/file") << "kept";
    fs::permissions("corvane/data/locked/inner/file", fs::perms::owner_read, error);
    fs::permissions("corvane/data/locked", fs::perms::owner_read | fs::perms::owner_exec, error);
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(LockingPlugin, "LockingPlugin", "1.0")
