/*
 * Names, makes and clears the validation's folders under the temporary folder, each shaped
 * corvane-WORD-N. makeRunFolder checks the word and leaves the making and holding to
 * ScratchFolder::makeHeld. removeAbandonedRunFolders collects every prefix of that shape found
 * there and has removeAbandonedScratchFolders clear each one. CheckFolders keeps one check's
 * folders held until removeAll.
 */
#include "validate/RunFolders.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "common/Utf8Path.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr char kHostFolderPrefix[] = "corvane-";

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The prefix of a name shaped corvane-WORD-N (corvane-WORD), or empty for any other name.
std::string runFolderPrefix(const std::string& name) {
  // The last dash splits off N, so a word may hold dashes: "corvane-long-session-3" gives prefix
  // "corvane-long-session" and word "long-session".
  const std::size_t dash = name.rfind('-');
  if (dash == std::string::npos || !name.starts_with(kHostFolderPrefix) ||
      !allDigits(name.substr(dash + 1))) {
    return {};
  }
  const std::string prefix = name.substr(0, dash);
  // sizeof counts the terminating null, hence the minus one: this strips the eight characters of
  // "corvane-".
  return isFolderWord(prefix.substr(sizeof kHostFolderPrefix - 1)) ? prefix : std::string();
}

}  // namespace

bool isFolderWord(const std::string& word) {
  // Digits are not allowed in a word, so the trailing "-N" can never be mistaken for part of the
  // word; "a-b" passes, while "", "-a", "a-" and "A" are refused.
  return !word.empty() && word.front() != '-' && word.back() != '-' &&
         std::all_of(word.begin(), word.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

bool makeRunFolder(const std::string& word, ScratchFolder& folder, std::string& reason) {
  if (!isFolderWord(word)) {
    reason = "'" + word + "' cannot name a folder: lower-case letters and '-' between them";
    return false;
  }
  return folder.makeHeld(kHostFolderPrefix + word, reason);
}

void removeAbandonedRunFolders(std::ostream& errors) {
  std::error_code error;
  const fs::path parent = fs::temp_directory_path(error);
  std::set<std::string> prefixes;
  // A listing error stops the scan at the next step; the set makes each prefix be cleared once,
  // however many folders share it.
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    if (std::string prefix = runFolderPrefix(utf8Of(it->path().filename())); !prefix.empty()) {
      prefixes.insert(std::move(prefix));
    }
  }
  // When the temporary folder cannot be found or listed, nothing is removed.
  if (error) {
    errors << "corvane-host: warning: cannot look for abandoned scratch folders: "
           << error.message() << "\n";
    return;
  }
  for (const std::string& prefix : prefixes) {
    std::vector<std::string> removed;
    std::string reason;
    // A prefix that fails is only a warning; the remaining prefixes are still tried.
    if (!removeAbandonedScratchFolders(prefix, removed, reason)) {
      errors << "corvane-host: warning: cannot remove an abandoned scratch folder: " << reason
             << "\n";
    }
  }
}

bool CheckFolders::make(const std::string& word, fs::path& folder, std::string& reason) {
  ScratchFolder made;
  if (!makeRunFolder(word, made, reason)) {
    return false;
  }
  std::error_code error;
  // The path is taken before made is moved into folders_, which keeps the folder held until
  // removeAll.
  folder = fs::absolute(made.path(), error);
  folders_.push_back(std::move(made));
  return true;
}

std::vector<fs::path> CheckFolders::paths() const {
  std::vector<fs::path> paths;
  for (const ScratchFolder& folder : folders_) {
    std::error_code error;
    paths.push_back(fs::absolute(folder.path(), error));
  }
  return paths;
}

void CheckFolders::removeAll(std::ostream& errors) {
  // Every folder is tried even after one fails, and the list is emptied either way, so a folder
  // that could not be removed is no longer tracked.
  for (ScratchFolder& folder : folders_) {
    std::string reason;
    if (!folder.remove(reason)) {
      errors << "corvane-host: warning: cannot remove a check's folder " << reason << "\n";
    }
  }
  folders_.clear();
}

}  // namespace host
