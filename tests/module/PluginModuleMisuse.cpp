// Uses of CORVANE_PLUGIN_MODULE that must not compile, one chosen by MISUSE; each must be
// refused with its own message.
#include <pluginsdk/PluginModule.h>

class Plugin : public Corvane::Plugin::CorvanePlugin {};
class NotAPlugin {};
class PrivatePlugin : private Corvane::Plugin::CorvanePlugin {};
class NeedsAnArgument : public Corvane::Plugin::CorvanePlugin {
 public:
  explicit NeedsAnArgument(int) {}
};

#if MISUSE == 1
CORVANE_PLUGIN_MODULE(Plugin, "", "1.0")
#elif MISUSE == 2
CORVANE_PLUGIN_MODULE(Plugin, "Plugin", "")
#elif MISUSE == 3
CORVANE_PLUGIN_MODULE(NotAPlugin, "Plugin", "1.0")
#elif MISUSE == 4
CORVANE_PLUGIN_MODULE(PrivatePlugin, "Plugin", "1.0")
#elif MISUSE == 5
CORVANE_PLUGIN_MODULE(NeedsAnArgument, "Plugin", "1.0")
#endif
