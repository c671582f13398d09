#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "CorvanePlugin.h"

// The module's entry points, found by name by the host's loader. Tags: CorvanePlugin.h.
//
// createInstance (exported as getPlugin): [thread: host] [state: opened, as often as the host
// likes] [callback: no host operation: the handles are not written yet]
// Returns the address of the module's own handle to the one plugin instance, creating the
// instance if the handle is empty. The module owns that handle; the address stays the same
// while the module is loaded. A holder that copies the handle shares ownership. Never null;
// should the instance not be creatable, the handle behind it is empty.
using CreateInstanceFn = std::shared_ptr<Corvane::Plugin::CorvanePlugin>* (*)();
// destroyInstance (exported as deleteMe): [thread: host] [state: opened; for a loaded instance,
// after onUnload and the withdrawal of its callables] [callback: no host operation]
// Empties the module's handle and releases its reference. The instance dies with its last
// handle. Does nothing when no instance is held.
using DestroyInstanceFn = void (*)();

// The description record, exported as data under the name "exports". [thread: host] [state:
// opened] Constant: the module never writes it, and the host reads it in place; its texts are
// the module's, zero-terminated, and live as long as it.
struct PluginExportRecord {
  std::int32_t interfaceVersion;      // kCorvaneInterfaceVersion: the host refuses any other
  const char* sourceFile;             // build path of the plugin's main source file
  const char* className;              // the plugin class's name
  const char* pluginName;             // the name the host shows
  const char* pluginVersion;          // the plugin's own version, as text
  std::int32_t pluginKind;            // kPluginKindGame
  CreateInstanceFn createInstance;    // the exported getPlugin
  DestroyInstanceFn destroyInstance;  // the exported deleteMe
};

inline constexpr std::int32_t kCorvaneInterfaceVersion = 95;
inline constexpr std::int32_t kPluginKindGame = 1;

// Exported names, as the host's loader looks them up.
inline constexpr char kExportRecordSymbol[] = "exports";
inline constexpr char kCreateInstanceSymbol[] = "getPlugin";
inline constexpr char kDestroyInstanceSymbol[] = "deleteMe";

static_assert(sizeof(void*) == 8, "the host is 64-bit");
static_assert(sizeof(PluginExportRecord) == 64);
static_assert(offsetof(PluginExportRecord, interfaceVersion) == 0);
static_assert(offsetof(PluginExportRecord, sourceFile) == 8);
static_assert(offsetof(PluginExportRecord, className) == 16);
static_assert(offsetof(PluginExportRecord, pluginName) == 24);
static_assert(offsetof(PluginExportRecord, pluginVersion) == 32);
static_assert(offsetof(PluginExportRecord, pluginKind) == 40);
static_assert(offsetof(PluginExportRecord, createInstance) == 48);
static_assert(offsetof(PluginExportRecord, destroyInstance) == 56);
