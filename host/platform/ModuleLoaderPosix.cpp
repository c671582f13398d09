#include <dlfcn.h>

#include "platform/ModuleLoader.h"

namespace host {

bool LoadedModule::open(const std::filesystem::path& path, std::string& error) {
  close();
  // A bare file name would make dlopen search the library path instead of the given file.
  std::filesystem::path target = path;
  if (!target.has_parent_path()) {
    target = std::filesystem::path(".") / target;
  }
  dlerror();
  void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot be opened";
    return false;
  }
  handle_ = handle;
  return true;
}

void* LoadedModule::symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

void LoadedModule::close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace host
