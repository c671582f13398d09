// corvane-host's command line in-process: what each accepted line sets, and the reason each
// refused one gives. What only the program shows (the exit status, the usage hint after the
// reason) is held by HostErrorsTest.cpp.
#include "app/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "common/Utf8Path.h"

using namespace host;

namespace {

// Names a mode for the "mode=" entry of changedFields; the return after the switch gives "?" only
// for a value outside the five enumerators.
const char* modeName(ProgramMode mode) {
  switch (mode) {
    case ProgramMode::Session:
      return "session";
    case ProgramMode::Validate:
      return "validate";
    case ProgramMode::ListChecks:
      return "list-checks";
    case ProgramMode::Help:
      return "help";
    case ProgramMode::Version:
      return "version";
  }
  return "?";
}

// Joins items with commas and none at the ends: {"record", "events"} gives "record,events", and an
// empty list gives "".
std::string commaList(const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& item : items) {
    list += (list.empty() ? "" : ",") + item;
  }
  return list;
}

// What the options hold that a default Options does not, "; " between: a field set that the
// case did not expect shows, as one it expected that stayed unset does.
std::string changedFields(const Options& options) {
  // Defaults to compare with. Mode, timeout, sessions and steps are compared with these values;
  // the other fields count as changed once set or non-empty, except dataFolder, which counts when
  // it is off.
  const Options plain;
  const ValidationOptions& v = options.validation;
  const ValidationOptions& d = plain.validation;
  std::vector<std::string> fields;
  // Each field's text is built whether or not it changed; add keeps it only when changed is true.
  const auto add = [&fields](bool changed, const std::string& field) {
    if (changed) {
      fields.push_back(field);
    }
  };
  // The order of these calls fixes the order of the entries, so each expected fields string in the
  // tables follows it.
  add(options.mode != plain.mode, std::string("mode=") + modeName(options.mode));
  add(options.root.has_value(), "root=" + utf8Of(options.root.value_or("")));
  add(!options.dataFolder, "no data folder");
  add(options.trace, "trace");
  add(options.json, "json");
  add(v.timeoutSeconds != d.timeoutSeconds, "timeout=" + std::to_string(v.timeoutSeconds));
  add(v.strict, "strict");
  add(!v.only.empty(), "only=" + commaList(v.only));
  // One entry per skip. The table's "--skip events=slow=known" expects id events and reason
  // slow=known, so the text is split at its first '='.
  for (const auto& [id, why] : v.skips) {
    add(true, "skip=" + id + ":" + why);
  }
  add(!v.dataFiles.empty(), "data-files=" + commaList(v.dataFiles));
  add(!v.reportJson.empty(), "report-json=" + utf8Of(v.reportJson));
  add(!v.junit.empty(), "junit=" + utf8Of(v.junit));
  add(!v.outputDir.empty(), "output-dir=" + utf8Of(v.outputDir));
  // value_or(0) only shapes text that add drops, since the entry is kept only when a seed is set.
  add(v.seed.has_value(), "seed=" + std::to_string(v.seed.value_or(0)));
  // LowestNumbers passes --repeat 1 yet expects no sessions entry, so 1 is the default; its
  // --timeout 1 and --session-steps 1 do show, so those defaults differ from 1.
  add(v.sessions != d.sessions, "sessions=" + std::to_string(v.sessions));
  add(v.sessionSteps != d.sessionSteps, "steps=" + std::to_string(v.sessionSteps));
  add(!options.positional.empty(), "positional=" + commaList(options.positional));
  // Joins the entries with "; ", giving "" when nothing differs from the defaults.
  std::string shown;
  for (const std::string& field : fields) {
    shown += (shown.empty() ? "" : "; ") + field;
  }
  return shown;
}

// One command line that parseArguments must accept.
struct AcceptedCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string fields;  // changedFields of the parsed options
};
PRINT_CASE_AS(AcceptedCase, name)

class OptionsAccepted : public testing::TestWithParam<AcceptedCase> {};

