#pragma once

#include <string>
#include <vector>

namespace host {

// Command lines as this system has them (CommandLinePosix.cpp, CommandLineWindows.cpp).

// The program's arguments after its name, as UTF-8. On Windows they are read from the wide
// command line: the narrow argv holds them in the ANSI code page, which cannot hold most names.
[[nodiscard]] std::vector<std::string> programArguments(int argc, char** argv);

// A UTF-8 text as one word of a command line to copy into this system's shell (sh; Windows'
// cmd): quoted when the shell would split or expand it, else as it is.
[[nodiscard]] std::string commandLineWord(const std::string& text);

}  // namespace host
