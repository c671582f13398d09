#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/Scratch.h"

namespace testing_support {

// A fresh, empty folder that is the process's working directory while this object lives; the
// previous working directory comes back and the folder is removed afterwards. Throws when the
// folder cannot be made or entered.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  host::ScratchFolder folder_;
};

// A new empty folder under the system's temporary folder, removed when the result ends; throws
// when none can be made.
host::ScratchFolder madeScratch(const std::string& prefix);
// The same at path, which must not exist yet.
host::ScratchFolder madeScratchAt(const std::filesystem::path& path);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testing_support
