#pragma once

#include <filesystem>
#include <string>

namespace host {

// A file's whole content: false when it cannot be opened or read (text then holds nothing).
[[nodiscard]] bool readWholeFile(const std::filesystem::path& path, std::string& text);

// Replaces the file with text, through a file beside it moved over it once complete, so that
// a reader never sees half a report; false, with why in reason, when it cannot.
[[nodiscard]] bool replaceFile(const std::filesystem::path& path, const std::string& text,
                               std::string& reason);

}  // namespace host
