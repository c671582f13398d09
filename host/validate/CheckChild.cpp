#include "validate/CheckChild.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "common/Utf8Path.h"
#include "validate/CheckRegistry.h"
#include "validate/harness/ValidationHarness.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr char kChildFlag[] = "--run-check";
constexpr std::size_t kChildArgumentCount =
    5;  // the flag, the id and three paths; parameters follow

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

// What a child tells its plan must come back byte for byte (an event's name may hold a tab):
// the line's own separators are escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

[[nodiscard]] bool writeVerdict(const fs::path& path, const CheckFindings& findings) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!findings.skipped.empty()) {
    out << "skip\t" << oneLine(findings.skipped) << "\n";
  }
  for (const auto& failure : findings.failures) {
    out << "fail\t" << oneLine(failure) << "\n";
  }
  for (const auto& warning : findings.warnings) {
    out << "warn\t" << oneLine(warning) << "\n";
  }
  for (const auto& note : findings.notes) {
    out << "note\t" << oneLine(note) << "\n";
  }
  for (const auto& found : findings.found) {
    out << "found\t" << escaped(found) << "\n";
  }
  for (const auto& [name, value] : findings.measurements) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out << "measure\t" << oneLine(name) << "\t" << std::string(text, written.ptr) << "\n";
  }
  out.close();
  return !out.fail();
}

}  // namespace

std::vector<std::string> checkChildArguments(const CheckChildRequest& request) {
  std::vector<std::string> arguments = {kChildFlag, request.checkId, utf8Of(request.module),
                                        utf8Of(request.workFolder), utf8Of(request.verdict)};
  arguments.insert(arguments.end(), request.parameters.begin(), request.parameters.end());
  return arguments;
}

bool isCheckChild(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments[0] == kChildFlag;
}

int runCheckChild(const std::vector<std::string>& arguments, const HeapCounting& heap) {
  if (arguments.size() < kChildArgumentCount || !isCheckChild(arguments)) {
    return 2;
  }
  const ValidationCheck* check = findCheck(arguments[1]);
  if (check == nullptr) {
    return 2;
  }
  std::error_code error;
  const fs::path module = fs::absolute(pathFromUtf8(arguments[2]), error);
  const fs::path verdict = fs::absolute(pathFromUtf8(arguments[4]), error);
  // The plugin may write files: it gets a working directory of its own, with a data folder,
  // and never runs anywhere else. Its home and temporary folders are in it too, through the
  // environment the parent gave.
  CheckFindings findings;
  std::string reason;
  if (!enterScratch(pathFromUtf8(arguments[3]), reason)) {
    findings.fail("the host could not enter the check's scratch working directory: " + reason);
  } else {
    const std::vector<std::string> parameters(arguments.begin() + kChildArgumentCount,
                                              arguments.end());
    runCheck(*check, module, heap, parameters, findings);
  }
  if (!writeVerdict(verdict, findings)) {
    return 2;
  }
  return findings.failures.empty() ? 0 : 1;
}

bool readVerdict(const fs::path& path, CheckFindings& findings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    const std::string kind = line.substr(0, tab);
    std::string text = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (kind == "skip") {
      findings.skipped = std::move(text);
    } else if (kind == "fail") {
      findings.fail(std::move(text));
    } else if (kind == "warn") {
      findings.warn(std::move(text));
    } else if (kind == "note") {
      findings.note(std::move(text));
    } else if (kind == "found") {
      findings.tellPlan(unescaped(text));
    } else if (kind == "measure") {
      const std::size_t split = text.find('\t');
      double value = 0;
      if (split != std::string::npos) {
        std::from_chars(text.data() + split + 1, text.data() + text.size(), value);
        findings.measure(text.substr(0, split), value);
      }
    }
  }
  return true;
}

}  // namespace host
