// A plugin whose worker thread posts to the chat box: started in onLoad, joined in onUnload, so
// that nothing else of it is at fault. The host's state is the game's thread's alone: such a
// call races with it.
#include <pluginsdk/GameWrapper.h>
#include <pluginsdk/PluginModule.h>

#include <future>
#include <thread>

namespace {
class OtherThreadChatPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    std::promise<void> posted;
    std::future<void> done = posted.get_future();
    worker_ = std::thread([this, &posted] {
      // Twice: the validator names an operation once, however often it is called.
      gameHandle->LogToChatbox("worker started", "OtherThreadChat");
      gameHandle->LogToChatbox("worker still here", "OtherThreadChat");
      posted.set_value();
    });
    // Waits for the posts, so that every check that loads the plugin sees them, and the worker
    // has done with the host before the host goes on.
    done.wait();
  }
  void onUnload() override {
    if (worker_.joinable()) {
      worker_.join();
    }
  }

 private:
  std::thread worker_;
};
}  // namespace

CORVANE_PLUGIN_MODULE(OtherThreadChatPlugin, "OtherThreadChatPlugin", "1.0")
