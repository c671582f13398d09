#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/Scratch.h"

namespace host {

// The folders a validation makes under the temporary folder: its own, which holds every child's
// scratch folder, and those its checks ask their plan for (CheckPlan::makeFolder). Each is named
// corvane-WORD-N and held while the validation runs (ScratchFolder::makeHeld), so that a later
// validation tells those of one killed outright by their name's shape and their hold alone,
// whatever check made them.

// The word of the validation's own folder.
inline constexpr char kValidationFolderWord[] = "validate";

// Whether word can name a run folder: lower-case letters and '-' between them.
[[nodiscard]] bool isFolderWord(const std::string& word);

// Makes a new held folder corvane-WORD-N under the temporary folder into folder, which must own
// none; false, with why in reason, when word is no folder word or the folder cannot be made.
[[nodiscard]] bool makeRunFolder(const std::string& word, ScratchFolder& folder,
                                 std::string& reason);

// Removes every corvane-WORD-N folder under the temporary folder that a validation made and left
// when it was killed outright: marked and held by no one (removeAbandonedScratchFolders says
// which are left alone). What cannot be listed or removed is a warning on errors.
void removeAbandonedRunFolders(std::ostream& errors);

// The folders one check asked for, made and held until removeAll.
class CheckFolders {
 public:
  // A new run folder for word, its absolute path into folder; false, with why, as makeRunFolder.
  [[nodiscard]] bool make(const std::string& word, std::filesystem::path& folder,
                          std::string& reason);
  // Every folder made so far, absolute.
  [[nodiscard]] std::vector<std::filesystem::path> paths() const;
  // Removes them all; what stays is a warning on errors. Owns none afterwards.
  void removeAll(std::ostream& errors);

 private:
  std::vector<ScratchFolder> folders_;
};

}  // namespace host
