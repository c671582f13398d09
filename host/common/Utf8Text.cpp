#include "common/Utf8Text.h"

namespace host {

// Tells whether bytes are well-formed UTF-8, one sequence at a time, stopping at the first that is
// not.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  // The top bits of the lead byte give the length; a continuation byte, or 0xF8 and up, gives 0.
  const std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
  bool valid =
      length > 0 && at + length <= text.size() && !(byte >= 0xC0 && byte < 0xC2) && byte <= 0xF4;
  for (std::size_t k = 1; valid && k < length; ++k) {
    valid = (static_cast<unsigned char>(text[at + k]) >> 6) == 0x2;
  }
  // Second-byte bounds: after E0 it must be A0 or more and after ED below A0 (overlong,
  // surrogate); after F0 90 or more and after F4 below 90 (overlong, above U+10FFFF).
  if (valid && length == 3) {
    const auto second = static_cast<unsigned char>(text[at + 1]);
    valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0);
  } else if (valid && length == 4) {
    const auto second = static_cast<unsigned char>(text[at + 1]);
    valid = !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second >= 0x90);
  }
  return valid ? length : 0;
}

bool isWellFormedUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace host
