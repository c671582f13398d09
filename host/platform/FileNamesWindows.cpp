/*
 * Compares names character by character in UTF-16 without regard to case, and accepts as a path
 * only text that is well-formed UTF-8.
 */
#include <algorithm>
#include <cwctype>
#include <string>

#include "common/Utf8Text.h"
#include "platform/FileNames.h"

namespace host {

bool sameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring x = a.wstring();
  const std::wstring y = b.wstring();
  // The lengths must match and each wchar_t is lowered on its own, so "A.DLL" and "a.dll" count as
  // one name.
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](wchar_t p, wchar_t q) { return std::towlower(p) == std::towlower(q); });
}

bool canBePathHere(std::string_view text) {
  return isWellFormedUtf8(text);
}

}  // namespace host
