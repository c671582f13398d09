#include "validate/CheckChild.h"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "common/Utf8Path.h"
#include "common/WholeFile.h"
#include "validate/CheckRegistry.h"
#include "validate/harness/ValidationHarness.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr char kChildFlag[] = "--run-check";

// Enters the scratch working directory, which the parent has made a world (CheckWorld.h).
[[nodiscard]] bool enterScratch(const fs::path& scratch, std::string& reason) {
  std::error_code error;
  fs::current_path(scratch, error);
  if (error) {
    reason = error.message();
    return false;
  }
  return true;
}

std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

// A report gives each finding one line: the line breaks and tabs a plugin's text brings become
// blanks. What the child tells its plan stays as it is.
void oneLineEach(CheckFindings& findings) {
  for (auto* texts : {&findings.failures, &findings.warnings, &findings.notes}) {
    for (auto& text : *texts) {
      text = oneLine(std::move(text));
    }
  }
  for (auto& measurement : findings.measurements) {
    measurement.name = oneLine(std::move(measurement.name));
  }
  findings.skipped = oneLine(std::move(findings.skipped));
}

}  // namespace

bool writeRequest(const fs::path& path, const CheckChildRequest& request, std::string& reason) {
  return replaceFile(path, requestText(request), reason);
}

std::vector<std::string> checkChildArguments(const fs::path& request) {
  return {kChildFlag, utf8Of(request)};
}

bool isCheckChild(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments[0] == kChildFlag;
}

int runCheckChild(const std::vector<std::string>& arguments, const HeapCounting& heap) {
  if (arguments.size() != 2 || !isCheckChild(arguments)) {
    return 2;
  }
  std::string text;
  CheckChildRequest request;
  std::string reason;
  if (!readWholeFile(pathFromUtf8(arguments[1]), text)) {
    std::cerr << "corvane-host: cannot read the check's request " << arguments[1] << "\n";
    return 2;
  }
  if (!readRequestText(text, request, reason)) {
    std::cerr << "corvane-host: the check's request " << arguments[1] << " is malformed: " << reason
              << "\n";
    return 2;
  }
  const ValidationCheck* check = findCheck(request.checkId);
  if (check == nullptr) {
    return 2;
  }
  std::error_code error;
  const fs::path module = fs::absolute(request.module, error);
  const fs::path verdict = fs::absolute(request.verdict, error);
  // The plugin may write files: it gets a working directory of its own, with a data folder,
  // and never runs anywhere else. Its home and temporary folders are in it too, through the
  // environment the parent gave.
  CheckFindings findings;
  if (!enterScratch(request.workFolder, reason)) {
    findings.fail("the host could not enter the check's scratch working directory: " + reason);
  } else {
    runCheck(*check, module, heap, request.task, findings);
  }
  oneLineEach(findings);
  if (!replaceFile(verdict, verdictText(findings), reason)) {
    return 2;
  }
  return findings.failures.empty() ? 0 : 1;
}

bool readVerdict(const fs::path& path, CheckFindings& findings, std::string& reason) {
  reason.clear();
  std::string text;
  return readWholeFile(path, text) && readVerdictText(text, findings, reason);
}

}  // namespace host
