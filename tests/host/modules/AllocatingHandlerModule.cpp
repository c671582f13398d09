// A plugin whose collision-like handler takes a heap block on every call and posts nothing: it
// keeps the last few contacts, each in a block of its own.
#include <pluginsdk/PluginModule.h>

#include <memory>
#include <vector>

#include <pluginsdk/GameWrapper.h>

namespace {
class AllocatingHandlerPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    recent.reserve(kKept + 1);
    gameHandle->HookEvent("Function TestModule.AllocatingCollision", [this](const std::string&) {
      recent.push_back(std::make_unique<long>(++contacts));
      if (recent.size() > kKept) {
        recent.erase(recent.begin());
      }
    });
  }

 private:
  static constexpr std::size_t kKept = 8;
  long contacts = 0;
  std::vector<std::unique_ptr<long>> recent;
};
}  // namespace

CORVANE_PLUGIN_MODULE(AllocatingHandlerPlugin, "AllocatingHandlerPlugin", "1.0")
