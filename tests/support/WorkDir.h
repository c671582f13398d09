#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// A fresh, empty directory that is the process's working directory while this object lives;
// the previous working directory comes back and the directory is removed afterwards.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A new empty directory under the system's temporary directory.
std::filesystem::path makeTempDir(const std::string& prefix);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testing_support
