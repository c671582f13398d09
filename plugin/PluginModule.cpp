// The module's boundary with the host: the export record, the two entry points and the one
// handle that owns the plugin instance.
#include <pluginsdk/PluginExport.h>

#include <memory>
#include <new>

#include "Skydash.h"

using namespace skydash;

using Corvane::Plugin::CorvanePlugin;

namespace {

// Empty at load (constant-initialised, no code runs). Its exit-time destructor releases the
// module's reference if deleteMe never ran. This is the module's only object with an exit-time
// destructor, so the instance goes while the rest of the module is still intact.
std::shared_ptr<CorvanePlugin> pluginHandle;

constexpr char kPluginName[] = "Skydash";

}  // namespace

extern "C" {

CORVANE_PLUGIN_API std::shared_ptr<CorvanePlugin>* getPlugin() {
  if (pluginHandle.get() != nullptr) {
    return &pluginHandle;
  }
  // new Skydash() value-initialises: since Skydash's constructor is not user-provided, the
  // storage is zero-filled first and then the constructor runs. The control block is made
  // after the instance and deletes it as a Skydash (the base destructor is not virtual).
  // Nothing may escape into the host through this C entry point: if the instance or its control
  // block cannot be made, the handle stays empty and the host sees that.
  try {
    pluginHandle = std::shared_ptr<Skydash>(new Skydash());
  } catch (...) {
  }
  return &pluginHandle;
}

CORVANE_PLUGIN_API void deleteMe() {
  if (pluginHandle.get() == nullptr) {
    return;
  }
  // Moving out empties pluginHandle before any destructor runs.
  std::shared_ptr<CorvanePlugin> released = std::move(pluginHandle);
}

CORVANE_PLUGIN_API extern const PluginExportRecord exports;
const PluginExportRecord exports = {
    kCorvaneInterfaceVersion, SKYDASH_SOURCE_FILE, kPluginName, kPluginName,
    SKYDASH_VERSION,          kPluginKindGame,     &getPlugin,  &deleteMe,
};

}  // extern "C"
