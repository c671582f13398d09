// The validator's report writers and the module digest, in-process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CaseName.h"
#include "JunitSchema.h"
#include "WorkDir.h"
#include "platform/Sha256.h"
#include "validate/CheckRegistry.h"
#include "validate/ValidationReport.h"

using namespace host;
using testing_support::ScopedWorkDir;
using testing_support::writeFile;

namespace {

// One SHA-256 case: the bytes written to the module file and the lowercase hex digest that
// sha256OfFile must give for them; name labels the generated test through PRINT_CASE_AS.
struct DigestCase {
  const char* name;
  std::string bytes;
  const char* digest;
};
PRINT_CASE_AS(DigestCase, name)

class ModuleDigest : public testing::TestWithParam<DigestCase> {};

// Files shorter and longer than one read, so the digest is fed in several pieces.
TEST_P(ModuleDigest, IsTheFilesSha256) {
  ScopedWorkDir dir;
  // The digest is taken from a file on disk rather than from memory, so writeFile puts the case's
  // bytes into the scoped work folder first.
  writeFile("module.bin", GetParam().bytes);
  std::string digest;
  std::string reason;
  // A false return leaves the digest unusable, so the test stops here and prints the reason it
  // gave.
  ASSERT_TRUE(sha256OfFile("module.bin", digest, reason)) << reason;
  EXPECT_EQ(digest, GetParam().digest);
}

// The million-byte case is longer than one read, so it drives the digest through several update
// steps; the empty case feeds it no bytes at all.
INSTANTIATE_TEST_SUITE_P(
    Fips180, ModuleDigest,
    testing::Values(DigestCase{"Empty", "",
                               "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                    DigestCase{"Abc", "abc",
                               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                    DigestCase{"MillionA", std::string(1000000, 'a'),
                               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    testing_support::ByName());

TEST(ModuleDigestOfNothing, SaysTheFileCannotBeRead) {
  ScopedWorkDir dir;
  std::string digest;
  std::string reason;
  EXPECT_FALSE(sha256OfFile("missing.bin", digest, reason));
  // A missing file gives false with exactly this reason text, which report lines quote as it
  // stands.
  EXPECT_EQ(reason, "cannot be read");
}

// A summary whose texts hold what a plugin's exception may say: quotes, markup, control bytes
// and bytes that are no UTF-8.
ValidationSummary hostileSummary(bool complete) {
  ValidationSummary summary;
  summary.hostVersion = "0.12";
  summary.module = "module.so";
  summary.complete = complete;
  // Any check works here; the first listed one is enough to carry the findings.
  const ValidationCheck& check = validationChecks().front();
  CheckFindings findings;
  // Quotes and markup test escaping, the two control bytes and the tab test control characters,
  // and the trailing bytes are not valid UTF-8.
  findings.fail("\"quoted\" <b>&amp;</b> \x01\x1f tab\t \xff\xc3(");
  findings.note("Ελληνικά");
  findings.measure("median_us", 0.25);
  // judge runs before the crash is recorded, so the status comes from the findings alone
  // (non-strict), and the crash only adds to the child's end.
  CheckResult result = judge(check, findings, false);
  result.end.kind = ChildEnd::Kind::Crashed;
  result.end.crash = "signal 11 (Segmentation fault)";
  summary.results.push_back(result);
  return summary;
}

TEST(JsonReport, ParsesAndKeepsWhatThePluginSaid) {
  const nlohmann::json report = nlohmann::json::parse(jsonReport(hostileSummary(true)));
  EXPECT_EQ(report["schema_version"], kReportSchemaVersion);
  EXPECT_EQ(report["complete"], true);
  // hostileSummary never sets a seed, so the report must write null rather than a number such as
  // 0.
  EXPECT_TRUE(report["seed"].is_null());
  const auto& check = report["checks"][0];
  EXPECT_EQ(check["id"], validationChecks().front().id);
  EXPECT_EQ(check["status"], "FAIL");
  // Control bytes and the tab survive the JSON round trip, while each of the two invalid bytes
  // comes back as one three-byte replacement character.
  EXPECT_EQ(check["reasons"][0],
            "\"quoted\" <b>&amp;</b> \x01\x1f tab\t \xEF\xBF\xBD\xEF\xBF\xBD(");
  EXPECT_EQ(check["notes"][0], "Ελληνικά");
  EXPECT_EQ(check["measurements"]["median_us"], 0.25);
  EXPECT_EQ(check["child"]["ended"], "crashed");
  EXPECT_EQ(check["child"]["crash"], "signal 11 (Segmentation fault)");
}

// Readers that keep every number as a double (JavaScript, jq 1.6) would give another seed for
// one above 2^53; as a string every reader keeps its digits, up to the largest seed.
TEST(JsonReport, TheSeedIsExactDigitsForEveryReader) {
  ValidationSummary summary = hostileSummary(true);
  // The largest 64-bit unsigned value, which no double holds exactly.
  summary.seed = 18446744073709551615ull;
  const std::string text = jsonReport(summary);
  // The raw text is searched as well as the parsed value, to prove the seed is written as a quoted
  // string and not as a number that a parser might round.
  EXPECT_NE(text.find("\"seed\": \"18446744073709551615\""), std::string::npos) << text;
  EXPECT_EQ(nlohmann::json::parse(text)["seed"], "18446744073709551615");
  summary.seed = 9007199254740993ull;  // 2^53 + 1, the first a double cannot hold
  EXPECT_EQ(nlohmann::json::parse(jsonReport(summary))["seed"], "9007199254740993");
}

TEST(JsonReport, AnIncompleteRunSaysSo) {
  const nlohmann::json report = nlohmann::json::parse(jsonReport(hostileSummary(false)));
  EXPECT_EQ(report["complete"], false);
}

TEST(JunitReport, EscapesMarkupAndCountsTheFailure) {
  const std::string report = junitReport(hostileSummary(true));
  // Only the one failed check counts as a failure; a complete run adds no error.
  EXPECT_NE(report.find("failures=\"1\" errors=\"0\""), std::string::npos) << report;
  // Each of the two control bytes becomes '?', the tab is kept, and the already-escaped "&amp;" is
  // escaped again.
  EXPECT_NE(report.find("&quot;quoted&quot; &lt;b&gt;&amp;amp;&lt;/b&gt; ?? tab\t"),
            std::string::npos)
      << report;
  // Neither a control byte nor an invalid byte may reach the XML, or a strict parser would reject
  // the file.
  EXPECT_EQ(report.find('\x01'), std::string::npos);
  EXPECT_EQ(report.find("\xff"), std::string::npos);
}

TEST(JunitReport, AnIncompleteRunIsAnError) {
  const std::string report = junitReport(hostileSummary(false));
  // A cut-short run is counted as one error on top of any failures, with a fixed message.
  EXPECT_NE(report.find("errors=\"1\""), std::string::npos) << report;
  EXPECT_NE(report.find("<error message=\"the validation run did not complete\"/>"),
            std::string::npos)
      << report;
}

// Every form a report takes, against the schema CI tools read: the placeholder before the
// first check, a run with hostile texts, complete or cut short.
TEST(JunitReport, EveryFormMeetsTheJunitSchema) {
  ScopedWorkDir dir;
  ValidationSummary placeholder;
  placeholder.hostVersion = "0.12";
  // No results at all: the report written before the first check has run.
  placeholder.module = "/builds/me/skydash.so";
  ValidationSummary warned = hostileSummary(true);
  CheckFindings stall;
  stall.warn("the 99th percentile is above 1 ms");
  // With strict false this check's warning stays a WARN, so the XML must express a warned case
  // too.
  warned.results.push_back(judge(validationChecks().back(), stall, false));
  const std::pair<const char*, ValidationSummary> forms[] = {{"warned", warned},
                                                             {"placeholder", placeholder},
                                                             {"complete", hostileSummary(true)},
                                                             {"cut", hostileSummary(false)}};
  for (const auto& [name, summary] : forms) {
    const std::string file = std::string(name) + ".xml";
    writeFile(file, junitReport(summary));
    // An empty string means the file met the schema; anything else is the validator's complaint,
    // reported with the form's name.
    EXPECT_EQ(testing_support::junitSchemaErrors(file), "") << name;
  }
}

// Findings and strictness in, the status judge must give out.
struct StatusCase {
  const char* name;
  CheckFindings findings;
  bool strict;
  CheckStatus status;
};
PRINT_CASE_AS(StatusCase, name)

class CheckStatuses : public testing::TestWithParam<StatusCase> {};

TEST_P(CheckStatuses, FollowTheFindings) {
  const StatusCase& c = GetParam();
  // Statuses are compared by name so that a mismatch prints readable words instead of enum values.
  EXPECT_EQ(statusName(judge(validationChecks().front(), c.findings, c.strict).status),
            std::string(statusName(c.status)));
}

// Builds findings directly from their fields, including a skip reason that none of the
// CheckFindings calls used above set.
CheckFindings findings(std::vector<std::string> failures, std::vector<std::string> warnings,
                       std::string skipped = "") {
  CheckFindings f;
  f.failures = std::move(failures);
  f.warnings = std::move(warnings);
  f.skipped = std::move(skipped);
  return f;
}

// Precedence traced by the cases: a failure beats both warnings and a skip, strict turns a lone
// warning into FAIL, and a skip reason with no failure gives SKIP.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckStatuses,
    testing::Values(StatusCase{"Nothing", findings({}, {}), false, CheckStatus::Pass},
                    StatusCase{"Warning", findings({}, {"slow"}), false, CheckStatus::Warn},
                    StatusCase{"StrictWarning", findings({}, {"slow"}), true, CheckStatus::Fail},
                    StatusCase{"Failure", findings({"bad"}, {"slow"}), false, CheckStatus::Fail},
                    StatusCase{"Skipped", findings({}, {}, "not here"), false, CheckStatus::Skip},
                    StatusCase{"FailureBeatsSkip", findings({"bad"}, {}, "not here"), false,
                               CheckStatus::Fail}),
    testing_support::ByName());

}  // namespace
