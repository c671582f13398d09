// memory-errors where valgrind is not on PATH.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "HostReports.h"
#include "HostRun.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "platform/Memcheck.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

TEST(HostValidateMemoryErrors, IsSkippedWithTheReasonWithoutValgrindOnPath) {
  ScopedWorkDir dir;
  fs::create_directory("no-programs");
  SubprocessOptions options;
  options.timeoutSeconds = 120;
  // PATH holds only an empty folder, so no valgrind can be found on it.
  options.environment = {{"PATH", (fs::current_path() / "no-programs").string()}};
  const SubprocessResult result =
      runSubprocess(builtProgram("corvane-host"),
                    {"--validate", "--strict", "--check", "memory-errors", "--report-json",
                     "report.json", module("skydash").string()},
                    options);
  // Even with --strict a skipped check leaves the exit code at 0.
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const nlohmann::json check = checkInReport(readJsonReport("report.json"), "memory-errors");
  EXPECT_EQ(check["status"], "SKIP") << check.dump();
#if defined(SKYDASH_SANITIZED)
  // In a sanitized build the expected reason is whatever whyNoMemcheck reports, not the PATH
  // message.
  const std::string reason = host::whyNoMemcheck();
#else
  const std::string reason = "valgrind is not installed here (no valgrind on PATH)";
#endif
  // The reasons must be exactly a one-element array with that text.
  EXPECT_EQ(check["reasons"], nlohmann::json::array({reason})) << check.dump();
}

}  // namespace
