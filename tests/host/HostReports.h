#pragma once

// The reports a validation writes, read back for the tests of the program.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The registered checks, as --list-checks --json gives them.
nlohmann::json listedChecks();

// A report the host wrote, parsed; null when it is missing.
nlohmann::json readJsonReport(const std::filesystem::path& path);

// The report's entry for the check with that id; null when there is none.
nlohmann::json checkInReport(const nlohmann::json& report, const std::string& id);

// The JUnit report's testcase element for the check with that id; empty when there is none.
std::string junitCase(const std::string& report, const std::string& id);

// A check's result as the text report gives it, its listed and wrapped lines joined back:
// "STATUS  title: finding; finding"; empty when the report has no line for that id.
std::string textResult(const std::string& output, const std::string& id);

// The reasons or notes of a check's report, as a list.
std::vector<std::string> textsOf(const nlohmann::json& list);

// One check run alone on a module, with more arguments, as its JSON report gives it.
nlohmann::json runOneCheck(const std::string& moduleName, const std::string& id,
                           const std::vector<std::string>& more = {});

}  // namespace testing_support
