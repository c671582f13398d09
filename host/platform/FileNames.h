#pragma once

#include <filesystem>
#include <string_view>

namespace host {

// File names as this system compares and spells them (FileNamesPosix.cpp, FileNamesWindows.cpp).

// Whether two names are one: Windows ignores case, POSIX compares the bytes.
[[nodiscard]] bool sameFileName(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether a UTF-8 text can be a path here: on POSIX any bytes; a Windows path is UTF-16, which
// holds no bytes that are not well-formed UTF-8.
[[nodiscard]] bool canBePathHere(std::string_view text);

}  // namespace host