// Each row starts from a default Options, so changedFields shows exactly what parsing set; on a
// refusal the ASSERT prints the reason and stops.
TEST_P(OptionsAccepted, SetWhatTheyName) {
  const AcceptedCase& c = GetParam();
  Options options;
  std::string reason;
  ASSERT_TRUE(parseArguments(c.arguments, options, reason)) << reason;
  EXPECT_EQ(changedFields(options), c.fields);
}

// Options may come before or after the mode and the module: LowestNumbers puts --validate last.
// "--" makes every later word positional, and --help and --version end parsing, so a later unknown
// --fast is not refused. --data-file's "sub/./more.data" is stored as "sub/more.data". The upper
// bounds 86400, 2^64-1, 100000 and 10000000 are all accepted.
INSTANTIATE_TEST_SUITE_P(
    Lines, OptionsAccepted,
    testing::Values(
        AcceptedCase{.name = "ModuleAlone", .arguments = {"m.so"}, .fields = "positional=m.so"},
        AcceptedCase{.name = "ModuleAndStandardInput",
                     .arguments = {"m.so", "-"},
                     .fields = "positional=m.so,-"},
        AcceptedCase{.name = "SessionOptions",
                     .arguments = {"--root", "r", "--no-data-folder", "--trace", "m.so", "s"},
                     .fields = "root=r; no data folder; trace; positional=m.so,s"},
        AcceptedCase{.name = "DoubleDashEndsTheOptions",
                     .arguments = {"--", "--trace"},
                     .fields = "positional=--trace"},
        AcceptedCase{.name = "EveryValidationOption",
                     .arguments = {"--validate",
                                   "--timeout",
                                   "86400",
                                   "--strict",
                                   "--check",
                                   "record",
                                   "--check",
                                   "events",
                                   "--skip",
                                   "events=slow=known",
                                   "--data-file",
                                   "sub/./more.data",
                                   "--report-json",
                                   "r.json",
                                   "--junit",
                                   "r.xml",
                                   "--output-dir",
                                   "out",
                                   "--seed",
                                   "18446744073709551615",
                                   "--repeat",
                                   "100000",
                                   "--session-steps",
                                   "10000000",
                                   "m.so"},
                     .fields = "mode=validate; timeout=86400; strict; only=record,events; "
                               "skip=events:slow=known; data-files=sub/more.data; "
                               "report-json=r.json; junit=r.xml; output-dir=out; "
                               "seed=18446744073709551615; sessions=100000; steps=10000000; "
                               "positional=m.so"},
        AcceptedCase{.name = "LowestNumbers",
                     .arguments = {"m.so", "--timeout", "1", "--seed", "0", "--repeat", "1",
                                   "--session-steps", "1", "--validate"},
                     .fields = "mode=validate; timeout=1; seed=0; steps=1; positional=m.so"},
        AcceptedCase{.name = "ListChecksAsJson",
                     .arguments = {"--json", "--list-checks"},
                     .fields = "mode=list-checks; json"},
        AcceptedCase{
            .name = "HelpEndsTheParsing", .arguments = {"--help", "--fast"}, .fields = "mode=help"},
        AcceptedCase{.name = "VersionAfterAnOption",
                     .arguments = {"--trace", "--version", "--fast"},
                     .fields = "mode=version; trace"}),
    testing_support::ByName());

// One command line that parseArguments must refuse, with the reason it must give.
struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string reason;  // the whole of it
};
PRINT_CASE_AS(RefusedCase, name)

class OptionsRefused : public testing::TestWithParam<RefusedCase> {};

// The reason is compared whole here, while HostErrorsTest.cpp only searches standard error for a
// part of it.
TEST_P(OptionsRefused, SayWhy) {
  const RefusedCase& c = GetParam();
  Options options;
  std::string reason;
  // Only the result and the reason are checked; what parsing left in options on a refusal is not.
  EXPECT_FALSE(parseArguments(c.arguments, options, reason));
  EXPECT_EQ(reason, c.reason);
}

