#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "validate/harness/ValidationOptions.h"

namespace host {

// A battery of checks that any plugin module of this host should pass (the registry is in
// CheckRegistry.cpp). Each check runs on its own, in a fresh working directory, in a child
// process: a plugin that crashes, throws or hangs fails that check and the rest still run.

// Whether the ids of --check and --skip name registered checks, each skip has its reason and
// names a check that runs; false, with why in reason, when not.
[[nodiscard]] bool checkSelection(const ValidationOptions& options, std::string& reason);

// Exit statuses of validateModule beyond 0 (nothing failed) and 1 (a check failed, or a report
// could not be written).
inline constexpr int kValidationInterrupted = -1;

// Runs each selected check in its own child process (this same executable, see CheckChild.h),
// in a scratch folder under the temporary directory that this process makes and removes
// whatever the child did, and prints one line per check and a summary to out. The reports are
// written first as placeholders that say the run is incomplete, then after every check, and
// complete at the end. Returns 0 when nothing failed, 1 when something did,
// kValidationInterrupted when the run was interrupted (its child killed, everything removed,
// the reports saying so).
[[nodiscard]] int validateModule(const std::filesystem::path& module,
                                 const ValidationOptions& options, std::ostream& out);

}  // namespace host
