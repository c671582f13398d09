#include "common/Scratch.h"

#include "common/Utf8Path.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace host {

namespace {

// Gives the owner every right on each folder under directory, and write on each file (on
// Windows a read-only file cannot be deleted), so that their entries can go. Links are left
// alone: a change would reach what they name, outside the folder.
void openUp(const fs::path& directory) {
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

// Removes path with everything in it, whatever its contents did to their permissions.
void removeTree(const fs::path& path, std::error_code& error) {
  fs::remove_all(path, error);
  if (error) {
    openUp(path);
    error.clear();
    fs::remove_all(path, error);
  }
}

}  // namespace

ScratchFolder::~ScratchFolder() {
  std::string reason;
  if (owns() && !remove(reason)) {
    std::fprintf(stderr, "cannot remove a scratch folder: %s\n", reason.c_str());
  }
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      left_(std::exchange(other.left_, {})),
      hold_(std::move(other.hold_)) {}

ScratchFolder& ScratchFolder::operator=(ScratchFolder&& other) noexcept {
  if (this != &other) {
    ScratchFolder old(std::move(*this));  // removed as it goes
    path_ = std::exchange(other.path_, {});
    left_ = std::exchange(other.left_, {});
    hold_ = std::move(other.hold_);
  }
  return *this;
}

bool ScratchFolder::make(const std::string& prefix, std::string& reason) {
  return makeNamed(prefix, false, reason);
}

bool ScratchFolder::makeHeld(const std::string& prefix, std::string& reason) {
  return makeNamed(prefix, true, reason);
}

bool ScratchFolder::makeNamed(const std::string& prefix, bool held, std::string& reason) {
  if (owns()) {
    reason = "already owns " + utf8Of(path_);
    return false;
  }
  std::error_code error;
  const fs::path parent = fs::temp_directory_path(error);
  if (error) {
    reason = "no temporary folder: " + error.message();
    return false;
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = parent / (prefix + "-" + std::to_string(random() % 1000000000000ULL));
    if (fs::create_directory(candidate, error)) {
      if (!held) {
        path_ = candidate;
        return true;
      }
      std::string why;
      if (!hold_.holdMade(candidate, why)) {
        continue;  // another process took it for abandoned before it was held: it removes it
      }
      path_ = candidate;
      std::ofstream mark(candidate / kHeldMark);
      mark.close();
      if (mark.fail()) {
        reason = utf8Of(candidate / kHeldMark) + ": cannot be written";
        std::string ignored;  // the first reason is the one to give
        (void)remove(ignored);
        return false;
      }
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

bool ScratchFolder::makeAt(const fs::path& path, std::string& reason) {
  if (owns()) {
    reason = "already owns " + utf8Of(path_);
    return false;
  }
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (!error && fs::create_directory(absolute, error)) {
    path_ = absolute;
    return true;
  }
  reason = utf8Of(path) + ": " + (error ? error.message() : "already exists");
  return false;
}

bool ScratchFolder::enter(std::string& reason) {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  if (!error) {
    fs::current_path(path_, error);
  }
  if (error) {
    reason = "cannot enter " + utf8Of(path_) + ": " + error.message();
    return false;
  }
  if (left_.empty()) {
    left_ = current;
  }
  return true;
}

bool ScratchFolder::remove(std::string& reason) {
  const fs::path path = std::exchange(path_, {});
  std::error_code error;
  std::string leaving;
  if (!left_.empty()) {
    // A process cannot remove its working directory on Windows.
    fs::current_path(std::exchange(left_, {}), error);
    if (error) {
      leaving = "cannot leave " + utf8Of(path) + ": " + error.message();
    }
  }
  error.clear();
  hold_.release();  // on Windows the hold keeps the folder from being removed
  removeTree(path, error);
  if (error || !leaving.empty()) {
    const std::string removing = error ? utf8Of(path) + ": " + error.message() : "";
    reason = leaving + (leaving.empty() || removing.empty() ? "" : "; ") + removing;
    return false;
  }
  return true;
}

namespace {

// Whether name is prefix-NUMBER, as make names a folder.
bool madeByMake(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
      name[prefix.size()] != '-') {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()) + 1, name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool removeAbandonedScratchFolders(const std::string& prefix, std::vector<std::string>& removed,
                                   std::string& reason) {
  std::error_code error;
  const fs::path parent = fs::temp_directory_path(error);
  std::vector<fs::path> candidates;
  if (!error) {
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
      if (madeByMake(utf8Of(it->path().filename()), prefix)) {
        candidates.push_back(it->path());
      }
    }
  }
  if (error) {
    reason = "cannot list the temporary folder " + utf8Of(parent) + ": " + error.message();
    return false;
  }
  bool whole = true;
  for (const fs::path& candidate : candidates) {
    FolderHold hold;
    if (!hold.holdAbandoned(candidate) ||
        !fs::is_regular_file(fs::symlink_status(candidate / kHeldMark, error))) {
      error.clear();
      continue;  // held by its live maker, not held ever, another user's, a link, or gone
    }
    // Released first: on Windows the hold keeps even its holder from removing the folder. No
    // maker can take the name while the folder is there; another validation may be removing it
    // too, so a folder gone meanwhile counts as removed.
    hold.release();
    removeTree(candidate, error);
    std::error_code looked;
    if (error && !fs::exists(fs::symlink_status(candidate, looked))) {
      error.clear();
    }
    if (!error) {
      removed.push_back(utf8Of(candidate.filename()));
    } else {
      reason += (reason.empty() ? "" : "; ") + utf8Of(candidate) + ": " + error.message();
      whole = false;
    }
  }
  return whole;
}

ScratchFolder enteredScratchOrAbort(const std::string& prefix, const fs::path& inside) {
  ScratchFolder folder;
  std::string reason;
  if (!folder.make(prefix, reason)) {
    std::fprintf(stderr, "cannot make a scratch folder: %s\n", reason.c_str());
    std::exit(1);
  }
  std::error_code error;
  fs::create_directories(folder.path() / inside, error);
  if (error) {
    reason = utf8Of(folder.path() / inside) + ": " + error.message();
  }
  if (error || !folder.enter(reason)) {
    std::fprintf(stderr, "cannot prepare a scratch folder: %s\n", reason.c_str());
    (void)folder.remove(reason);  // ending anyway: the first reason is the one to show
    std::exit(1);
  }
  return folder;
}

}  // namespace host
