/*
 * Adds this platform's user-profile variables to the shared ones and reports no system temporary
 * folders.
 */
#include "platform/UserFolders.h"

namespace host {

namespace {

constexpr FolderVariable kWindowsVariables[] = {
    {"USERPROFILE", "home"},
    {"LOCALAPPDATA", "localappdata"},
};

}  // namespace

std::span<const FolderVariable> platformFolderVariables() {
  return kWindowsVariables;
}

std::span<const char* const> systemTemporaryFolders() {
  // An empty span: a caller's loop over it does nothing.
  return {};
}

}  // namespace host
