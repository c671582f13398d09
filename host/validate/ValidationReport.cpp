/*
 * Turns a check's findings into a result and writes results out. judge ranks the findings into one
 * status with its reasons, and ValidationSummary counts the statuses. The same summary is then
 * written as console lines, a JSON report or a JUnit XML report, and listChecks prints the
 * registry. A plugin's texts may hold bytes that are not UTF-8, so the JSON and XML writers both
 * replace such bytes with U+FFFD. Console lines align titles in one column after the longest
 * registered id and wrap long findings at the line width.
 */
#include "validate/ValidationReport.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/Counted.h"
#include "common/Joined.h"
#include "common/Utf8Path.h"
#include "common/Utf8Text.h"
#include "hosting/PluginHost.h"
#include "validate/CheckRegistry.h"

namespace host {

namespace {

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD: what a
// plugin's exception says reaches reports that must parse.
std::string wellFormedUtf8(const std::string& text) {
  std::string out;
  // utf8SequenceLength gives the length of a well-formed sequence starting at i, or 0; each bad
  // byte is replaced on its own, so "a", a stray byte and "b" become "a", U+FFFD, "b".
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceLength(text, i);
    if (length > 0) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string xmlText(const std::string& raw) {
  // Made well-formed first, so the loop sees only whole sequences; bytes of multi-byte characters
  // are 0x80 or above as unsigned and pass through the default branch unchanged, while e.g. byte
  // 0x01 becomes '?'.
  const std::string text = wellFormedUtf8(raw);
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // XML 1.0 admits no other control character, not even escaped.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string seconds(double value) {
  char text[32];
  // Three decimals, as the JUnit time attributes take them: 1.23456 becomes "1.235".
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

const char* endName(ChildEnd::Kind kind) {
  switch (kind) {
    case ChildEnd::Kind::NotRun:
      return "not-run";
    case ChildEnd::Kind::NotStarted:
      return "not-started";
    case ChildEnd::Kind::Exited:
      return "exited";
    case ChildEnd::Kind::Crashed:
      return "crashed";
    case ChildEnd::Kind::TimedOut:
      return "timed-out";
    case ChildEnd::Kind::Interrupted:
      return "interrupted";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

using Json = nlohmann::ordered_json;

Json jsonCheck(const CheckResult& r) {
  Json measurements = Json::object();
  for (const auto& m : r.findings.measurements) {
    // Keyed by name, so a measurement repeated under one name keeps only its last value.
    measurements[m.name] = m.value;
  }
  Json child = {{"ended", endName(r.end.kind)}};
  // Only an exit carries a code and only a crash carries its description; every other end is just
  // "ended".
  if (r.end.kind == ChildEnd::Kind::Exited) {
    child["exit_code"] = r.end.exitCode;
  } else if (r.end.kind == ChildEnd::Kind::Crashed) {
    child["crash"] = r.end.crash;
  }
  return {{"id", r.check->id},
          {"title", r.check->title},
          {"status", statusName(r.status)},
          {"reasons", r.reasons},
          {"notes", r.findings.notes},
          {"measurements", std::move(measurements)},
          {"duration_seconds", r.seconds},
          {"child", std::move(child)}};
}

// Bytes that are no UTF-8, from a plugin's exception say, become U+FFFD: the report parses.
std::string dumped(const Json& json) {
  // Indent of two, non-ASCII left unescaped; the replace handler writes U+FFFD where dump would
  // otherwise throw on invalid UTF-8.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

const char* statusName(CheckStatus status) {
  switch (status) {
    case CheckStatus::Pass:
      return "PASS";
    case CheckStatus::Warn:
      return "WARN";
    case CheckStatus::Fail:
      return "FAIL";
    case CheckStatus::Skip:
      return "SKIP";
  }
  return "";
}

CheckResult judge(const ValidationCheck& check, CheckFindings findings, bool strict) {
  CheckResult result;
  result.check = &check;
  // The order sets precedence: failures outweigh a skip, and a skip outweighs warnings, so
  // findings with both failures and warnings give Fail with only the failures as reasons. With
  // none of the three, the status stays CheckResult's default and reasons stay empty.
  if (!findings.failures.empty()) {
    result.status = CheckStatus::Fail;
    result.reasons = findings.failures;
  } else if (!findings.skipped.empty()) {
    result.status = CheckStatus::Skip;
    result.reasons = {findings.skipped};
  } else if (!findings.warnings.empty()) {
    // Under strict, warnings become a failure, but the reasons are still the warnings.
    result.status = strict ? CheckStatus::Fail : CheckStatus::Warn;
    result.reasons = findings.warnings;
  }
  // Moved only after the reasons were copied out of it.
  result.findings = std::move(findings);
  return result;
}

int ValidationSummary::count(CheckStatus status) const {
  int n = 0;
  for (const auto& result : results) {
    n += result.status == status ? 1 : 0;
  }
  return n;
}

namespace {

constexpr std::size_t kLineWidth = 100;  // what a CI log shows without wrapping
// A finding's first line is indented ten spaces and its continuation lines twelve, so wrapped text
// stands two columns further in.
constexpr char kFindingIndent[] = "          ";
constexpr char kContinuedIndent[] = "            ";

// The registered ids' width, so that every line's title starts in one column.
std::size_t idWidth() {
  std::size_t width = 0;
  for (const auto& check : validationChecks()) {
    // Goes over every registered check on each call, and writeResultLine calls it once per result.
    width = std::max(width, std::string(check.id).size());
  }
  return width;
}

// A finding's parts, as its "; " separates them: one line each when it is listed.
std::vector<std::string> parts(const std::string& finding) {
  // "a; b" gives "a" and "b"; a text without "; " gives itself; "a; " gives "a" and an empty last
  // part.
  std::vector<std::string> split;
  for (std::size_t start = 0;;) {
    const std::size_t end = finding.find("; ", start);
    split.push_back(finding.substr(start, end - start));
    if (end == std::string::npos) {
      return split;
    }
    start = end + 2;
  }
}

// The text at indent, broken at blanks so that each line fits the width (a word longer than a
// line stands alone); a command to copy ("replay: ...") is never broken.
void writeWrapped(const std::string& text, std::ostream& out) {
  std::string line = kFindingIndent;
  // A replay command stays on one line however long, so it can be copied whole; its words are
  // still joined by single blanks.
  const bool whole = text.starts_with("replay: ");
  // start may equal the size so the word after the last blank is still read; two blanks in a row
  // give an empty word.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(' ', start);
    end = end == std::string::npos ? text.size() : end;
    const std::string word = text.substr(start, end - start);
    // Only the first word after the finding indent counts as first, since continuation lines are
    // longer; a first word is placed even when it alone exceeds the width. With a 95-character
    // line and a 10-letter word, 95 + 1 + 10 > 100, so the line is written and the word starts the
    // next.
    const bool first = line.size() == sizeof kFindingIndent - 1;
    if (!first && !whole && line.size() + 1 + word.size() > kLineWidth) {
      out << line << "\n";
      line = std::string(kContinuedIndent) + word;
    } else {
      line += (first ? "" : " ") + word;
    }
    start = end + 1;
  }
  out << line << "\n";
}

}  // namespace

void writeResultLine(const CheckResult& result, std::ostream& out) {
  // A passing check shows its notes; every other status shows its reasons.
  const std::vector<std::string>& shown =
      result.status == CheckStatus::Pass ? result.findings.notes : result.reasons;
  std::string head = std::string("  ") + statusName(result.status) + "  " + result.check->id;
  // Eight is two blanks, a four-letter status and two blanks, so with ids up to 20 characters the
  // head is padded to 28 and every title starts at column 30.
  head.resize(std::max(head.size(), 8 + idWidth()), ' ');
  head += std::string("  ") + result.check->title;
  const std::string line = head + (shown.empty() ? "" : ": ") + joined(shown, "; ");
  // A result that fits the width is one line; otherwise the head stands alone and each ";
  // "-separated part of each finding is wrapped on lines of its own.
  if (line.size() <= kLineWidth) {
    out << line << "\n";
    return;
  }
  out << head << "\n";
  for (const std::string& finding : shown) {
    for (const std::string& part : parts(finding)) {
      writeWrapped(part, out);
    }
  }
}

void writeSummaryLine(const ValidationSummary& summary, std::ostream& out) {
  const std::size_t checks = summary.results.size();
  out << "Validation: " << counted(checks, "check", "checks") << ", "
      << summary.count(CheckStatus::Pass) << " passed, ";
  // Warned and skipped appear only when nonzero; passed and failed are always written.
  if (const int warned = summary.count(CheckStatus::Warn); warned > 0) {
    out << warned << " warned, ";
  }
  out << summary.count(CheckStatus::Fail) << " failed";
  if (const int skipped = summary.count(CheckStatus::Skip); skipped > 0) {
    out << ", " << skipped << " skipped";
  }
  out << "\n";
}

std::string jsonReport(const ValidationSummary& s) {
  Json checks = Json::array();
  for (const auto& result : s.results) {
    checks.push_back(jsonCheck(result));
  }
  // Json here is ordered_json, so keys keep the order written. The seed is a decimal string, or
  // null when absent, and an empty hash becomes null.
  const Json report = {
      {"schema", "corvane-host-validation"},
      {"schema_version", kReportSchemaVersion},
      {"complete", s.complete},
      {"interrupted", s.interrupted},
      {"host", {{"version", s.hostVersion}, {"interface_version", kCorvaneInterfaceVersion}}},
      {"module",
       {{"path", utf8Of(s.module)},
        {"sha256", s.moduleSha256.empty() ? Json(nullptr) : Json(s.moduleSha256)}}},
      {"seed", s.seed ? Json(std::to_string(*s.seed)) : Json(nullptr)},
      {"strict", s.strict},
      {"timeout_seconds", s.timeoutSeconds},
      {"summary",
       {{"checks", s.results.size()},
        {"passed", s.count(CheckStatus::Pass)},
        {"warned", s.count(CheckStatus::Warn)},
        {"failed", s.count(CheckStatus::Fail)},
        {"skipped", s.count(CheckStatus::Skip)}}},
      {"checks", std::move(checks)}};
  return dumped(report);
}

namespace {

// The module's file name, as the suite is named: the same on every machine, and one plugin's
// results apart from another's.
std::string moduleName(const std::filesystem::path& module) {
  return utf8Of(module.filename());
}

// The cases' class: the host's, then the module's name without its suffix, with no dot in it
// (a reader takes what stands before the last dot for a package).
std::string caseClass(const std::filesystem::path& module) {
  // "plugin.v2.so" has stem "plugin.v2", giving class "corvane-host.validate.plugin_v2".
  std::string stem = utf8Of(module.stem());
  std::replace(stem.begin(), stem.end(), '.', '_');
  return "corvane-host.validate." + stem;
}

void junitCase(const CheckResult& r, const std::string& classname, std::ostream& out) {
  // A warning passes, yet a reader shows it: the case's status says WARN, and its standard
  // error, which readers show beside a case, holds the reasons.
  out << "    <testcase classname=\"" << xmlText(classname) << "\" name=\"" << xmlText(r.check->id)
      << "\" time=\"" << seconds(r.seconds) << "\" status=\"" << statusName(r.status) << "\">\n";
  // The failure element takes the first reason as its message and all reasons, one per line, as
  // its body.
  const std::string reasons = xmlText(joined(r.reasons, "\n"));
  const std::string first = r.reasons.empty() ? "" : xmlText(r.reasons.front());
  // Pass and Warn get neither element, so readers count both as passed.
  if (r.status == CheckStatus::Skip) {
    out << "      <skipped message=\"" << first << "\"/>\n";
  } else if (r.status == CheckStatus::Fail) {
    out << "      <failure message=\"" << first << "\" type=\"FAIL\">" << reasons << "</failure>\n";
  }
  // Standard output holds the title, then each note, one per line.
  std::vector<std::string> shown = {r.check->title};
  shown.insert(shown.end(), r.findings.notes.begin(), r.findings.notes.end());
  out << "      <system-out>" << xmlText(joined(shown, "\n")) << "</system-out>\n";
  if (r.status == CheckStatus::Warn) {
    // Each reason gets its own prefix: reasons a and b give "WARN: a", newline, "WARN: b".
    out << "      <system-err>" << xmlText("WARN: " + joined(r.reasons, "\nWARN: "))
        << "</system-err>\n";
  }
  out << "    </testcase>\n";
}

void junitProperty(const char* name, const std::string& value, std::ostream& out) {
  // The name is not escaped; every call in this file passes a fixed name.
  out << "      <property name=\"" << name << "\" value=\"" << xmlText(value) << "\"/>\n";
}

}  // namespace

std::string junitReport(const ValidationSummary& s) {
  // The sum of the checks' own times, not the run's wall time.
  double total = 0;
  for (const auto& r : s.results) {
    total += r.seconds;
  }
  // A run that did not complete says so as an error of its own, so that no reader takes it for
  // a clean run.
  const int errors = s.complete ? 0 : 1;
  // The same counts go on both testsuites and testsuite, and tests includes the extra error case:
  // five results in an incomplete run give tests="6" errors="1".
  const std::string counts = " tests=\"" + std::to_string(s.results.size() + errors) +
                             "\" failures=\"" + std::to_string(s.count(CheckStatus::Fail)) +
                             "\" errors=\"" + std::to_string(errors) + "\" time=\"" +
                             seconds(total) + "\"";
  const std::string classname = caseClass(s.module);
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"corvane-host --validate\"" << counts << ">\n"
      << "  <testsuite name=\"" << xmlText(moduleName(s.module)) << "\"" << counts << " skipped=\""
      << s.count(CheckStatus::Skip) << "\">\n"
      << "    <properties>\n";
  junitProperty("host.version", s.hostVersion, out);
  junitProperty("module.path", utf8Of(s.module), out);
  // Written even when empty, where the JSON report writes null.
  junitProperty("module.sha256", s.moduleSha256, out);
  if (s.seed) {
    junitProperty("seed", std::to_string(*s.seed), out);
  }
  // JUnit has no count for warnings, so it is carried as a property.
  junitProperty("warned", std::to_string(s.count(CheckStatus::Warn)), out);
  out << "    </properties>\n";
  for (const auto& r : s.results) {
    junitCase(r, classname, out);
  }
  if (!s.complete) {
    // The extra case that carries the error; interrupted chooses which message it gives.
    out << "    <testcase classname=\"" << xmlText(classname) << "\" name=\"run\" time=\"0\">\n"
        << "      <error message=\""
        << (s.interrupted ? "the validation run was interrupted"
                          : "the validation run did not complete")
        << "\"/>\n    </testcase>\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
  return out.str();
}

void listChecks(std::ostream& out, bool json) {
  const auto& checks = validationChecks();
  if (json) {
    Json list = Json::array();
    for (const auto& check : checks) {
      list.push_back({{"id", check.id}, {"title", check.title}, {"needs", needsName(check.needs)}});
    }
    out << dumped({{"schema", "corvane-host-checks"},
                   {"schema_version", kCheckListSchemaVersion},
                   {"checks", std::move(list)}});
    return;
  }
  const std::size_t width = idWidth();
  for (const auto& check : checks) {
    // setw applies only to the id that follows, padding it to two past the longest id so every
    // title starts in one column.
    out << std::left << std::setw(static_cast<int>(width + 2)) << check.id << check.title << "\n";
  }
}

}  // namespace host
