#pragma once

// Small plugin modules with one deliberate fault each, for testing what the host and its
// validator make of them. A module whose fault lies in its plugin class takes its entry points
// from CORVANE_PLUGIN_MODULE (<pluginsdk/PluginModule.h>). One whose fault lies in the entry
// points or the record writes them by hand, with these helpers for the parts not at fault.
#include <pluginsdk/PluginExport.h>

#include <memory>

namespace test_module {

inline std::shared_ptr<Corvane::Plugin::CorvanePlugin> handle;

template <typename Plugin>
std::shared_ptr<Corvane::Plugin::CorvanePlugin>* create() {
  if (!handle) {
    handle = std::make_shared<Plugin>();
  }
  return &handle;
}

inline void destroy() {
  handle.reset();
}

}  // namespace test_module

#define TEST_MODULE_API extern "C" CORVANE_PLUGIN_API

#define TEST_MODULE_GET_PLUGIN(PluginClass)                                      \
  TEST_MODULE_API std::shared_ptr<Corvane::Plugin::CorvanePlugin>* getPlugin() { \
    return test_module::create<PluginClass>();                                   \
  }

#define TEST_MODULE_DELETE_ME       \
  TEST_MODULE_API void deleteMe() { \
    test_module::destroy();         \
  }

// The record of a module whose plugin class is PluginClass; destroy is what destroyInstance holds.
#define TEST_MODULE_RECORD(PluginClass, interfaceVersion, destroy)                 \
  TEST_MODULE_API const PluginExportRecord exports;                                \
  const PluginExportRecord exports = {interfaceVersion, __FILE__, #PluginClass,    \
                                      #PluginClass,     "1.0",    kPluginKindGame, \
                                      &getPlugin,       destroy};
