// A plugin that counts contacts in a block it never cleared, and posts when a count passes a
// limit: the decision depends on whatever the block held.
#include <pluginsdk/PluginModule.h>

#include <memory>
#include <string>

#include <pluginsdk/GameWrapper.h>

namespace {
class UnsetCountsPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    counts_.reset(new int[kKinds]);  // not value-initialised: the counts are garbage
    gameHandle->HookEvent("Function TestModule.CountedEvent", [this](const std::string&) {
      if (++counts_[1] > kLimit) {
        gameHandle->LogToChatbox("many contacts", "UnsetCountsPlugin");
      }
    });
  }

 private:
  static constexpr int kKinds = 4;
  static constexpr int kLimit = 1000;
  std::unique_ptr<int[]> counts_;
};
}  // namespace

CORVANE_PLUGIN_MODULE(UnsetCountsPlugin, "UnsetCountsPlugin", "1.0")
