#pragma once

#include <filesystem>
#include <string>

namespace host {

// A dynamic library opened with the platform's loader (dlopen here, LoadLibraryW on Windows).
// Closing it unloads the module, which runs the module's exit-time clean-ups.
class LoadedModule {
 public:
  LoadedModule() = default;
  LoadedModule(LoadedModule&& other) noexcept;
  LoadedModule& operator=(LoadedModule&& other) noexcept;
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule();

  // Opens the module (closing one this object held); false, with the loader's reason in error
  // and the object closed, when it cannot be opened. Symbols stay valid until close.
  [[nodiscard]] bool open(const std::filesystem::path& path, std::string& error);

  bool isOpen() const { return handle_ != nullptr; }
  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;
  void close();

 private:
  void* handle_ = nullptr;
};

}  // namespace host
