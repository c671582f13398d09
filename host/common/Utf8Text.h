#pragma once

#include <cstddef>
#include <string_view>

namespace host {

// Text from a plugin (an exception's what(), an event's name) is bytes, which need not be UTF-8.

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to 4), or 0 when none
// does: a stray continuation byte, an overlong form, a surrogate, a code point above U+10FFFF or
// a sequence cut short.
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

[[nodiscard]] bool isWellFormedUtf8(std::string_view text);

}  // namespace host
