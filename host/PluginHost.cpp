/*
 * Opens a plugin module and holds it, with its export record, the instance handle it hands out and
 * the plugin id the simulated game gave it. openModule checks the file and the three exported
 * symbols before keeping anything. load creates the instance, connects it to the game and calls
 * onLoad. unload calls onUnload, withdraws the plugin's callables, then calls destroyInstance, in
 * that order even when onUnload throws. closeModule unloads before closing, and the destructor
 * closes.
 */
#include "PluginHost.h"

#include <utility>

namespace host {

std::string checkExportRecord(const PluginExportRecord& record, const void* getPlugin,
                              const void* deleteMe) {
  // The version is compared before any other field is read; an empty result means the record
  // passed.
  if (record.interfaceVersion != kCorvaneInterfaceVersion) {
    return "interface version " + std::to_string(record.interfaceVersion) + ", this host needs " +
           std::to_string(kCorvaneInterfaceVersion);
  }
  if (record.sourceFile == nullptr || record.className == nullptr || record.pluginName == nullptr ||
      record.pluginVersion == nullptr) {
    return "the export record has a null text";
  }
  // The record's functions must be the exported symbols themselves, so creating through either
  // reaches the same code.
  if (reinterpret_cast<const void*>(record.createInstance) != getPlugin) {
    return "the export record's createInstance is not the exported getPlugin";
  }
  if (reinterpret_cast<const void*>(record.destroyInstance) != deleteMe) {
    return "the export record's destroyInstance is not the exported deleteMe";
  }
  return {};
}

PluginHost::~PluginHost() {
  closeModule();
}

namespace {

// Why what is at path cannot be a module, without opening it (a FIFO would block the open);
// empty for a regular file, or for nothing at all, which the loader reports.
std::string notAModuleFile(const std::filesystem::path& path) {
  using Type = std::filesystem::file_type;
  std::error_code error;
  switch (std::filesystem::status(path, error).type()) {
    case Type::regular:
    case Type::not_found:
      return {};
    case Type::directory:
      return "it is a folder";
    case Type::fifo:
      return "it is a FIFO, not a regular file";
    case Type::character:
    case Type::block:
      return "it is a device, not a regular file";
    default:
      return "it is not a regular file";
  }
}

}  // namespace

bool PluginHost::openModule(const std::filesystem::path& path, std::string& error) {
  // Any open module, and a plugin loaded from it, goes first; on any failure below, the host holds
  // no module.
  closeModule();
  std::string reason = notAModuleFile(path);
  if (!reason.empty()) {
    error = "cannot open module: " + reason;
    return false;
  }
  // The module stays local until every check passes; only then is it moved into module_.
  LoadedModule module;
  if (!module.open(path, reason)) {
    error = "cannot open module: " + reason;
    return false;
  }
  const auto* record = static_cast<const PluginExportRecord*>(module.symbol(kExportRecordSymbol));
  void* create = module.symbol(kCreateInstanceSymbol);
  void* destroy = module.symbol(kDestroyInstanceSymbol);
  // The first missing symbol, in this order, is the one named in the error.
  for (auto [found, name] : {std::pair<const void*, const char*>{record, kExportRecordSymbol},
                             {create, kCreateInstanceSymbol},
                             {destroy, kDestroyInstanceSymbol}}) {
    if (found == nullptr) {
      error = std::string("not a plugin module: no exported symbol '") + name + "'";
      return false;
    }
  }
  reason = checkExportRecord(*record, create, destroy);
  if (!reason.empty()) {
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
  // A second load without an unload is refused rather than replacing an instance whose callables
  // are connected.
  if (instance_ != nullptr) {
    error = "the plugin is already loaded";
    return false;
  }
  std::shared_ptr<Corvane::Plugin::CorvanePlugin>* handle = record_->createInstance();
  if (handle == nullptr || handle->get() == nullptr) {
    error = "the module's createInstance gave no instance";
    return false;
  }
  // The handles are set on the instance before onLoad, so that onLoad can use them.
  standin::PluginHandles handles = game_.connectPlugin();
  Corvane::Plugin::CorvanePlugin* instance = handle->get();
  instance->cvarManagerHandle = std::move(handles.cvarManager);
  instance->gameHandle = std::move(handles.game);
  // Recorded before onLoad: if onLoad throws, the plugin still counts as loaded, so a later unload
  // withdraws and destroys it.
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
// Deduction guide: AtScopeEnd{lambda} takes the lambda's type without naming it.
template <typename Action>
AtScopeEnd(Action) -> AtScopeEnd<Action>;

}  // namespace

void PluginHost::unload() {
  if (instance_ != nullptr) {
    // Declared before the call, so destroyInstance runs once unloadKeepingInstance returns or
    // throws, after the plugin's callables were withdrawn.
    const AtScopeEnd destroy{[this] { record_->destroyInstance(); }};
    unloadKeepingInstance();
  }
}

void PluginHost::unloadKeepingInstance() {
  if (instance_ == nullptr) {
    return;
  }
  // Cleared first, so a call during or after a throwing onUnload finds nothing loaded and does
  // nothing.
  Corvane::Plugin::CorvanePlugin* instance = std::exchange(instance_, nullptr);
  // The plugin's callables point at the instance: they go before it does.
  const AtScopeEnd withdraw{[this] { game_.withdraw(pluginId_); }};
  instance->onUnload();
}

void PluginHost::closeModule() {
  // The instance is destroyed while the module is still open; only then are the record and handle
  // it gave dropped and the module closed.
  unload();
  record_ = nullptr;
  handle_ = nullptr;
  module_.close();
}

}  // namespace host
