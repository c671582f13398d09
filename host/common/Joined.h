#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

// The texts in order, with separator between each two, empty texts among them too.
inline std::string joined(const std::vector<std::string>& texts, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      text += separator;
    }
    text += texts[i];
  }
  return text;
}

}  // namespace host
