#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "validate/harness/PlanMessages.h"
#include "validate/harness/ValidationCheck.h"

namespace host {

// The protocol between --validate and the child process that runs one check: both ends live
// here. The parent writes the child's request, one JSON document, to a file (writeRequest) and
// starts this same executable with checkChildArguments() of it; the child's main hands its
// arguments to runCheckChild() when isCheckChild() says they are such a call. The child writes
// its findings to the verdict file alone, one JSON document (its standard output and error are
// the plugin's to spill); the parent reads them with readVerdict() once the child has ended.
//
// Every text crosses byte for byte, whatever bytes it holds (a plugin's names and exception
// texts need not be UTF-8): as a JSON string when it is well-formed UTF-8, else as
// {"bytes": [each byte's value]}.

struct CheckChildRequest {
  std::string checkId;
  std::filesystem::path module;      // absolute
  std::filesystem::path workFolder;  // made (a world, CheckWorld.h), and removed, by the parent
  std::filesystem::path verdict;     // written by the child
  ChildTask task;                    // for the check's run(), from its plan
};

// The documents as text, and read back; a read that fails says why in reason (the text is no
// JSON, a field is missing or of the wrong kind) and leaves its output as it found it.
[[nodiscard]] std::string requestText(const CheckChildRequest& request);
[[nodiscard]] bool readRequestText(const std::string& text, CheckChildRequest& request,
                                   std::string& reason);
[[nodiscard]] std::string verdictText(const CheckFindings& findings);
[[nodiscard]] bool readVerdictText(const std::string& text, CheckFindings& findings,
                                   std::string& reason);

// In the parent, before the child starts: the request at path; false, with why, when it cannot
// be written.
[[nodiscard]] bool writeRequest(const std::filesystem::path& path, const CheckChildRequest& request,
                                std::string& reason);

// The child's command line after its program: the marker and the request's path.
[[nodiscard]] std::vector<std::string> checkChildArguments(const std::filesystem::path& request);

[[nodiscard]] bool isCheckChild(const std::vector<std::string>& arguments);

// In the child: reads its request, enters the work folder, runs the check and writes its
// verdict. Returns the exit status: 0 passed, warned or skipped, 1 failed, 2 malformed arguments
// or request (said on standard error), no such check or no verdict written.
[[nodiscard]] int runCheckChild(const std::vector<std::string>& arguments,
                                const HeapCounting& heap);

// In the parent, once the child has ended: the findings the child wrote. False when there are
// none: the file is missing or cannot be read (reason empty), or it holds no verdict (reason
// says why).
[[nodiscard]] bool readVerdict(const std::filesystem::path& path, CheckFindings& findings,
                               std::string& reason);

}  // namespace host
