#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "validate/Validator.h"

namespace host {

// corvane-host's command line. One table (Options.cpp) drives the parsing, the usage text and
// the refusal of options that do not go with what the program was asked to do.

// Help and Version: print that and exit; the parsing ends where --help or --version stands.
enum class ProgramMode { Session, Validate, ListChecks, Help, Version };

struct Options {
  ProgramMode mode = ProgramMode::Session;
  std::optional<std::filesystem::path> root;
  bool dataFolder = true;
  bool trace = false;
  bool json = false;  // --list-checks as JSON
  ValidationOptions validation;
  std::vector<std::string> positional;  // UTF-8, as given
};

// Fills options from the arguments (UTF-8); false, with why in reason, when they are not a
// command line the program takes (a usage error: exit status 2).
[[nodiscard]] bool parseArguments(const std::vector<std::string>& arguments, Options& options,
                                  std::string& reason);

// The text --help prints, with the session language's own lines.
[[nodiscard]] std::string usageText(const std::string& sessionVocabulary);

}  // namespace host
