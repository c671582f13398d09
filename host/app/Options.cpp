/*
 * Parses the host's command line against one table of option rows, each giving an option's name,
 * its value's name (null for a flag), the mode it belongs to, its help line and a function that
 * stores the value into Options. parseArguments looks each argument up in the table, hands the
 * following argument to the row's apply function when the row takes a value, and records each
 * accepted option. fitsTheMode then checks those options and the operand count against the mode
 * that was settled. usageText builds the help from the same table, grouped by Belongs, so a row
 * added to kOptions is both parsed and listed.
 */
#include "app/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/Utf8Path.h"
#include "hosting/PluginHost.h"
#include "platform/FileNames.h"
#include "session/SessionReader.h"
#include "validate/harness/CheckWorld.h"

namespace host {

namespace {

// Where an option belongs.
enum class Belongs { Anywhere, Session, Validate, ListChecks };

// One entry of kOptions; a flag's apply function is called with an empty value.
struct OptionRow {
  const char* name;
  const char* value;  // its value's name, or null for a flag
  Belongs belongs;
  std::string help;
  // Applies the value; false, with why in reason, when it is malformed.
  bool (*apply)(Options& options, const std::string& value, std::string& reason);
};

// An option that takes a whole number within its range, and how its refusal names the number.
template <typename Number>
struct WholeNumberOption {
  // low and high are inclusive bounds; range() puts them into both the refusal and the help line.
  const char* option;
  const char* number;  // "a whole number of seconds"
  Number low;
  Number high;

  std::string range() const { return std::to_string(low) + " to " + std::to_string(high); }
};

// The refusal reads "--timeout takes a whole number of seconds from 1 to 86400".
constexpr WholeNumberOption<int> kTimeoutOption{"--timeout", "a whole number of seconds", 1, 86400};
// The seed spans the whole unsigned 64-bit range, so only text that does not parse is refused.
constexpr WholeNumberOption<std::uint64_t> kSeedOption{"--seed", "a whole number", 0, UINT64_MAX};
constexpr WholeNumberOption<int> kRepeatOption{"--repeat", "a whole number of sessions", 1, 100000};
constexpr WholeNumberOption<int> kSessionStepsOption{"--session-steps", "a whole number of steps",
                                                     1, 10000000};

// The whole number the text is, within the option's range, into value; false, with why, when
// the text is not one.
template <typename Number>
bool parseWhole(const WholeNumberOption<Number>& option, const std::string& text, Number& value,
                std::string& reason) {
  // Refuses text that is not all digits. With "5s", from_chars stops at 's', so ptr falls short of
  // the end. A leading '+' or space fails the parse. A value too big for Number gives
  // result_out_of_range. "0" for --timeout parses but falls below low.
  Number parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || parsed < option.low ||
      parsed > option.high) {
    reason = std::string(option.option) + " takes " + option.number + " from " + option.range();
    return false;
  }
  // value is written only on success, so a refused text leaves the earlier setting in place.
  value = parsed;
  return true;
}

bool parseTimeout(Options& options, const std::string& text, std::string& reason) {
  return parseWhole(kTimeoutOption, text, options.validation.timeoutSeconds, reason);
}

bool parseSeed(Options& options, const std::string& text, std::string& reason) {
  // Parsed into a local first; the field is assigned only once the text has passed.
  std::uint64_t seed = 0;
  if (!parseWhole(kSeedOption, text, seed, reason)) {
    return false;
  }
  options.validation.seed = seed;
  return true;
}

bool parseRepeat(Options& options, const std::string& text, std::string& reason) {
  return parseWhole(kRepeatOption, text, options.validation.sessions, reason);
}

bool parseSessionSteps(Options& options, const std::string& text, std::string& reason) {
  return parseWhole(kSessionStepsOption, text, options.validation.sessionSteps, reason);
}

bool parseSkip(Options& options, const std::string& text, std::string& reason) {
  // Splits at the first '=', so the reason may itself hold '=': "a=b=c" gives id "a" and reason
  // "b=c". Text with no '=', or with nothing after it, is refused.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals + 1 == text.size()) {
    reason = "--skip needs its reason: --skip ID=REASON";
    return false;
  }
  options.validation.skips.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  return true;
}

// A data file to replace: a path inside the data folder, relative to it. It decides where the
// validator writes, so nothing may lead out of that folder.
bool parseDataFile(Options& options, const std::string& text, std::string& reason) {
  std::string normal;
  // dataFileInside fills reason with its own cause. It is rebuilt here with the option and the
  // shown input in front, and that cause kept at the end. Only the normalized path is stored.
  if (!dataFileInside(text, normal, reason)) {
    reason =
        "--data-file takes a path inside the data folder, relative to it: " + shownInput(text) +
        " " + reason;
    return false;
  }
  options.validation.dataFiles.push_back(normal);
  return true;
}

