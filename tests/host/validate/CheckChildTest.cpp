// The word between a check's parent and its child: the request and the verdict as documents,
// every field of each read back as it was written, whatever bytes it holds, and a document that
// is not one refused with why.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CaseName.h"
#include "WorkDir.h"
#include "common/Utf8Path.h"
#include "common/Utf8Text.h"
#include "validate/CheckChild.h"

using namespace host;
namespace fs = std::filesystem;
using testing_support::ScopedWorkDir;
using testing_support::writeFile;

namespace {

// Builds a string of every byte value from first up to 0xFF in rising order. everyByte(0x00)
// therefore starts with a NUL, which only a std::string of explicit length can hold. The cast to
// char keeps values above 0x7F as the same byte.
std::string everyByte(int first) {
  std::string bytes;
  for (int byte = first; byte <= 0xFF; ++byte) {
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

// The document as written, read back; the test fails when it is refused.
CheckChildRequest readBack(const CheckChildRequest& written) {
  // Writes with requestText and reads back with readRequestText. EXPECT_TRUE rather than
  // ASSERT_TRUE still hands back what was read, so the caller goes on to compare each field.
  CheckChildRequest read;
  std::string reason;
  EXPECT_TRUE(readRequestText(requestText(written), read, reason)) << reason;
  return read;
}

// The same round trip for a verdict, through verdictText and readVerdictText.
CheckFindings readBack(const CheckFindings& written) {
  CheckFindings read;
  std::string reason;
  EXPECT_TRUE(readVerdictText(verdictText(written), read, reason)) << reason;
  return read;
}

// Texts as a plugin may give them: a reason with its output, an event's name.
struct TextCase {
  const char* name;
  std::string text;
};
PRINT_CASE_AS(TextCase, name)

class ChildWord : public testing::TestWithParam<TextCase> {
 protected:
  // Each helper derives its texts from this parameter, so every case runs the same round trips on
  // its own bytes.
  const std::string& text() const { return GetParam().text; }
  // Another text, so that a field read from the wrong place shows.
  std::string other() const { return text() + "\t2"; }
  // A path of the text where a path can hold its bytes: a Windows path is UTF-16.
  fs::path path(const std::string& text) const {
#if defined(_WIN32)
    // On Windows, text that is not well-formed UTF-8 cannot become a UTF-16 path, so the fixed
    // text "no-utf-8" is used. The path fields then round-trip that text instead of the case's
    // bytes.
    return pathFromUtf8(isWellFormedUtf8(text) ? text : "no-utf-8");
#else
    // Elsewhere the bytes go into the path unchanged.
    return pathFromUtf8(text);
#endif
  }
};

// Lists one task of each ChildTask alternative, starting with the empty monostate. text and other
// fill ReplaceDataFile's two fields in that order, so a reader that swapped them would fail.
std::vector<ChildTask> everyTask(const fs::path& path, const std::string& text,
                                 const std::string& other) {
  return {std::monostate(), ProbeTargets{}, PlayScript{path}, FindDataFiles{},
          ReplaceDataFile{text, other}};
}

// One answer of each ChildAnswer alternative. TargetsFound holds two lists of different lengths,
// one with an empty text, so lengths and empty elements must survive as well.
std::vector<ChildAnswer> everyAnswer(const std::string& text, const std::string& other) {
  return {std::monostate(),    TargetsFound{{text, other}, {other, text, ""}},
          ScriptThrew{text},   ScriptLeftSomething{},
          ScriptInvalid{text}, DataFilesFound{{other, text}}};
}

// Each path field holds a different value derived from the text, the verdict path with "/verdict"
// appended. A field read from another field's place would therefore not compare equal. The task's
// variant index in the message names the alternative that failed.
TEST_P(ChildWord, RequestReadsBackAsWritten) {
  for (const ChildTask& task : everyTask(path(other()), text(), other())) {
    const CheckChildRequest written{text(), path(text()), path(other()), path(text() + "/verdict"),
                                    task};
    const CheckChildRequest read = readBack(written);
    EXPECT_EQ(read.checkId, written.checkId);
    EXPECT_EQ(read.module, written.module);
    EXPECT_EQ(read.workFolder, written.workFolder);
    EXPECT_EQ(read.verdict, written.verdict);
    EXPECT_EQ(read.task, written.task) << "task " << task.index();
  }
}

// The notes include an empty text and a repeated one, so order and duplicates must survive.
// Measurements are compared name then value, after ASSERT_EQ on their sizes keeps the indexing in
// range.
TEST_P(ChildWord, VerdictReadsBackAsWritten) {
  for (const ChildAnswer& answer : everyAnswer(text(), other())) {
    CheckFindings written;
    written.failures = {text(), other()};
    written.warnings = {other()};
    written.notes = {text(), "", text()};
    written.measurements = {{text(), 1.5}, {other(), -2}};
    written.skipped = text();
    written.answer = answer;
    const CheckFindings read = readBack(written);
    EXPECT_EQ(read.failures, written.failures);
    EXPECT_EQ(read.warnings, written.warnings);
    EXPECT_EQ(read.notes, written.notes);
    ASSERT_EQ(read.measurements.size(), written.measurements.size());
    for (std::size_t i = 0; i < read.measurements.size(); ++i) {
      EXPECT_EQ(read.measurements[i].name, written.measurements[i].name);
      EXPECT_EQ(read.measurements[i].value, written.measurements[i].value);
    }
    EXPECT_EQ(read.skipped, written.skipped);
    EXPECT_EQ(read.answer, written.answer) << "answer " << answer.index();
  }
}

// The texts cover control characters; quotes, braces and backslash sequences that a JSON writer
// must escape; valid UTF-8 and the malformed sequences the case names say; an embedded NUL; and
// every byte value. The (pointer, length) constructor keeps the NUL in "a\0b", which a plain
// literal would cut short.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChildWord,
    testing::Values(TextCase{"Empty", ""}, TextCase{"Plain", "Function TAGame.Car_TA.OnJump"},
                    TextCase{"TabsAndNewLines", "a\tb\nc\r\nd\\t\\n"},
                    TextCase{"QuotesAndBraces", "\"{\"bytes\": [1]}\" \\u0041"},
                    TextCase{"Utf8", "テスト Ελληνικά € \xF0\x9F\x9A\x97"},
                    TextCase{"ByteFF", "boom \xFF!"}, TextCase{"CutSequence", "cut \xE2\x82"},
                    TextCase{"Overlong", "\xC0\xAF"}, TextCase{"Surrogate", "\xED\xA0\x80"},
                    TextCase{"AboveUnicode", "\xF4\x90\x80\x80"},
                    TextCase{"NulInside", std::string("a\0b", 3)},
                    TextCase{"EveryByteFrom01", everyByte(0x01)},
                    TextCase{"EveryByteFrom00", everyByte(0x00)}),
    testing_support::ByName());

struct NumberCase {
  const char* name;
  double value;
};
PRINT_CASE_AS(NumberCase, name)

class MeasurementValue : public testing::TestWithParam<NumberCase> {};

// NaN is checked with isnan, since it never equals itself. Any other value must also keep its sign
// bit, because -0.0 == 0.0 is true and only signbit tells them apart.
TEST_P(MeasurementValue, ReadsBackAsWritten) {
  CheckFindings written;
  written.measure("value", GetParam().value);
  const CheckFindings read = readBack(written);
  ASSERT_EQ(read.measurements.size(), 1u);
  const double value = read.measurements[0].value;
  if (std::isnan(GetParam().value)) {
    EXPECT_TRUE(std::isnan(value)) << value;
  } else {
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(std::signbit(value), std::signbit(GetParam().value));
  }
}

// Infinities and NaN are no JSON numbers, so reading them back shows the document carries them in
// some other form. max, lowest and the smallest subnormal test that no digits are lost.
INSTANTIATE_TEST_SUITE_P(
    Numbers, MeasurementValue,
    testing::Values(NumberCase{"Zero", 0.0}, NumberCase{"NegativeZero", -0.0},
                    NumberCase{"Tenth", 0.1}, NumberCase{"Events", 1'000'008},
                    NumberCase{"Largest", std::numeric_limits<double>::max()},
                    NumberCase{"Lowest", std::numeric_limits<double>::lowest()},
                    NumberCase{"Subnormal", std::numeric_limits<double>::denorm_min()},
                    NumberCase{"Infinity", std::numeric_limits<double>::infinity()},
                    NumberCase{"NegativeInfinity", -std::numeric_limits<double>::infinity()},
                    NumberCase{"NotANumber", std::numeric_limits<double>::quiet_NaN()}),
    testing_support::ByName());

// A document that is not a request or a verdict, and what its refusal must name.
struct MalformedCase {
  // A fragment that must appear somewhere in the refusal's reason, not the whole text.
  const char* name;
  std::string text;
  const char* reason;
};
PRINT_CASE_AS(MalformedCase, name)

const std::string kRequest =
    R"({"check": "events", "module": "/m.so", "work_folder": "/w", "verdict": "/v", )";
// The same open prefix for a verdict, missing only its answer.
const std::string kVerdict =
    R"({"failures": [], "warnings": [], "notes": [], "measurements": [], "skipped": "", )";

class MalformedRequest : public testing::TestWithParam<MalformedCase> {};

// checkId is set before the read and must still hold it afterwards, so a refused document leaves
// the target as it was.
TEST_P(MalformedRequest, IsRefusedWithWhy) {
  CheckChildRequest request;
  request.checkId = "untouched";
  std::string reason;
  EXPECT_FALSE(readRequestText(GetParam().text, request, reason));
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
  EXPECT_EQ(request.checkId, "untouched");
}

// A refusal names the path of the bad field, with nested fields joined by dots. A script given as
// {"bytes": [...]} must be a list of integers from 0 to 255 and nothing else. 256, -1, a string
// instead of a list, and an extra key beside "bytes" are each refused as "not a text".
INSTANTIATE_TEST_SUITE_P(
    Documents, MalformedRequest,
    testing::Values(
        MalformedCase{"Nothing", "", "not JSON"},
        MalformedCase{"NotJson", "--run-check events", "not JSON"},
        MalformedCase{"CutShort", kRequest + R"("task": {"kind": "play-scr)", "not JSON"},
        MalformedCase{"NotAnObject", R"(["events"])", "not a JSON object"},
        MalformedCase{"NoCheck", R"({"module": "/m.so"})", "'check' is missing"},
        MalformedCase{"CheckNotText", R"({"check": 7})", "'check' is not a text"},
        MalformedCase{"NoTask", kRequest.substr(0, kRequest.size() - 2) + "}", "'task' is missing"},
        MalformedCase{"TaskNotObject", kRequest + R"("task": "probe-targets"})",
                      "'task' is not an object"},
        MalformedCase{"TaskWithoutKind", kRequest + R"("task": {}})", "'task.kind' is missing"},
        MalformedCase{"UnknownTask", kRequest + R"("task": {"kind": "dance"}})",
                      "'task.kind' names no message: dance"},
        MalformedCase{"TaskFieldMissing",
                      kRequest + R"("task": {"kind": "replace-data-file", "file": "a"}})",
                      "'task.replacement' is missing"},
        MalformedCase{"ByteAboveFF",
                      kRequest + R"("task": {"kind": "play-script", )" +
                          R"("script": {"bytes": [47, 256]}}})",
                      "'task.script' is not a text"},
        MalformedCase{
            "NegativeByte",
            kRequest + R"("task": {"kind": "play-script", )" + R"("script": {"bytes": [-1]}}})",
            "'task.script' is not a text"},
        MalformedCase{
            "BytesNotList",
            kRequest + R"("task": {"kind": "play-script", )" + R"("script": {"bytes": "2f"}}})",
            "'task.script' is not a text"},
        MalformedCase{"BytesAndMore",
                      kRequest + R"("task": {"kind": "play-script", )" +
                          R"("script": {"bytes": [47], "x": 1}}})",
                      "'task.script' is not a text"}),
    testing_support::ByName());

class MalformedVerdict : public testing::TestWithParam<MalformedCase> {};

// A failure recorded before the read must be the only one afterwards, so a refused verdict leaves
// the findings as they were.
TEST_P(MalformedVerdict, IsRefusedWithWhy) {
  CheckFindings findings;
  findings.fail("untouched");
  std::string reason;
  EXPECT_FALSE(readVerdictText(GetParam().text, findings, reason));
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
  EXPECT_EQ(findings.failures, std::vector<std::string>{"untouched"});
}

// Elements are named by their index in brackets, as in failures[1] and measurements[0].value.
// Tab-separated lines are no JSON and are refused. "probe-targets" is a task kind, not an answer
// kind, so it names no answer.
INSTANTIATE_TEST_SUITE_P(
    Documents, MalformedVerdict,
    testing::Values(
        MalformedCase{"Nothing", "", "not JSON"},
        MalformedCase{"TheOldLines", "fail\tboom\nnote\tsaid\n", "not JSON"},
        MalformedCase{"CutShort", kVerdict + R"("answer": nu)", "not JSON"},
        MalformedCase{"NotAnObject", "42", "not a JSON object"},
        MalformedCase{"NoFailures", R"({"warnings": []})", "'failures' is missing"},
        MalformedCase{"FailuresNotList", R"({"failures": "boom"})", "'failures' is not a list"},
        MalformedCase{"FailureNotText", R"({"failures": ["a", null]})",
                      "'failures[1]' is not a text"},
        MalformedCase{"MeasurementWithoutValue",
                      R"({"failures": [], "warnings": [], "notes": [], )"
                      R"("measurements": [{"name": "events"}]})",
                      "'measurements[0].value' is missing"},
        MalformedCase{"MeasurementNotNumber",
                      R"({"failures": [], "warnings": [], "notes": [], )"
                      R"("measurements": [{"name": "events", "value": "many"}]})",
                      "'measurements[0].value' is not a number"},
        MalformedCase{"MeasurementNotObject",
                      R"({"failures": [], "warnings": [], "notes": [], "measurements": [3]})",
                      "'measurements[0]' is not an object"},
        MalformedCase{"NoAnswer", kVerdict.substr(0, kVerdict.size() - 2) + "}",
                      "'answer' is missing"},
        MalformedCase{"UnknownAnswer", kVerdict + R"("answer": {"kind": "probe-targets"}})",
                      "'answer.kind' names no message: probe-targets"},
        MalformedCase{"AnswerFieldNotList",
                      kVerdict + R"("answer": {"kind": "data-files-found", "files": "a"}})",
                      "'answer.files' is not a list"}),
    testing_support::ByName());

// Bytes that are no UTF-8 name a path on POSIX, where a path is bytes, and none on Windows.
TEST(ChildRequest, APathThatIsNoUtf8IsAPathOnlyWherePathsAreBytes) {
  // The module is given as a bytes object rather than a text, and the task is null. On POSIX the
  // read succeeds and the native path holds exactly those bytes. On Windows it is refused with the
  // fixed reason below.
  CheckChildRequest request;
  std::string reason;
  const bool read =
      readRequestText(R"({"check": "events", "module": {"bytes": [47, 255]}, "work_folder": "/w", )"
                      R"("verdict": "/v", "task": null})",
                      request, reason);
#if defined(_WIN32)
  EXPECT_FALSE(read);
  EXPECT_EQ(reason, "'module' is no path on this system");
#else
  ASSERT_TRUE(read) << reason;
  EXPECT_EQ(request.module.native(), "/\xFF");
#endif
}

// A missing file returns false and empties a reason that held "stale", so a caller can tell a
// missing verdict (empty reason) from a malformed one.
TEST(ChildVerdictFile, MissingIsNoVerdictWithoutReason) {
  ScopedWorkDir dir;
  CheckFindings findings;
  std::string reason = "stale";
  EXPECT_FALSE(readVerdict("no.verdict", findings, reason));
  EXPECT_EQ(reason, "");
}

// A malformed file returns false with a non-empty reason and adds no failures.
TEST(ChildVerdictFile, MalformedIsNoVerdictWithReason) {
  ScopedWorkDir dir;
  writeFile("bad.verdict", "fail\tboom\n");
  CheckFindings findings;
  std::string reason;
  EXPECT_FALSE(readVerdict("bad.verdict", findings, reason));
  EXPECT_NE(reason, "");
  EXPECT_TRUE(findings.failures.empty());
}

// A verdict written to a file with verdictText reads back through readVerdict. This includes a
// failure with a raw byte and an answer set through tellPlan.
TEST(ChildVerdictFile, WrittenIsRead) {
  ScopedWorkDir dir;
  CheckFindings written;
  written.fail("boom \xFF");
  written.tellPlan(ScriptThrew{"std::runtime_error escaped onLoad"});
  writeFile("good.verdict", verdictText(written));
  CheckFindings read;
  std::string reason;
  ASSERT_TRUE(readVerdict("good.verdict", read, reason)) << reason;
  EXPECT_EQ(read.failures, written.failures);
  EXPECT_EQ(read.answer, written.answer);
}

// The child's side of a request it cannot use: exit status 2, no crash, no check run.
struct RequestFileCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* requestText;  // written to "check.request" when not null
};
PRINT_CASE_AS(RequestFileCase, name)

class ChildGivenABadRequest : public testing::TestWithParam<RequestFileCase> {};

// ScopedWorkDir gives the relative "check.request" a fresh folder. The file is written only when
// the case has a text for it.
TEST_P(ChildGivenABadRequest, ExitsWithStatus2) {
  ScopedWorkDir dir;
  if (GetParam().requestText != nullptr) {
    writeFile("check.request", GetParam().requestText);
  }
  EXPECT_EQ(runCheckChild(GetParam().arguments, HeapCounting{}), 2);
}

// Each case must end with status 2: no request path, an extra argument, no such file, a request
// that is refused, and a request naming an unknown check.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChildGivenABadRequest,
    testing::Values(
        RequestFileCase{"NoRequestPath", {"--run-check"}, nullptr},
        RequestFileCase{"TooManyArguments", {"--run-check", "check.request", "events"}, nullptr},
        RequestFileCase{"NoSuchFile", {"--run-check", "check.request"}, nullptr},
        RequestFileCase{"Malformed", {"--run-check", "check.request"}, "{\"check\": 7}"},
        RequestFileCase{"NoSuchCheck",
                        {"--run-check", "check.request"},
                        R"({"check": "no-such-check", "module": "m.so", "work_folder": ".", )"
                        R"("verdict": "v", "task": null})"}),
    testing_support::ByName());

}  // namespace
