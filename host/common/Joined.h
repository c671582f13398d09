#pragma once

#include <string>
#include <vector>

namespace host {

// The texts in order, with separator between each two.
inline std::string joined(const std::vector<std::string>& texts, const char* separator) {
  std::string text;
  for (const auto& each : texts) {
    text += (text.empty() ? "" : separator) + each;
  }
  return text;
}

}  // namespace host
