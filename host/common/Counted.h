#pragma once

#include <string>
#include <string_view>

namespace host {

// A count and its noun, in the singular for one: counted(1, "call", "calls") is "1 call",
// counted(0, "call", "calls") "0 calls".
inline std::string counted(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace host
