#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Validator.h"

namespace host {

// corvane-host's command line. One table (Options.cpp) drives the parsing, the usage text and
// the refusal of options that do not go with what the program was asked to do.

enum class ProgramMode { Session, Validate, ListChecks };

struct Options {
  ProgramMode mode = ProgramMode::Session;
  std::optional<std::filesystem::path> root;
  bool dataFolder = true;
  bool trace = false;
  bool json = false;  // --list-checks as JSON
  ValidationOptions validation;
  std::vector<std::string> positional;  // UTF-8, as given
};

// Fills options from the arguments (UTF-8); an exit status when the program is done: 0 after
// --help or --version, 2 after a usage error, which is printed with a hint.
[[nodiscard]] std::optional<int> parseArguments(const std::vector<std::string>& arguments,
                                                Options& options,
                                                const std::string& sessionVocabulary,
                                                const std::string& versionLine);

}  // namespace host
