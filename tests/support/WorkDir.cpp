#include "WorkDir.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testing_support {

host::ScratchFolder madeScratch(const std::string& prefix) {
  host::ScratchFolder folder;
  std::string reason;
  if (!folder.make(prefix, reason)) {
    throw std::runtime_error("cannot make a scratch folder: " + reason);
  }
  return folder;
}

ScopedWorkDir::ScopedWorkDir() : folder_(madeScratch("skydash-test")) {
  std::string reason;
  if (!folder_.enter(reason)) {
    throw std::runtime_error(reason);
  }
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace testing_support
