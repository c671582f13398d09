#include "Scratch.h"

#include <cstdio>
#include <cstdlib>
#include <random>

std::optional<std::filesystem::path> makeScratchDirectory(const std::string& prefix,
                                                          std::error_code& error) {
  const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  if (error) {
    return std::nullopt;
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = parent / (prefix + "-" + std::to_string(random() % 1000000000000ULL));
    if (std::filesystem::create_directory(candidate, error)) {
      return candidate;
    }
    if (error) {
      return std::nullopt;  // not a name taken, but a folder that takes no new entry
    }
  }
  error = std::make_error_code(std::errc::file_exists);
  return std::nullopt;
}

std::filesystem::path scratchOrAbort(const std::string& prefix) {
  std::error_code error;
  std::optional<std::filesystem::path> directory = makeScratchDirectory(prefix, error);
  if (!directory) {
    std::fprintf(stderr, "cannot make a scratch directory: %s\n", error.message().c_str());
    std::exit(1);
  }
  return *directory;
}
