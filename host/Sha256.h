#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// SHA-256 (FIPS 180-4) as 64 lowercase hex digits: reports name the exact module they judged.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

// Of a whole file; false, with why in reason, when it cannot be read.
[[nodiscard]] bool sha256OfFile(const std::filesystem::path& path, std::string& digest,
                                std::string& reason);

}  // namespace host
