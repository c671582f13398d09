#pragma once

#include <filesystem>
#include <string>

namespace host {

// Makes a new, empty directory under the system's temporary directory, named prefix-NUMBER,
// into made; false, with why in reason, when none can be made. The caller owns it and removes
// it.
[[nodiscard]] bool makeScratchDirectory(const std::string& prefix, std::filesystem::path& made,
                                        std::string& reason);

// Removes a scratch directory and everything in it, whatever its contents did to their own
// permissions; false, with why in reason, when something stays.
[[nodiscard]] bool removeScratchDirectory(const std::filesystem::path& directory,
                                          std::string& reason);

// For tools that cannot go on without one (benchmarks, fuzzers): the directory, or the reason
// on standard error and the process ended.
std::filesystem::path scratchOrAbort(const std::string& prefix);

}  // namespace host
