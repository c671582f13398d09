#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <pluginsdk/PluginExport.h>
#include <standin/SimGame.h>

#include "platform/ModuleLoader.h"

namespace host {

// The host's data folder, relative to the game's working directory: where plugins keep files.
// The build defines it, for the installation's sake too (CORVANE_DATA_FOLDER).
inline constexpr char kDataFolder[] = CORVANE_DATA_FOLDER;

// Drives one plugin module the way the host does:
//   openModule  loads it, finds exports/getPlugin/deleteMe and checks the record;
//   load        createInstance, writes both handles, onLoad; the calling thread becomes the
//               host's (standin/HostThread.h), on which every later call must be made;
//   unload      onUnload, withdraws everything the plugin registered, destroyInstance;
//   closeModule unloads the module (its exit-time clean-ups run).
// The SimGame must outlive this object.
class PluginHost {
 public:
  explicit PluginHost(standin::SimGame& game) : game_(game) {}
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // False with a one-line reason when the module cannot be opened or is not a valid plugin;
  // nothing in it has been called then.
  [[nodiscard]] bool openModule(const std::filesystem::path& path, std::string& error);
  [[nodiscard]] bool load(std::string& error);
  void unload();
  // onUnload and withdrawal as in unload, but the module keeps its reference to the instance:
  // it goes when the module is closed.
  void unloadKeepingInstance();
  void closeModule();

  bool isLoaded() const { return instance_ != nullptr; }
  // The module's record: valid from openModule until closeModule (it lives in the module).
  const PluginExportRecord* record() const { return record_; }
  // The loaded instance: valid from load until unload; null when none is loaded.
  Corvane::Plugin::CorvanePlugin* instance() const { return instance_; }
  // The module's handle to the instance, as createInstance returned it (null before a load):
  // the handle lives in the module, valid until closeModule.
  const std::shared_ptr<Corvane::Plugin::CorvanePlugin>* handle() const { return handle_; }
  // The plugin's slot in the game, for the game's views; that of the last load.
  standin::PluginId pluginId() const { return pluginId_; }

 private:
  standin::SimGame& game_;
  LoadedModule module_;
  const PluginExportRecord* record_ = nullptr;
  Corvane::Plugin::CorvanePlugin* instance_ = nullptr;
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* handle_ = nullptr;
  standin::PluginId pluginId_ = 0;
};

// Whether a module's record is one this host can drive; false with why not in reason.
[[nodiscard]] bool checkExportRecord(const PluginExportRecord& record, const void* getPlugin,
                                     const void* deleteMe, std::string& reason);

}  // namespace host