// A report's file: standard output is not one, as it carries the checks' lines.
bool parseReportFile(const char* option, std::filesystem::path& report, const std::string& text,
                     std::string& reason) {
  // Only exactly "-" is refused; any other name is taken as given, converted from UTF-8.
  if (text == "-") {
    reason = std::string(option) +
             " takes a file name: '-' would be standard output, which carries the checks' lines";
    return false;
  }
  report = pathFromUtf8(text);
  return true;
}

// Within each Belongs group, the rows' order here is their order in the help.
const OptionRow kOptions[] = {
    {"--root", "DIR", Belongs::Session, "the session's working directory (created if missing)",
     [](Options& o, const std::string& v, std::string&) {
       o.root = pathFromUtf8(v);
       return true;
     }},
    {"--no-data-folder", nullptr, Belongs::Session,
     std::string("do not create the host's data folder ") + kDataFolder + " there",
     [](Options& o, const std::string&, std::string&) {
       o.dataFolder = false;
       return true;
     }},
    {"--trace", nullptr, Belongs::Session,
     "print every call the plugin makes into the host on standard error",
     [](Options& o, const std::string&, std::string&) {
       o.trace = true;
       return true;
     }},
    {"--validate", nullptr, Belongs::Anywhere,
     "run the validation checks on MODULE instead of a session",
     [](Options& o, const std::string&, std::string&) {
       // The mode is set as the flag is met, so the last mode flag wins. fitsTheMode refuses
       // --validate and --list-checks given together.
       o.mode = ProgramMode::Validate;
       return true;
     }},
    {"--timeout", "SECONDS", Belongs::Validate,
     "end a check that runs longer (default " + std::to_string(kDefaultCheckTimeoutSeconds) + ", " +
         kTimeoutOption.range() + ")",
     parseTimeout},
    {"--check", "ID", Belongs::Validate, "run only this check (repeatable)",
     [](Options& o, const std::string& v, std::string&) {
       // Repeatable: each --check appends, in command-line order.
       o.validation.only.push_back(v);
       return true;
     }},
    {"--skip", "ID=REASON", Belongs::Validate,
     "count this check as skipped, with the reason (repeatable)", parseSkip},
    {"--data-file", "PATH", Belongs::Validate,
     "a file in the plugin's data folder for hostile-data to replace (repeatable)", parseDataFile},
    {"--strict", nullptr, Belongs::Validate, "a warning fails its check",
     [](Options& o, const std::string&, std::string&) {
       o.validation.strict = true;
       return true;
     }},
    {"--report-json", "FILE", Belongs::Validate, "write the JSON report to FILE",
     [](Options& o, const std::string& v, std::string& reason) {
       return parseReportFile("--report-json", o.validation.reportJson, v, reason);
     }},
    {"--junit", "FILE", Belongs::Validate, "write a JUnit report to FILE",
     [](Options& o, const std::string& v, std::string& reason) {
       return parseReportFile("--junit", o.validation.junit, v, reason);
     }},
    {"--output-dir", "DIR", Belongs::Validate,
     "keep each check's output in DIR/ID.stdout and DIR/ID.stderr",
     [](Options& o, const std::string& v, std::string&) {
       o.validation.outputDir = pathFromUtf8(v);
       return true;
     }},
    {"--seed", "N", Belongs::Validate,
     "the random sessions' seed (default: a fresh one each run, printed)", parseSeed},
    {"--repeat", "N", Belongs::Validate,
     "play N random sessions, their seeds counted up from the seed (default 1)", parseRepeat},
    {"--session-steps", "N", Belongs::Validate,
     "steps in a random session (default " + std::to_string(kDefaultSessionSteps) + ")",
     parseSessionSteps},
    {"--list-checks", nullptr, Belongs::Anywhere, "list the validation checks and their ids",
     [](Options& o, const std::string&, std::string&) {
       o.mode = ProgramMode::ListChecks;
       return true;
     }},
    {"--json", nullptr, Belongs::ListChecks, "the list as JSON",
     [](Options& o, const std::string&, std::string&) {
       o.json = true;
       return true;
     }},
};

// Reached only for a Session option met outside Session mode. Help and Version return from
// parseArguments before fitsTheMode runs, so the mode here is Validate or ListChecks.
const char* modeOption(ProgramMode mode) {
  return mode == ProgramMode::Validate ? "--validate" : "--list-checks";
}

