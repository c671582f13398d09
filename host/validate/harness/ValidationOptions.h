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

}  // namespace host
