#pragma once

#include <memory>

#include "CVarManagerWrapper.h"
#include "GameWrapper.h"
#include "PluginApi.h"

namespace Corvane::Plugin {

// The base of every plugin class. Its layout is part of the boundary with the host:
//   offset 0   vtable pointer (slot 0 onLoad, slot 1 onUnload, nothing else)
//   offset 8   cvarManagerHandle
//   offset 24  gameHandle
// Call order, all on the host's thread:
//   1. the module's createInstance makes the one instance;
//   2. the host writes cvarManagerHandle and gameHandle in place; they stay set until the
//      instance is destroyed, and the plugin only reads them;
//   3. onLoad; then any callables the plugin registered; then onUnload;
//   4. the host drops every callable the plugin registered, then calls destroyInstance.
// The destructor is deliberately not virtual: the instance is always destroyed through its own
// type by the shared handle that owns it, never through a pointer to this base.
class CORVANE_PLUGIN_CLASS CorvanePlugin {
 public:
  CORVANE_PLUGIN_MEMBER CorvanePlugin();
  CORVANE_PLUGIN_MEMBER CorvanePlugin(const CorvanePlugin& other);
  CORVANE_PLUGIN_MEMBER CorvanePlugin(CorvanePlugin&& other);
  CORVANE_PLUGIN_MEMBER ~CorvanePlugin();
  CORVANE_PLUGIN_MEMBER CorvanePlugin& operator=(const CorvanePlugin& other);
  CORVANE_PLUGIN_MEMBER CorvanePlugin& operator=(CorvanePlugin&& other);

  // Called by the host once, after both handles are set. The base does nothing.
  CORVANE_PLUGIN_MEMBER virtual void onLoad();
  // Called by the host once, before destroyInstance. The base does nothing.
  CORVANE_PLUGIN_MEMBER virtual void onUnload();

  // Owned by the host; shared with the plugin for the instance's lifetime.
  std::shared_ptr<CVarManagerWrapper> cvarManagerHandle;
  std::shared_ptr<GameWrapper> gameHandle;
};

}  // namespace Corvane::Plugin
