/*
 * Windows names: the executable from its own module path, modules ending .dll and programs ending
 * .exe.
 */
#include "common/ProgramFiles.h"
#include "common/WindowsApi.h"

namespace host {

std::filesystem::path currentExecutable() {
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // The returned length leaves out the terminating null, so the resize drops it along with the
  // unused tail.
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

std::string moduleFileName(const std::string& name) {
  return name + ".dll";
}

std::string programFileName(const std::string& name) {
  return name + ".exe";
}

}  // namespace host
