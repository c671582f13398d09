/*
 * Rebuilds the arguments from the wide command line, converting each one to UTF-8 through a path,
 * and double-quotes a word for cmd when it holds a separator or special character.
 */
#include <filesystem>

#include "common/Utf8Path.h"
#include "common/WindowsApi.h"
#include "platform/CommandLine.h"
// After windows.h: CommandLineToArgvW needs its types.
#include <shellapi.h>

namespace host {

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Index 0 is the program's name; a failed parse gives no arguments.
  for (int i = 1; wide != nullptr && i < count; ++i) {
    arguments.push_back(utf8Of(std::filesystem::path(wide[i])));
  }
  LocalFree(wide);
  return arguments;
}

std::string commandLineWord(const std::string& text) {
  return text.find_first_of(" \t&()^;,=") == std::string::npos ? text : "\"" + text + "\"";
}

}  // namespace host