// The bounds are tested from both sides: timeout 0 and 86401 against 1 to 86400, and steps 0 and
// 10000001 against 1 to 10000000. "5s" and "+5" are refused as numbers, and "./r" and "r" name the
// same file. In OutputFolderTookTheModule, --output-dir takes m.so as its DIR and leaves no
// module, and "=slow" gives an empty id.
INSTANTIATE_TEST_SUITE_P(
    Lines, OptionsRefused,
    testing::Values(
        RefusedCase{.name = "ValidateAndListChecks",
                    .arguments = {"--validate", "--list-checks"},
                    .reason = "--validate and --list-checks cannot be used together"},
        RefusedCase{.name = "TooManyArguments",
                    .arguments = {"m.so", "a", "b"},
                    .reason = "too many arguments"},
        RefusedCase{.name = "NoModule", .arguments = {"--trace"}, .reason = "no module given"},
        RefusedCase{.name = "UnknownShortOption",
                    .arguments = {"-x", "m.so"},
                    .reason = "unknown option '-x'"},
        RefusedCase{.name = "TimeoutZero",
                    .arguments = {"--validate", "--timeout", "0", "m.so"},
                    .reason = "--timeout takes a whole number of seconds from 1 to 86400"},
        RefusedCase{.name = "TimeoutAboveADay",
                    .arguments = {"--validate", "--timeout", "86401", "m.so"},
                    .reason = "--timeout takes a whole number of seconds from 1 to 86400"},
        RefusedCase{.name = "TimeoutWithAUnit",
                    .arguments = {"--validate", "--timeout", "5s", "m.so"},
                    .reason = "--timeout takes a whole number of seconds from 1 to 86400"},
        RefusedCase{.name = "SeedWithASign",
                    .arguments = {"--validate", "--seed", "+5", "m.so"},
                    .reason = "--seed takes a whole number from 0 to 18446744073709551615"},
        RefusedCase{.name = "RepeatAboveItsBound",
                    .arguments = {"--validate", "--repeat", "100001", "m.so"},
                    .reason = "--repeat takes a whole number of sessions from 1 to 100000"},
        RefusedCase{.name = "StepsZero",
                    .arguments = {"--validate", "--session-steps", "0", "m.so"},
                    .reason = "--session-steps takes a whole number of steps from 1 to 10000000"},
        RefusedCase{.name = "StepsAboveTheirBound",
                    .arguments = {"--validate", "--session-steps", "10000001", "m.so"},
                    .reason = "--session-steps takes a whole number of steps from 1 to 10000000"},
        RefusedCase{
            .name = "TraceWithListChecks",
            .arguments = {"--list-checks", "--trace"},
            .reason = "--trace is a session's option: it cannot be used with --list-checks"},
        RefusedCase{.name = "NoDataFolderWithValidate",
                    .arguments = {"--validate", "--no-data-folder", "m.so"},
                    .reason = "--no-data-folder is a session's option: it cannot be used with "
                              "--validate"},
        RefusedCase{.name = "JsonWithValidate",
                    .arguments = {"--validate", "--json", "m.so"},
                    .reason = "--json only goes with --list-checks"},
        RefusedCase{.name = "CheckWithoutValidate",
                    .arguments = {"--check", "record", "m.so"},
                    .reason = "--check only goes with --validate"},
        RefusedCase{.name = "JsonReportToStandardOutput",
                    .arguments = {"--validate", "--report-json", "-", "m.so"},
                    .reason = "--report-json takes a file name: '-' would be standard output, "
                              "which carries the checks' lines"},
        RefusedCase{.name = "OutputFolderTookTheModule",
                    .arguments = {"--validate", "--output-dir", "m.so"},
                    .reason = "--validate takes one module, and none is left: --output-dir took "
                              "'m.so' as its DIR"},
        RefusedCase{.name = "ValueLooksLikeNoModule",
                    .arguments = {"--validate", "--output-dir", "out"},
                    .reason = "--validate takes one module"},
        RefusedCase{.name = "OneNameForBothReports",
                    .arguments = {"--validate", "--junit", "r", "--report-json", "./r", "m.so"},
                    .reason = "--junit and --report-json name the same file, 'r': one report "
                              "would overwrite the other"},
        RefusedCase{.name = "SkipWithoutAnId",
                    .arguments = {"--validate", "--skip", "=slow", "m.so"},
                    .reason = "--skip: no check has the id '' (see --list-checks)"}),
    testing_support::ByName());

}  // namespace
