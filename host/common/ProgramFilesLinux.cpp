/*
 * Linux names: the executable read from the /proc/self/exe link, modules ending .so, programs
 * unchanged.
 */
#include "common/ProgramFiles.h"

namespace host {

std::filesystem::path currentExecutable() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

std::string moduleFileName(const std::string& name) {
  return name + ".so";
}

std::string programFileName(const std::string& name) {
  return name;
}

}  // namespace host
