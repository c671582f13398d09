#pragma once

#include <filesystem>
#include <string>

namespace host {

// Replaces the file with text, through a file beside it moved over it once complete, so that
// a reader never sees half a report; false, with why in reason, when it cannot.
[[nodiscard]] bool replaceFile(const std::filesystem::path& path, const std::string& text,
                               std::string& reason);

}  // namespace host
