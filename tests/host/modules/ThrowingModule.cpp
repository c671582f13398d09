// A plugin that throws from one place, chosen when the module is built (THROW_FROM): onLoad,
// onUnload, a console command, or a game-event handler.
#include <pluginsdk/PluginModule.h>

#include <stdexcept>

#include <pluginsdk/CVarManagerWrapper.h>
#include <pluginsdk/GameWrapper.h>

#define THROW_FROM_ON_LOAD 1
#define THROW_FROM_ON_UNLOAD 2
#define THROW_FROM_COMMAND 3
#define THROW_FROM_HANDLER 4

// The build names the variant (THROW_FROM=THROW_FROM_HANDLER); a name not defined above would
// read as 0.
#if !(THROW_FROM >= THROW_FROM_ON_LOAD && THROW_FROM <= THROW_FROM_HANDLER)
#error "THROW_FROM names no variant of this module"
#endif

namespace {
class ThrowingPlugin final : public Corvane::Plugin::CorvanePlugin {
 public:
  void onLoad() override {
#if THROW_FROM == THROW_FROM_ON_LOAD
    throw std::runtime_error("the settings file is missing");
#elif THROW_FROM == THROW_FROM_COMMAND
    cvarManagerHandle->registerNotifier(
        "explode", [](const std::vector<std::string>&) { throw std::out_of_range("no word 3"); },
        "", 0);
#elif THROW_FROM == THROW_FROM_ON_UNLOAD
    // A callable of the module's own code, which the host must drop even when onUnload throws:
    // destroying it after the module is closed would run code that is gone.
    gameHandle->HookEvent("Function TestModule.Unloading", [](const std::string&){});
#elif THROW_FROM == THROW_FROM_HANDLER
    gameHandle->HookEvent("Function TestModule.ThrowingEvent",
                          [](const std::string&) { throw std::invalid_argument("bad car"); });
#endif
  }
  void onUnload() override {
#if THROW_FROM == THROW_FROM_ON_UNLOAD
    throw std::logic_error("unloaded twice");
#endif
  }
};
}  // namespace

CORVANE_PLUGIN_MODULE(ThrowingPlugin, "ThrowingPlugin", "1.0")
