#include "platform/UserFolders.h"

namespace host {

namespace {

// Looked up before HOME by a well-behaved program on Linux and other free systems.
constexpr FolderVariable kPosixVariables[] = {
    {"TMPDIR", "temp"},
    {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_DATA_HOME", "home/.local/share"},
    {"XDG_STATE_HOME", "home/.local/state"},
    {"XDG_CACHE_HOME", "home/.cache"},
};

}  // namespace

std::span<const FolderVariable> platformFolderVariables() {
  return kPosixVariables;
}

}  // namespace host
