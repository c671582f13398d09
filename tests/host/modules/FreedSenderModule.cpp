// A plugin whose chat sender points into a text freed at the end of onLoad: every post copies
// whatever the freed block holds by then. Long enough to live on the heap, not in the string.
#include <pluginsdk/PluginModule.h>

#include <string>

#include <pluginsdk/GameWrapper.h>

namespace {
class FreedSenderPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
    const std::string sender = std::string("Freed sender plugin") + ", version " + "1.0";
    sender_ = sender.c_str();
    gameHandle->HookEvent("Function TestModule.ChatEvent",
                          [this](const std::string&) { gameHandle->LogToChatbox("hi", sender_); });
  }

 private:
  const char* sender_ = nullptr;
};
}  // namespace

CORVANE_PLUGIN_MODULE(FreedSenderPlugin, "FreedSenderPlugin", "1.0")
