#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace host {

// A battery of checks that any plugin module of this host should pass (the registry is in
// CheckRegistry.cpp). Each check runs on its own, in a fresh working directory, in a child
// process: a plugin that crashes, throws or hangs fails that check and the rest still run.

inline constexpr int kDefaultCheckTimeoutSeconds = 60;
inline constexpr int kDefaultSessionSteps = 50000;  // a random session's length

// How --validate runs; filled by main from its options, read on the one thread that runs the
// validation.
struct ValidationOptions {
  int timeoutSeconds = kDefaultCheckTimeoutSeconds;  // each check's child is killed after that
  bool strict = false;                               // a warning fails its check
  std::vector<std::string> only;                     // --check: these ids alone; empty: all
  std::vector<std::pair<std::string, std::string>> skips;  // --skip: id and why
  std::filesystem::path reportJson;                        // --report-json; empty: none
  std::filesystem::path junit;                             // --junit; empty: none
  std::filesystem::path outputDir;  // --output-dir: each child's output kept there
  // --data-file: the files hostile-data replaces, relative to the data folder (UTF-8, '/',
  // checked to stay inside it); empty: those an ordinary session leaves there.
  std::vector<std::string> dataFiles;
  std::optional<std::uint64_t> seed;  // --seed: the first random session's; drawn when unset
  int sessions = 1;                   // --repeat: random sessions, the seeds counted up from seed
  int sessionSteps = kDefaultSessionSteps;       // --session-steps
  std::string hostVersion;                       // as the reports name it
  const std::atomic<bool>* interrupt = nullptr;  // when raised, the running child is killed
  std::ostream* errors = nullptr;                // warnings and failures outside the report
};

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
