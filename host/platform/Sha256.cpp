/*
 * Reads a file in 64 KiB binary chunks into a Sha256, then writes the 32-byte digest as 64
 * lowercase hex digits; any failure returns at once with a reason.
 */
#include "platform/Sha256.h"

#include <fstream>

namespace host {

namespace {

std::string hex(const std::array<unsigned char, 32>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace

bool sha256OfFile(const std::filesystem::path& path, std::string& digest, std::string& reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = "cannot be read";
    return false;
  }
  Sha256 hash;
  char buffer[65536];
  // A short last read fails yet leaves its bytes in gcount, so they are still added; an empty file
  // adds nothing and still finishes.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (!hash.add(reinterpret_cast<const unsigned char*>(buffer),
                  static_cast<std::size_t>(in.gcount()))) {
      reason = "its SHA-256 digest could not be made";
      return false;
    }
  }
  if (in.bad()) {
    reason = "cannot be read to its end";
    return false;
  }
  std::array<unsigned char, 32> bytes;
  if (!hash.finish(bytes)) {
    reason = "its SHA-256 digest could not be made";
    return false;
  }
  digest = hex(bytes);
  return true;
}

}  // namespace host
