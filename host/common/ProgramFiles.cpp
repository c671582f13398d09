/*
 * Resolves this build's modules and programs against one folder: the one useProgramDirectory last
 * set, or else the running program's own.
 */
#include "common/ProgramFiles.h"

namespace host {

namespace {
std::filesystem::path& givenProgramDirectory() {
  // Empty until useProgramDirectory sets it, and a function-local static, so it exists before its
  // first use.
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

std::filesystem::path programDirectory() {
  const std::filesystem::path& given = givenProgramDirectory();
  return given.empty() ? currentExecutable().parent_path() : given;
}

void useProgramDirectory(const std::filesystem::path& folder) {
  givenProgramDirectory() = folder;
}

std::filesystem::path builtModule(const std::string& name) {
  return programDirectory() / moduleFileName(name);
}

std::filesystem::path builtProgram(const std::string& name) {
  return programDirectory() / programFileName(name);
}

}  // namespace host
