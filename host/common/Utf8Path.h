#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// Paths cross this program's text (arguments, reports, child command lines) as UTF-8 on every
// platform. On Windows a path built from, or turned into, a plain string goes through the ANSI
// code page, which cannot hold most names (テスト, Ελληνικά) and silently changes others (’, €):
// these are the only conversions between the two.
[[nodiscard]] std::filesystem::path pathFromUtf8(std::string_view text);
[[nodiscard]] std::string utf8Of(const std::filesystem::path& path);
// With '/' between its parts on every platform, as reports name a relative path.
[[nodiscard]] std::string genericUtf8Of(const std::filesystem::path& path);

}  // namespace host
