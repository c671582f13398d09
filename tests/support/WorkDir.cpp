#include "WorkDir.h"

#include "Scratch.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

using namespace host;

namespace fs = std::filesystem;

namespace testing_support {

fs::path makeTempDir(const std::string& prefix) {
  fs::path directory;
  std::string reason;
  if (!makeScratchDirectory(prefix, directory, reason)) {
    throw std::runtime_error("cannot make a scratch directory: " + reason);
  }
  return directory;
}

ScopedWorkDir::ScopedWorkDir() : previous_(fs::current_path()), path_(makeTempDir("skydash-test")) {
  fs::current_path(path_);
}

ScopedWorkDir::~ScopedWorkDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  // Restore write access first: a test may have left read-only entries behind.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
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
