#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace host {

// A battery of checks that any plugin module of this host should pass. Each check runs on its
// own, in a fresh working directory, in a child process: a plugin that crashes, throws or hangs
// fails that check and the rest still run.

// What one check found: every expectation that failed, and figures worth showing. A check
// that cannot be made on this platform says why and is skipped.
struct CheckFindings {
  std::vector<std::string> failures;
  std::vector<std::string> notes;
  std::string skipped;  // why the check could not be made here; empty when it was made

  void fail(std::string reason) { failures.push_back(std::move(reason)); }
  void note(std::string text) { notes.push_back(std::move(text)); }
};

struct ValidationCheck {
  const char* id;     // as given to --run-check
  const char* title;  // as printed in the report
  // Runs in the child, in its scratch working directory.
  void (*run)(const std::filesystem::path& module, CheckFindings& findings);
};

const std::vector<ValidationCheck>& validationChecks();

// The number of heap blocks this process has allocated and not yet freed, the module's among
// them; set by a host that can count them (its own operator new). Without it the heap check
// is skipped.
using LiveHeapBlocks = std::size_t (*)();
void setLiveHeapBlockCounter(LiveHeapBlocks counter, const char* whyNot);

// In the child process: runs the check named id on module in workFolder, a scratch directory
// the parent made (and removes), and writes its findings to verdictPath (the child's standard
// output and error are the plugin's to spill). Returns the exit status: 0 passed or skipped, 1
// failed, 2 no such check or no verdict written.
[[nodiscard]] int runValidationCheck(const std::string& id, const std::filesystem::path& module,
                                     const std::filesystem::path& workFolder,
                                     const std::filesystem::path& verdictPath);

// How --validate runs its checks.
struct ValidationRun {
  int timeoutSeconds = 60;                       // each check's child is killed after that
  const std::atomic<bool>* interrupt = nullptr;  // when raised, the running child is killed
  std::ostream* errors = nullptr;                // warnings outside the report
};

// Runs every check in its own child process (this same executable with --run-check), in a
// scratch folder of its own under the temporary directory that this process removes whatever
// the child did, and prints one line per check and a summary to out. Returns 0 when none
// failed, 1 when one did, -1 when the run was interrupted (its child killed, everything
// removed).
[[nodiscard]] int validateModule(const std::filesystem::path& module, const ValidationRun& run,
                                 std::ostream& out);

inline constexpr int kDefaultCheckTimeoutSeconds = 60;

}  // namespace host
