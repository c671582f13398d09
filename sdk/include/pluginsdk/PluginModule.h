#pragma once

// A plugin module's entry points in one line:
//
//   #include <pluginsdk/PluginModule.h>
//   CORVANE_PLUGIN_MODULE(MyPlugin, "My Plugin", "1.0")
//
// expands to everything the host looks up in a module:
//   - the module's one handle that owns the instance (empty when the module is loaded; its
//     exit-time destructor releases the module's reference if destroyInstance never ran);
//   - getPlugin (createInstance): creates the instance with `new MyPlugin()` if the handle is
//     empty, and returns the handle's address, the same on every call. `new MyPlugin()`
//     value-initialises: when MyPlugin's default constructor is not user-provided, its storage
//     is zero-filled first. Nothing escapes into the host: if the instance or its control block
//     cannot be made, or the constructor throws, the handle stays empty;
//   - deleteMe (destroyInstance): empties the handle, then releases the module's reference; the
//     instance is destroyed, as a MyPlugin, with its last handle. Does nothing when no instance
//     is held;
//   - the export record `exports`: the interface version, the source file's build path, the name
//     (one text, as both the class name and the plugin name) and the version given.
//
// Contract for the module's author:
//   - expand it once per module, in one source file, at global scope, after MyPlugin is
//     complete; last in that file, so that the handle's exit-time release runs before that
//     file's other statics are destroyed;
//   - MyPlugin derives publicly and only from Corvane::Plugin::CorvanePlugin and is default
//     constructible; its constructor leaves both host handles empty;
//   - the name and the version are non-empty string literals (or constants) that live as long
//     as the module; the host shows them;
//   - the record's source file is the file that expands the macro, unless the build defines
//     CORVANE_PLUGIN_SOURCE_FILE (a string literal) to name the plugin's main source instead.
#include <memory>
#include <type_traits>
#include <utility>

#include "CorvanePlugin.h"
#include "PluginExport.h"

// The exported names, declared so that the plugin's own code may refer to them; tagged in
// PluginExport.h, as createInstance, destroyInstance and the record.
extern "C" {
CORVANE_PLUGIN_API std::shared_ptr<Corvane::Plugin::CorvanePlugin>* getPlugin();
CORVANE_PLUGIN_API void deleteMe();
CORVANE_PLUGIN_API extern const PluginExportRecord exports;
}

namespace Corvane::Plugin::entry {

using Handle = std::shared_ptr<CorvanePlugin>;

// Publicly derived (so a pointer to it converts to one to its base), and not the base itself.
template <typename Plugin>
consteval bool isPluginClass() {
  return std::is_base_of_v<CorvanePlugin, Plugin> &&
         std::is_convertible_v<Plugin*, CorvanePlugin*> && !std::is_same_v<Plugin, CorvanePlugin>;
}

consteval bool isText(const char* text) {
  return text != nullptr && text[0] != '\0';
}

template <typename Plugin>
Handle* createInstance(Handle& handle) noexcept {
  if (handle.get() != nullptr) {
    return &handle;
  }
  // The control block is made after the instance and deletes it as a Plugin, its own type (the
  // base destructor is not virtual). A failure leaves the handle as it was, empty.
  try {
    handle = std::shared_ptr<Plugin>(new Plugin());
  } catch (...) {
  }
  return &handle;
}

inline void releaseInstance(Handle& handle) noexcept {
  if (handle.get() == nullptr) {
    return;
  }
  // Moving out empties the handle before any destructor runs.
  Handle released = std::move(handle);
}

}  // namespace Corvane::Plugin::entry

#if defined(CORVANE_PLUGIN_SOURCE_FILE)
#define CORVANE_PLUGIN_MODULE_SOURCE_FILE CORVANE_PLUGIN_SOURCE_FILE
#else
#define CORVANE_PLUGIN_MODULE_SOURCE_FILE __FILE__
#endif

// The handle is constant-initialised (no code runs at load) and has internal linkage: one per
// module, touched only by the two entry points and its own destructor.
#define CORVANE_PLUGIN_MODULE(PluginClass, pluginNameText, pluginVersionText)                 \
  static_assert(::Corvane::Plugin::entry::isPluginClass<PluginClass>(),                       \
                #PluginClass " must derive publicly from Corvane::Plugin::CorvanePlugin");    \
  static_assert(::std::is_default_constructible_v<PluginClass>,                               \
                #PluginClass " must be default constructible");                               \
  static_assert(::Corvane::Plugin::entry::isText(pluginNameText), "the plugin needs a name"); \
  static_assert(::Corvane::Plugin::entry::isText(pluginVersionText),                          \
                "the plugin needs a version");                                                \
  namespace {                                                                                 \
  constinit ::Corvane::Plugin::entry::Handle pluginHandle;                                    \
  constexpr const char* pluginName = pluginNameText;                                          \
  }                                                                                           \
  extern "C" {                                                                                \
  CORVANE_PLUGIN_API ::Corvane::Plugin::entry::Handle* getPlugin() {                          \
    return ::Corvane::Plugin::entry::createInstance<PluginClass>(pluginHandle);               \
  }                                                                                           \
  CORVANE_PLUGIN_API void deleteMe() {                                                        \
    ::Corvane::Plugin::entry::releaseInstance(pluginHandle);                                  \
  }                                                                                           \
  constinit const ::PluginExportRecord exports = {                                            \
      ::kCorvaneInterfaceVersion,                                                             \
      CORVANE_PLUGIN_MODULE_SOURCE_FILE,                                                      \
      pluginName,                                                                             \
      pluginName,                                                                             \
      pluginVersionText,                                                                      \
      ::kPluginKindGame,                                                                      \
      &getPlugin,                                                                             \
      &deleteMe,                                                                              \
  };                                                                                          \
  }
