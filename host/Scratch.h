#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// A new, empty directory under the system's temporary directory, named prefix-NUMBER; nothing,
// with the reason in error, when none can be made. The caller owns it and removes it.
[[nodiscard]] std::optional<std::filesystem::path> makeScratchDirectory(const std::string& prefix,
                                                                        std::error_code& error);

// For tools that cannot go on without one (benchmarks, fuzzers): the directory, or the reason
// on standard error and the process ended.
std::filesystem::path scratchOrAbort(const std::string& prefix);
