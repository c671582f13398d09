/*
 * Two names are one only when their bytes are equal, and any text may be a path.
 */
#include "platform/FileNames.h"

namespace host {

bool sameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a == b;
}

bool canBePathHere(std::string_view) {
  return true;
}

}  // namespace host
