#pragma once

#include <filesystem>
#include <string>

namespace host {

// The platform's part of making a hostile data file (the hostile-data check makes the rest).
// Each makes its entry at a path where nothing is. False, with why in reason, when it fails;
// true with notHere saying why when this platform cannot make such an entry here (nothing is
// made then).

[[nodiscard]] bool makeFifo(const std::filesystem::path& at, std::string& notHere,
                            std::string& reason);

// A symbolic link at at to target (relative to at's folder). On Windows, where Wine reports
// success and makes none, the link is looked for afterwards; POSIX reports its failures.
[[nodiscard]] bool makeFileLink(const std::filesystem::path& at,
                                const std::filesystem::path& target, std::string& notHere,
                                std::string& reason);

}  // namespace host
