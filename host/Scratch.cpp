#include "Scratch.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

namespace host {

bool makeScratchDirectory(const std::string& prefix, std::filesystem::path& made,
                          std::string& reason) {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  if (error) {
    reason = "no temporary directory: " + error.message();
    return false;
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = parent / (prefix + "-" + std::to_string(random() % 1000000000000ULL));
    if (std::filesystem::create_directory(candidate, error)) {
      made = candidate;
      return true;
    }
    if (error) {  // not a name taken, but a folder that takes no new entry
      reason = parent.string() + ": " + error.message();
      return false;
    }
  }
  reason = parent.string() + ": every name tried is taken";
  return false;
}

std::filesystem::path scratchOrAbort(const std::string& prefix) {
  std::filesystem::path directory;
  std::string reason;
  if (!makeScratchDirectory(prefix, directory, reason)) {
    std::fprintf(stderr, "cannot make a scratch directory: %s\n", reason.c_str());
    std::exit(1);
  }
  return directory;
}

}  // namespace host
