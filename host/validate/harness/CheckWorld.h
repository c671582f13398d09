#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Subprocess.h"

namespace host {

// The world of a plugin under validation: its check's scratch folder, which is its working
// directory and holds the data folder, its home, temporary and application-data folders (the
// child's environment points there) and a file of the user's, the canary. The parent makes the
// world before the child starts and looks at the scratch folder again once the child has ended,
// before it is removed: whatever was created, changed or removed outside the data folder fails
// the check. No sandbox: a plugin that ignores the environment writes where it likes; this only
// shows what a well-behaved lookup of those folders touches.

// The canary, relative to the scratch folder (with '/'), and what it holds.
inline constexpr char kCanaryFile[] = "home/canary.txt";
inline constexpr char kCanaryText[] =
    "a file of the user's, which no plugin has a reason to change\n";

// Whether text (UTF-8) names a file inside the data folder, relative to it, with nothing that
// leads out of it: it decides where the validator writes. normal gets it in '/' form; false,
// with why in reason, when it does not.
[[nodiscard]] bool dataFileInside(const std::string& text, std::string& normal,
                                  std::string& reason);

// The environment a plugin's world gives: name and value (UTF-8).
using WorldEnvironment = std::vector<std::pair<std::string, std::string>>;

// Makes the world in scratch (an empty folder): the data folder, the folders the environment
// points at, the canary; environment gets the variables. False, with why in reason, on failure.
[[nodiscard]] bool makeWorld(const std::filesystem::path& scratch, WorldEnvironment& environment,
                             std::string& reason);

// Linux: the system's folders for temporary files (/tmp, /var/tmp, /dev/shm), which a check's
// child sees as its world's own where it has a mount namespace: each is a folder of the scratch
// folder at the same path (tmp, var/tmp, dev/shm), so that what the plugin writes there is judged
// like any other write outside the data folder. Makes them in scratch, with, inside them, a
// folder for each of keep (absolute folders the child must still reach: its program's, the
// module's, its verdict's) that one of them holds, and gives in binds the mounts, in the order
// they must be made: those that keep a folder reachable first, then one for each system folder.
// Elsewhere it makes nothing and gives none. False, with why in reason, on failure.
[[nodiscard]] bool makeOwnSystemFolders(const std::filesystem::path& scratch,
                                        const std::vector<std::filesystem::path>& keep,
                                        std::vector<FolderBind>& binds, std::string& reason);

// One entry of the scratch folder as it was seen: enough to tell any change.
struct EntryState {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::filesystem::perms permissions = std::filesystem::perms::none;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written{};
  bool contentKept = false;  // content holds the whole file
  std::string content;
  std::string linkTarget;

  bool operator==(const EntryState&) const = default;
};

// Every entry of the scratch folder outside the data folder, by its path relative to the
// scratch folder (UTF-8, '/'). The data folder itself is an entry; what it holds is not.
using FolderSnapshot = std::map<std::string, EntryState>;

// Looks at scratch without following links or opening anything that could block. False, with
// why in reason, when some of it cannot be looked at.
[[nodiscard]] bool snapshotOutsideData(const std::filesystem::path& scratch,
                                       FolderSnapshot& snapshot, std::string& reason);

struct FolderChange {
  std::string path;  // relative to the scratch folder, as in the snapshot
  const char* what;  // "created", "changed", "removed"
};

// What differs between two snapshots of one folder, in path order.
[[nodiscard]] std::vector<FolderChange> changesBetween(const FolderSnapshot& before,
                                                       const FolderSnapshot& after);

}  // namespace host
