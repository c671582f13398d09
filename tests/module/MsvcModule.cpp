// The smallest module, for compiling a module's entry points under Microsoft's C++ ABI.
#include <pluginsdk/PluginModule.h>

class MinimalPlugin : public Corvane::Plugin::CorvanePlugin {};

CORVANE_PLUGIN_MODULE(MinimalPlugin, "MinimalPlugin", "1.0")
