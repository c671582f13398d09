/*
 * Copies the bytes between std::string and std::u8string, which a path builds from or gives as
 * UTF-8 on every platform.
 */
#include "common/Utf8Path.h"

namespace host {

std::filesystem::path pathFromUtf8(std::string_view text) {
  // The bytes are taken as char8_t just as they are, without a check that they are well-formed.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string genericUtf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace host
