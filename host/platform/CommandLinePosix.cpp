/*
 * Passes argv through unchanged, and quotes a word for sh only when it holds a character the shell
 * treats specially.
 */
#include "platform/CommandLine.h"

namespace host {

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string commandLineWord(const std::string& text) {
  if (text.find_first_of(" \t\n\"'\\$`!*?[]{}()<>|&;#~") == std::string::npos) {
    return text;
  }
  std::string quoted = "'";
  for (const char c : text) {
    // A quote closes the quoting, is escaped and reopens it, so it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

}  // namespace host
