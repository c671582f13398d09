/*
 * Builds, once, the list of environment variables that name user folders: the shared entries
 * first, then this platform's own.
 */
#include "platform/UserFolders.h"

#include <iterator>
#include <vector>

namespace host {

namespace {

constexpr FolderVariable kEveryPlatformsVariables[] = {
    {"HOME", "home"}, {"TMP", "temp"}, {"TEMP", "temp"}, {"APPDATA", "appdata"}};

}  // namespace

std::span<const FolderVariable> folderVariables() {
  // The lambda runs on the first call only, so the returned span points into one vector that lives
  // to the end of the program.
  static const std::vector<FolderVariable> all = [] {
    std::vector<FolderVariable> variables(std::begin(kEveryPlatformsVariables),
                                          std::end(kEveryPlatformsVariables));
    const std::span<const FolderVariable> own = platformFolderVariables();
    variables.insert(variables.end(), own.begin(), own.end());
    return variables;
  }();
  return all;
}

}  // namespace host
