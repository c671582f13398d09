#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// A battery of checks that any plugin module of this host should pass. Each check runs on its
// own, in a fresh working directory, in a child process: a plugin that crashes or hangs fails
// that check and the rest still run.
struct ValidationCheck {
  const char* id;     // as given to --run-check
  const char* title;  // as printed in the report
  // Runs in the child: the empty string when the check holds, else the reason.
  std::string (*run)(const std::filesystem::path& module);
};

const std::vector<ValidationCheck>& validationChecks();

// In the child process: runs the check named id and prints its verdict. Returns the exit
// status (0 passed, 1 failed, 2 no such check).
int runValidationCheck(const std::string& id, const std::filesystem::path& module);

// Runs every check in its own child process (this same executable with --run-check) and prints
// one line per check and a summary. Returns 0 when all passed.
int validateModule(const std::filesystem::path& module, std::ostream& out);
