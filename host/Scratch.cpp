#include "Scratch.h"

#include <random>
#include <stdexcept>
#include <system_error>

std::filesystem::path makeScratchDirectory(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           (prefix + "-" + std::to_string(random() % 1000000000000ULL));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      return candidate;
    }
  }
  throw std::runtime_error("cannot create a directory under " +
                           std::filesystem::temp_directory_path().string());
}
