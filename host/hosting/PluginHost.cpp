#include "hosting/PluginHost.h"

#include <utility>

#include <standin/HostThread.h>

namespace host {

bool checkExportRecord(const PluginExportRecord& record, const void* getPlugin,
                       const void* deleteMe, std::string& reason) {
  if (record.interfaceVersion != kCorvaneInterfaceVersion) {
    reason = "interface version " + std::to_string(record.interfaceVersion) + ", this host needs " +
             std::to_string(kCorvaneInterfaceVersion);
  } else if (record.sourceFile == nullptr || record.className == nullptr ||
             record.pluginName == nullptr || record.pluginVersion == nullptr) {
    reason = "the export record has a null text";
  } else if (reinterpret_cast<const void*>(record.createInstance) != getPlugin) {
    reason = "the export record's createInstance is not the exported getPlugin";
  } else if (reinterpret_cast<const void*>(record.destroyInstance) != deleteMe) {
    reason = "the export record's destroyInstance is not the exported deleteMe";
  } else {
    return true;
  }
  return false;
}

PluginHost::~PluginHost() {
  closeModule();
}

namespace {

// Whether what is at path may be opened as a module, found without opening it (a FIFO would
// block the open): a regular file, or nothing at all, which the loader reports; false with why
// otherwise.
[[nodiscard]] bool mayBeAModule(const std::filesystem::path& path, std::string& reason) {
  using Type = std::filesystem::file_type;
  std::error_code error;
  switch (std::filesystem::status(path, error).type()) {
    case Type::regular:
    case Type::not_found:
      return true;
    case Type::directory:
      reason = "it is a folder";
      return false;
    case Type::fifo:
      reason = "it is a FIFO, not a regular file";
      return false;
    case Type::character:
    case Type::block:
      reason = "it is a device, not a regular file";
      return false;
    default:
      reason = "it is not a regular file";
      return false;
  }
}

}  // namespace

bool PluginHost::openModule(const std::filesystem::path& path, std::string& error) {
  closeModule();
  std::string reason;
  LoadedModule module;
  if (!mayBeAModule(path, reason) || !module.open(path, reason)) {
    error = "cannot open module: " + reason;
    return false;
  }
  const auto* record = static_cast<const PluginExportRecord*>(module.symbol(kExportRecordSymbol));
  void* create = module.symbol(kCreateInstanceSymbol);
  void* destroy = module.symbol(kDestroyInstanceSymbol);
  for (auto [found, name] : {std::pair<const void*, const char*>{record, kExportRecordSymbol},
                             {create, kCreateInstanceSymbol},
                             {destroy, kDestroyInstanceSymbol}}) {
    if (found == nullptr) {
      error = std::string("not a plugin module: no exported symbol '") + name + "'";
      return false;
    }
  }
  if (!checkExportRecord(*record, create, destroy, reason)) {
    error = "not a valid plugin module: " + reason;
    return false;
  }
  module_ = std::move(module);
  record_ = record;
  return true;
}

bool PluginHost::load(std::string& error) {
  if (record_ == nullptr) {
    error = "no module is open";
    return false;
  }
  if (instance_ != nullptr) {
    error = "the plugin is already loaded";
    return false;
  }
  // The plugin is driven on this thread from now on: a host call from any other is recorded.
  // (False only when another thread already drives plugins here: this one's calls count as
  // another thread's then, as they would in the game.)
  static_cast<void>(standin::becomeHostThread());
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* handle = record_->createInstance();
  if (handle == nullptr || handle->get() == nullptr) {
    error = "the module's createInstance gave no instance";
    return false;
  }
  standin::PluginHandles handles = game_.connectPlugin();
  Corvane::Plugin::CorvanePlugin* instance = handle->get();
  instance->cvarManagerHandle = std::move(handles.cvarManager);
  instance->gameHandle = std::move(handles.game);
  instance_ = instance;
  handle_ = handle;
  pluginId_ = handles.id;
  instance->onLoad();
  return true;
}

namespace {

// Runs its action when it goes, however the scope is left: an exception from the plugin's
// onUnload must not leave its callables with the host, or its instance with the module.
template <typename Action>
struct AtScopeEnd {
  Action action;
  ~AtScopeEnd() { action(); }
};
template <typename Action>
AtScopeEnd(Action) -> AtScopeEnd<Action>;

}  // namespace

void PluginHost::unload() {
  if (instance_ != nullptr) {
    const AtScopeEnd destroy{[this] { record_->destroyInstance(); }};
    unloadKeepingInstance();
  }
}

void PluginHost::unloadKeepingInstance() {
  if (instance_ == nullptr) {
    return;
  }
  Corvane::Plugin::CorvanePlugin* instance = std::exchange(instance_, nullptr);
  // The plugin's callables point at the instance: they go before it does.
  const AtScopeEnd withdraw{[this] { game_.withdraw(pluginId_); }};
  instance->onUnload();
}

void PluginHost::closeModule() {
  unload();
  record_ = nullptr;
  handle_ = nullptr;
  module_.close();
}

}  // namespace host
