#pragma once

#include <span>

namespace host {

// Where a well-behaved program on this system finds its user's folders (UserFolders.cpp, and
// each platform's own in UserFoldersPosix.cpp, UserFoldersLinux.cpp, UserFoldersWindows.cpp).

// An environment variable that names one of the user's folders, and that folder's place in a
// user's tree of folders laid out as "home", "temp", "appdata", "localappdata".
struct FolderVariable {
  const char* name;
  const char* folder;
};

// Those every platform's programs read (HOME, TMP, TEMP, APPDATA) and then this platform's own,
// in the order a program looks them up.
[[nodiscard]] std::span<const FolderVariable> folderVariables();
// This platform's own alone, which folderVariables gives after the shared ones.
[[nodiscard]] std::span<const FolderVariable> platformFolderVariables();

// The system's folders for temporary files, shared by every program and user: /tmp, /var/tmp
// and /dev/shm on Linux; none on Windows, where each user's is named by the environment.
[[nodiscard]] std::span<const char* const> systemTemporaryFolders();

}  // namespace host