bool belongsTo(Belongs belongs, ProgramMode mode) {
  switch (belongs) {
    case Belongs::Anywhere:
      return true;
    case Belongs::Session:
      return mode == ProgramMode::Session;
    case Belongs::Validate:
      return mode == ProgramMode::Validate;
    case Belongs::ListChecks:
      return mode == ProgramMode::ListChecks;
  }
  // Reached only by a value outside the enumerators, which the switch covers one by one.
  return false;
}

}  // namespace

std::string usageText(const std::string& sessionVocabulary) {
  std::string text =
      "usage: corvane-host [options] MODULE [SCRIPT]\n"
      "       corvane-host --validate [validation options] MODULE\n"
      "       corvane-host --list-checks [--json]\n"
      "\n"
      "Loads the plugin MODULE as the Corvane host does and plays the practice session in\n"
      "SCRIPT (standard input when it is missing or '-'), one command a line:\n" +
      sessionVocabulary +
      "Numbers are decimal, with an optional sign and exponent (-2.5, +3, 1e2). Blank lines and\n"
      "lines starting with '#' are ignored. Chat messages are printed as '[SENDER] TEXT'.\n"
      "Ctrl-C unloads the plugin and ends the session.\n";
  // This array's order fixes the order of the help's sections.
  const std::pair<Belongs, const char*> sections[] = {
      {Belongs::Session, "Session options"},
      {Belongs::Anywhere, "Modes"},
      {Belongs::Validate, "Validation options (with --validate)"},
      {Belongs::ListChecks, "With --list-checks"}};
  for (const auto& [belongs, heading] : sections) {
    text += std::string("\n") + heading + ":\n";
    for (const OptionRow& row : kOptions) {
      if (row.belongs != belongs) {
        continue;
      }
      std::string left =
          std::string("  ") + row.name + (row.value ? std::string(" ") + row.value : "");
      // Pads to column 24 with at least two spaces. "  --root DIR" (12 characters) becomes 24
      // wide, while a 23-character left part becomes 25 so its help still stands apart.
      left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
      text += left + row.help + "\n";
    }
  }
  text +=
      "\nOther:\n"
      "  --help                print this help\n"
      "  --version             print the host's version\n"
      "\n"
      "Exit status: 0 all well; 1 a refused module, a failed validation or an output that\n"
      "cannot be written; 2 bad arguments or a bad script; 130 interrupted (143 by SIGTERM).\n";
  return text;
}

namespace {

// Refuses the command line: false, with why in reason.
bool refused(std::string& reason, std::string why) {
  reason = std::move(why);
  return false;
}

// An exact, linear match: "--timeout=5" is not found and is refused as an unknown option.
const OptionRow* findOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name) {
      return &row;
    }
  }
  return nullptr;
}

namespace fs = std::filesystem;

// An option as given, with its value.
struct GivenOption {
  const OptionRow* row;
  std::string value;
};

// Whether two paths lead to one file, as the system finds them: the same file when both exist
// (through links, other spellings, hard links), else the same name in the same folder.
bool sameFile(const fs::path& a, const fs::path& b) {
  // equivalent sets error and returns false when either path is missing. The lexical comparison
  // below then decides, so "out/r.xml" and "./out/../out/r.xml" match even before either file
  // exists.
  std::error_code error;
  if (fs::equivalent(a, b, error)) {
    return true;
  }
  const fs::path fullA = fs::absolute(a, error).lexically_normal();
  const fs::path fullB = fs::absolute(b, error).lexically_normal();
  if (!sameFileName(fullA.filename(), fullB.filename())) {
    return false;
  }
  return fullA.parent_path() == fullB.parent_path() ||
         fs::equivalent(fullA.parent_path(), fullB.parent_path(), error);
}

// Whether an option's value looks like the module: a file of a module's name.
bool looksLikeAModule(const std::string& value) {
  // Lowercased byte by byte in ASCII, so "Plugin.DLL" counts as a module name.
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.ends_with(".so") || lower.ends_with(".dll");
}

// Why --validate has no module: an option may have taken it as its value.
std::string noModuleReason(const std::vector<GivenOption>& given) {
  // Walks from the last given option backward and names the latest one that took a module-like
  // value. With "--validate --junit plugin.so", the reason says --junit took plugin.so as its
  // FILE.
  for (auto option = given.rbegin(); option != given.rend(); ++option) {
    if (option->row->value != nullptr && looksLikeAModule(option->value)) {
      return std::string("--validate takes one module, and none is left: ") + option->row->name +
             " took " + shownInput(option->value) + " as its " + option->row->value;
    }
  }
  return "--validate takes one module";
}

