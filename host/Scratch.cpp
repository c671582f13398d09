#include "Scratch.h"

#include "Utf8Path.h"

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
      reason = utf8Of(parent) + ": " + error.message();
      return false;
    }
  }
  reason = utf8Of(parent) + ": every name tried is taken";
  return false;
}

namespace {

// Gives the owner every right on each folder under directory, and write on each file (on
// Windows a read-only file cannot be deleted), so that their entries can go. Links are left
// alone: a change would reach what they name, outside the folder.
void openUp(const std::filesystem::path& directory) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink(error)) {
      const bool folder = it->is_directory(error);
      fs::permissions(it->path(), folder ? fs::perms::owner_all : fs::perms::owner_write,
                      fs::perm_options::add, error);
    }
    error.clear();
  }
}

}  // namespace

bool removeScratchDirectory(const std::filesystem::path& directory, std::string& reason) {
  std::error_code error;
  std::filesystem::remove_all(directory, error);
  if (error) {
    openUp(directory);
    error.clear();
    std::filesystem::remove_all(directory, error);
  }
  if (error) {
    reason = utf8Of(directory) + ": " + error.message();
    return false;
  }
  return true;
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
