#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// A count and its noun, in the singular for one: counted(1, "call", "calls") is "1 call",
// counted(0, "call", "calls") "0 calls".
inline std::string counted(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A count's digits in groups of three, as the reports write a large one: 1000008 is "1,000,008".
inline std::string withThousands(unsigned long long n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    if (at > 0 && (digits.size() - at) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[at];
  }
  return grouped;
}

}  // namespace host
