// Uses of CORVANE_PLUGIN_MODULE that must not compile, one chosen by defining MISUSE_<case>; each
// must be refused with its own message.
#include <pluginsdk/PluginModule.h>

class Plugin : public Corvane::Plugin::CorvanePlugin {};
class NotAPlugin {};
class PrivatePlugin : private Corvane::Plugin::CorvanePlugin {};
class NeedsAnArgument : public Corvane::Plugin::CorvanePlugin {
 public:
  explicit NeedsAnArgument(int) {}
};

#if defined(MISUSE_empty_name)
CORVANE_PLUGIN_MODULE(Plugin, "", "1.0")
#elif defined(MISUSE_empty_version)
CORVANE_PLUGIN_MODULE(Plugin, "Plugin", "")
#elif defined(MISUSE_class_not_a_plugin)
CORVANE_PLUGIN_MODULE(NotAPlugin, "Plugin", "1.0")
#elif defined(MISUSE_class_derived_privately)
CORVANE_PLUGIN_MODULE(PrivatePlugin, "Plugin", "1.0")
#elif defined(MISUSE_class_without_default_constructor)
CORVANE_PLUGIN_MODULE(NeedsAnArgument, "Plugin", "1.0")
#endif