// The refusal of one file for both reports: one would overwrite the other.
[[nodiscard]] bool reportsApart(const ValidationOptions& validation, std::string& reason) {
  // Checked only when both reports are asked for; either one alone needs no comparison.
  if (!validation.junit.empty() && !validation.reportJson.empty() &&
      sameFile(validation.junit, validation.reportJson)) {
    return refused(reason, "--junit and --report-json name the same file, " +
                               shownInput(utf8Of(validation.junit)) +
                               ": one report would overwrite the other");
  }
  return true;
}

// The refusal of what does not go with the mode, or of a wrong number of operands.
[[nodiscard]] bool fitsTheMode(const std::vector<GivenOption>& asGiven, const Options& options,
                               std::string& reason) {
  std::vector<const OptionRow*> given;
  for (const GivenOption& option : asGiven) {
    given.push_back(option.row);
  }
  // The mode is already the last flag's. These two scans find whether both mode flags appeared at
  // all.
  bool validate = false;
  bool list = false;
  for (const OptionRow* row : given) {
    validate = validate || std::string(row->name) == "--validate";
    list = list || std::string(row->name) == "--list-checks";
  }
  if (validate && list) {
    return refused(reason, "--validate and --list-checks cannot be used together");
  }
  // The first given option that does not fit the mode is the one named, in command-line order.
  for (const OptionRow* row : given) {
    if (belongsTo(row->belongs, options.mode)) {
      continue;
    }
    if (row->belongs == Belongs::Session) {
      return refused(reason, std::string(row->name) +
                                 " is a session's option: it cannot be used with " +
                                 modeOption(options.mode));
    }
    return refused(reason,
                   std::string(row->name) + " only goes with " +
                       (row->belongs == Belongs::Validate ? "--validate" : "--list-checks"));
  }
  // Validate needs exactly one operand (the module), ListChecks none, and Session one or two (the
  // module, then the script).
  const std::size_t operands = options.positional.size();
  switch (options.mode) {
    case ProgramMode::Validate:
      if (operands == 0) {
        return refused(reason, noModuleReason(asGiven));
      }
      if (operands != 1) {
        return refused(reason, "--validate takes one module");
      }
      if (!reportsApart(options.validation, reason)) {
        return false;
      }
      break;
    case ProgramMode::ListChecks:
      if (operands != 0) {
        return refused(reason, "--list-checks takes no module");
      }
      break;
    case ProgramMode::Session:
      if (operands == 0 || operands > 2) {
        return refused(reason, operands == 0 ? "no module given" : "too many arguments");
      }
      break;
    case ProgramMode::Help:
    case ProgramMode::Version:
      break;  // these end the parsing where they stand
  }
  // checkSelection runs last, and only in Validate mode, after the mode and operands have passed.
  return options.mode != ProgramMode::Validate || checkSelection(options.validation, reason);
}

}  // namespace

bool parseArguments(const std::vector<std::string>& arguments, Options& options,
                    std::string& reason) {
  // Only table options are kept here; operands go straight into options.positional.
  std::vector<GivenOption> given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Ends parsing at once, even after options that would not fit the mode, but only if no earlier
    // argument was refused. An argument consumed as a value is never seen here, so "--check
    // --help" takes "--help" as a check id.
    if (argument == "--help" || argument == "--version") {
      options.mode = argument == "--help" ? ProgramMode::Help : ProgramMode::Version;
      return true;
    }
    // Everything after "--" is an operand, even text starting with '-'.
    if (argument == "--") {
      options.positional.insert(options.positional.end(), arguments.begin() + i + 1,
                                arguments.end());
      break;
    }
    const OptionRow* row = findOption(argument);
    if (row == nullptr) {
      // A lone "-" is an operand, the script read from standard input. Any other unknown text
      // starting with '-' is refused.
      if (argument.size() > 1 && argument[0] == '-') {
        return refused(reason, "unknown option " + shownInput(argument));
      }
      options.positional.push_back(argument);
      continue;
    }
    std::string value;
    if (row->value != nullptr) {
      // A value option at the end is refused, for example "--timeout needs SECONDS". Otherwise the
      // next argument is taken whatever it is, so "--check --strict" makes "--strict" the check
      // id.
      if (i + 1 >= arguments.size()) {
        return refused(reason, std::string(row->name) + " needs " + row->value);
      }
      value = arguments[++i];
    }
    if (!row->apply(options, value, reason)) {
      return false;
    }
    // Recorded only after apply accepted it, so fitsTheMode sees only valid options. A repeated
    // option appears once for each time it was given.
    given.push_back({row, value});
  }
  return fitsTheMode(given, options, reason);
}

}  // namespace host
