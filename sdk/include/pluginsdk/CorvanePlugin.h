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
// The host drives a plugin in this order, from the module's load to its unload (opened):
//   1. the module's createInstance makes the one instance;
//   2. the host writes cvarManagerHandle and gameHandle in place;
//   3. onLoad; then any callables the plugin registered; then onUnload (loaded);
//   4. the host drops every callable the plugin registered, then calls destroyInstance.
// The destructor is deliberately not virtual: the instance is always destroyed through its own
// type by the shared handle that owns it, never through a pointer to this base.
//
// Tags. Every host operation, entry point and callable of the SDK is tagged before its comment:
//   [thread: host] [state: S] [callback: C]
// thread: host  the host's thread, the game's, only. The host calls entry points and callables
//   there, one at a time. The plugin calls host operations there, from inside one of them,
//   never from a thread of its own: the stand-in SDK does not refuse such a call, it makes it,
//   racing the game as the game would, and records it; corvane-host warns of it and its
//   validator fails the plugin.
// state: when it may be called, in the order above:
//   opened  from the module's load to its unload;
//   loaded  from onLoad's start to onUnload's end. The plugin's obligation: the stand-in makes
//           a call outside it all the same, but a registration made after onUnload outlives
//           the unload, and the validator fails it;
//   call    within the host callback (entry point or callable) in which the host returned the
//           wrapper: the holder destroys every copy before it returns. The plugin's obligation;
//           the validator fails a wrapper still alive once the instance is destroyed.
// callback: on an entry point, or an operation that takes a callable: what the plugin may do
//   in it. Every callback returns without waiting (the game's thread never waits) and throws
//   nothing (the stand-in passes an exception on to corvane-host, which reports it).
class CORVANE_PLUGIN_CLASS CorvanePlugin {
 public:
  // [thread: host] [state: opened] The instance is made in createInstance and destroyed with
  // its last handle (in destroyInstance, or at the module's unload); the host calls none of
  // these special members itself.
  CORVANE_PLUGIN_MEMBER CorvanePlugin();
  CORVANE_PLUGIN_MEMBER CorvanePlugin(const CorvanePlugin& other);
  CORVANE_PLUGIN_MEMBER CorvanePlugin(CorvanePlugin&& other);
  CORVANE_PLUGIN_MEMBER ~CorvanePlugin();
  CORVANE_PLUGIN_MEMBER CorvanePlugin& operator=(const CorvanePlugin& other);
  CORVANE_PLUGIN_MEMBER CorvanePlugin& operator=(CorvanePlugin&& other);

  // [thread: host] [state: loaded, its start] [callback: any host operation]
  // Called once, after both handles are set. The base does nothing.
  CORVANE_PLUGIN_MEMBER virtual void onLoad();
  // [thread: host] [state: loaded, its end] [callback: any host operation; what it registers
  // is dropped with the rest right after it]
  // Called once, before destroyInstance. The base does nothing.
  CORVANE_PLUGIN_MEMBER virtual void onUnload();

  // [thread: host] [state: written before onLoad, set until the instance is destroyed]
  // Owned by the host, shared with the plugin; the plugin only reads them.
  std::shared_ptr<CVarManagerWrapper> cvarManagerHandle;
  std::shared_ptr<GameWrapper> gameHandle;
};

}  // namespace Corvane::Plugin
