/*
 * Windows side of LoadedModule: open loads the DLL with LoadLibraryExW from an absolute path,
 * symbol looks exports up with GetProcAddress, and close frees the DLL. A failed load is turned
 * into the system's message text.
 */
#include <system_error>

#include "common/WindowsApi.h"
#include "platform/ModuleLoader.h"

namespace host {

namespace {

std::string lastErrorText() {
  // Read first: any later call may overwrite the thread's last error.
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // FormatMessageA allocated text itself (ALLOCATE_BUFFER), hence LocalFree; with no message the
  // code is shown as "error N".
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
  LocalFree(text);
  // System messages end in ".\r\n", so "The specified module could not be found.\r\n" becomes "The
  // specified module could not be found".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

bool LoadedModule::open(const std::filesystem::path& path, std::string& error) {
  close();
  // Wide-character path: module paths may hold any character. The altered search order finds
  // the module's own dependencies beside it.
  std::error_code ignored;
  // LOAD_WITH_ALTERED_SEARCH_PATH searches the folder of the path it is given, which needs an
  // absolute path.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  HMODULE handle = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) {
    error = lastErrorText();
    return false;
  }
  handle_ = reinterpret_cast<void*>(handle);
  return true;
}

void* LoadedModule::symbol(const char* name) const {
  return handle_ == nullptr
             ? nullptr
             : reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void LoadedModule::close() {
  if (handle_ != nullptr) {
    // Nulled after freeing so close and the destructor can both run without freeing twice.
    FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
  }
}

}  // namespace host
