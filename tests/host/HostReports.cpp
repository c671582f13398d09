/*
 * Runs the host for the tests and pulls one check's result out of its JSON, JUnit or text report.
 * runOneCheck runs a single check on a module, reads report.json back and picks the entry with
 * checkInReport. junitCase and textResult search report text for the host's printed layout instead
 * of parsing it. Missing reports or checks give null JSON or empty strings.
 */
#include "HostReports.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "HostRun.h"
#include "WorkDir.h"

namespace testing_support {

namespace fs = std::filesystem;

nlohmann::json listedChecks() {
  ScopedWorkDir dir;
  const HostRun run = runHost({"--list-checks", "--json"});
  EXPECT_EQ(run.result.exitCode, 0) << run.errors;
  return nlohmann::json::parse(run.result.output)["checks"];
}

nlohmann::json readJsonReport(const fs::path& path) {
  const std::optional<std::string> text = readFile(path);
  return text ? nlohmann::json::parse(*text) : nlohmann::json();
}

nlohmann::json checkInReport(const nlohmann::json& report, const std::string& id) {
  for (const auto& check : report["checks"]) {
    if (check["id"] == id) {
      return check;
    }
  }
  return nlohmann::json();
}

std::string junitCase(const std::string& report, const std::string& id) {
  // The id sits between the name quotes and the time attribute, so id "ab" doesn't match
  // name="abc"; rfind then walks back to that element's start.
  const std::size_t named = report.find("\" name=\"" + id + "\" time=");
  const std::size_t at = report.rfind("<testcase classname=\"", named);
  return named == std::string::npos || at == std::string::npos
             ? ""
             : report.substr(at, report.find("</testcase>", at) - at);
}

std::string textResult(const std::string& output, const std::string& id) {
  std::istringstream lines(output);
  std::string result;
  bool found = false;
  bool listed = false;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t text = line.find_first_not_of(' ');
    // A check line has a four-letter status at column 2 and its id at column 8: "  PASS  record
    // Layout" gives "PASS  Layout"; a later line for the same id replaces it.
    if (text == 2 && line.size() > 8) {  // "  STATUS  id  title"
      const std::string rest = line.substr(8);
      found = rest.substr(0, rest.find(' ')) == id;
      listed = false;
      if (found) {
        const std::size_t title = rest.find_first_not_of(' ', rest.find(' '));
        result = line.substr(2, 4) + "  " + rest.substr(title);
      }
    } else if (found && text == 12) {  // a finding's line, wrapped
      result += " " + line.substr(text);
    } else if (found && text == 10) {  // a finding, listed
      result += (listed ? "; " : ": ") + line.substr(text);
      listed = true;
    } else {
      found = false;
    }
  }
  return result;
}
std::vector<std::string> textsOf(const nlohmann::json& list) {
  std::vector<std::string> texts;
  for (const auto& text : list) {
    texts.push_back(text.get<std::string>());
  }
  return texts;
}

nlohmann::json runOneCheck(const std::string& moduleName, const std::string& id,
                           const std::vector<std::string>& more) {
  std::vector<std::string> arguments = {"--validate", "--check", id, "--report-json",
                                        "report.json"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  arguments.push_back(module(moduleName).string());
  const HostRun run = runHost(arguments);
  // Only a started process is required, so a check that fails and makes the host exit nonzero
  // still yields its entry.
  EXPECT_TRUE(run.result.started);
  return checkInReport(readJsonReport("report.json"), id);
}

}  // namespace testing_support
