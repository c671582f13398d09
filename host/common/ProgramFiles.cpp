#include "common/ProgramFiles.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace host {

namespace {
std::filesystem::path& givenProgramDirectory() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

std::filesystem::path currentExecutable() {
#if defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer);
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

std::filesystem::path programDirectory() {
  const std::filesystem::path& given = givenProgramDirectory();
  return given.empty() ? currentExecutable().parent_path() : given;
}

void useProgramDirectory(const std::filesystem::path& folder) {
  givenProgramDirectory() = folder;
}

std::string moduleFileName(const std::string& name) {
#if defined(_WIN32)
  return name + ".dll";
#else
  return name + ".so";
#endif
}

std::string programFileName(const std::string& name) {
#if defined(_WIN32)
  return name + ".exe";
#else
  return name;
#endif
}

std::filesystem::path builtModule(const std::string& name) {
  return programDirectory() / moduleFileName(name);
}

std::filesystem::path builtProgram(const std::string& name) {
  return programDirectory() / programFileName(name);
}

}  // namespace host
