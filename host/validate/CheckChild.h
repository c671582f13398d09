#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "validate/harness/ValidationCheck.h"

namespace host {

// The protocol between --validate and the child process that runs one check: both ends live
// here. The parent starts this same executable with checkChildArguments(); the child's main
// hands its arguments to runCheckChild() when isCheckChild() says they are such a call. The
// child writes its findings to the verdict file alone (its standard output and error are the
// plugin's to spill); the parent reads them with readVerdict() once the child has ended.

struct CheckChildRequest {
  std::string checkId;
  std::filesystem::path module;         // absolute
  std::filesystem::path workFolder;     // made (a world, CheckWorld.h), and removed, by the parent
  std::filesystem::path verdict;        // written by the child
  std::vector<std::string> parameters;  // for the check's run(), from its plan
};

[[nodiscard]] std::vector<std::string> checkChildArguments(const CheckChildRequest& request);

[[nodiscard]] bool isCheckChild(const std::vector<std::string>& arguments);

// In the child: enters the work folder, runs the check and writes its verdict. Returns the exit
// status: 0 passed, warned or skipped, 1 failed, 2 malformed arguments, no such check or no verdict
// written.
[[nodiscard]] int runCheckChild(const std::vector<std::string>& arguments,
                                const HeapCounting& heap);

// In the parent: the findings the child wrote; false when it wrote none.
[[nodiscard]] bool readVerdict(const std::filesystem::path& path, CheckFindings& findings);

}  // namespace host
