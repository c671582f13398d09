/*
 * Defines the session language as one table of verb rows. Each row gives the help line, a parse
 * and say pair, a run function and its random draw. parseSessionLine splits a line into words,
 * rowFor picks the first row that matches, and the row's parse fills a SessionCommand. sessionLine
 * and runSessionCommand go back from a command to its row by kind through rowSaying, so parsing,
 * writing and running all rest on the same table. The help text, the usage list and the rows used
 * by random sessions are all derived from it too.
 */
#include "session/SessionReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <standin/Practice.h>

#include "session/Session.h"
#include "session/VerbDraws.h"

namespace host {

namespace {

// Runs of blanks separate words, and blanks at either end produce no empty word: "  car\t 3 "
// gives {"car", "3"}, and an all-blank line gives none.
std::vector<std::string> splitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSessionBlank(line[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < line.size() && !isSessionBlank(line[i])) {
      ++i;
    }
    if (i > start) {
      words.emplace_back(line.substr(start, i - start));
    }
  }
  return words;
}

// A finite float in decimal notation, whatever the locale, with an optional sign ('+' as
// well as '-'); false, with why in reason, when the text is not one.
[[nodiscard]] bool parseNumber(const std::string& text, float& value, std::string& reason) {
  std::string_view digits = text;
  // from_chars rejects a leading '+', so exactly one is dropped: "+3" becomes "3". "+-3" keeps its
  // '+' and fails, as does a lone "+".
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') {
    digits.remove_prefix(1);
  }
  const char* end = digits.data() + digits.size();
  // from_chars ignores the locale, so "1.5" parses the same everywhere.
  const auto result = std::from_chars(digits.data(), end, value);
  // "1e40" overflows a float. Trailing text such as "3x" leaves ptr short of end. "inf" and "nan"
  // parse but are refused as not finite.
  if (result.ec == std::errc::result_out_of_range) {
    reason = shownInput(text) + " is out of the range of a float";
  } else if (result.ec != std::errc() || result.ptr != end) {
    reason = shownInput(text) + " is not a number";
  } else if (!std::isfinite(value)) {
    reason = shownInput(text) + " is not a finite number";
  } else {
    return true;
  }
  return false;
}

std::string argumentCount(std::size_t arguments) {
  return arguments == 0 ? "nothing is given" : std::to_string(arguments) + " words are given";
}

}  // namespace

// The same six characters isspace accepts in the "C" locale, tested directly so the locale plays
// no part.
bool isSessionBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string sessionNumber(float value) {
  char text[32];
  // to_chars without a format gives the shortest text that reads back as the same float: 0.1f
  // gives "0.1". 32 bytes hold any float.
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// Quotes input for messages, showing at most 40 bytes. Bytes below 0x20 and 0x7f are shown as two
// hex digits, so "a\tb" shows as 'a\x09b'; longer text ends with the byte count.
std::string shownInput(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == kLongest) {
      shown += "'... (" + std::to_string(text.size()) + " bytes)";
      return shown;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    } else {
      shown += text[i];
    }
  }
  return shown + "'";
}

namespace {

using Kind = SessionCommand::Kind;
using Words = std::vector<std::string>;
// Infinity as a bound means none. parseNumber already refuses infinite values, so no parsed number
// ever equals it.
constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// What a verb's number may be: from low (included or not) up to high (included).
struct NumberRange {
  // The defaults admit every finite number.
  float low = -kUnbounded;
  bool lowIncluded = true;
  float high = kUnbounded;

  // "0 or more", "above 0, at most 600"; empty for any number.
  [[nodiscard]] std::string words() const {
    std::string text;
    if (low != -kUnbounded) {
      text = lowIncluded ? sessionNumber(low) + " or more" : "above " + sessionNumber(low);
    }
    if (high != kUnbounded) {
      text += (text.empty() ? "" : ", ") + std::string("at most ") + sessionNumber(high);
    }
    return text;
  }

  // Whether value is inside; false, with why in reason, when it is not.
  [[nodiscard]] bool holds(float value, const std::string& text, std::string& reason) const {
    if (lowIncluded && value < low) {
      reason = shownInput(text) + " is below " + sessionNumber(low);
    } else if (!lowIncluded && !(value > low)) {
      reason = shownInput(text) + " is not above " + sessionNumber(low);
    } else if (value > high) {
      reason = shownInput(text) + " is above " + sessionNumber(high);
    } else {
      return true;
    }
    return false;
  }
};

// Declared ahead so that the function types below can take a row.
struct VerbRow;
// Parses a line whose first word is the row's verb into command; false, with why in reason,
// when it is malformed.
using ParseVerb = bool (*)(const VerbRow& row, std::string_view line, const Words& words,
                           SessionCommand& command, std::string& reason);
// The line that says command, one of the row's.
using SayVerb = std::string (*)(const VerbRow& row, const SessionCommand& command);

// How a row's line reads and is written.
struct Syntax {
  ParseVerb parse;
  SayVerb say;
};

// What a row's command does to the session; false, with why in reason, when it could not be.
using RunVerb = bool (*)(const VerbRow& row, Session& session, const SessionCommand& command,
                         std::string& reason);

// One verb of the session language, or one fixed use of it ('car none'): the help's line, the
// syntax of its arguments, what it does and how a random session draws it. A row with a fixed word
// matches only a line of the verb and that one word, and stands before the verb's general row.
struct VerbRow {
  // rowFor reaches this row for any first word that no earlier row matched.
  const char* verb = nullptr;  // null: any other first word, the last row
  const char* fixedWord = nullptr;
  // Only the 'car nan' row sets this; parseFixed copies it into the command, and rowSaying matches
  // on it.
  std::optional<float> fixedValue{};  // the value a fixed word gives ('car nan')
  Kind kind = Kind::Console;
  const char* usage = nullptr;  // the line as the help shows it
  const char* help = nullptr;
  Syntax syntax{};
  RunVerb run = nullptr;
  const char* fires = nullptr;  // the event it fires, which the help names
  const char* takes = nullptr;  // what a number row takes, for its messages: "a number of seconds"
  NumberRange range{};
  // rowFor skips such rows outside a prompt, and isSessionVerb does not count them, so a plugin
  // command of that name stays sayable in a script.
  bool promptOnly = false;  // a verb at a terminal only; in a script, a console command
  RandomDraw random{};
};

// words[0] is the verb itself, so any second word is an error: "load x" gives "'load' takes no
// argument".
bool parseBare(const VerbRow& row, std::string_view, const Words& words, SessionCommand& command,
               std::string& reason) {
  if (words.size() != 1) {
    reason = shownInput(words[0]) + " takes no argument";
    return false;
  }
  command.kind = row.kind;
  return true;
}

std::string sayBare(const VerbRow& row, const SessionCommand&) {
  return row.verb;
}

bool parseFixed(const VerbRow& row, std::string_view, const Words&, SessionCommand& command,
                std::string&) {
  command.kind = row.kind;
  // Rows without a fixed value, such as 'car none', leave the command's value as it was.
  command.value = row.fixedValue.value_or(command.value);
  return true;
}

std::string sayFixed(const VerbRow& row, const SessionCommand&) {
  return std::string(row.verb) + " " + row.fixedWord;
}

constexpr char kOn[] = "on";
constexpr char kOff[] = "off";

bool parseOnOff(const VerbRow& row, std::string_view, const Words& words, SessionCommand& command,
                std::string& reason) {
  const std::string takes =
      "'" + std::string(row.verb) + "' takes '" + kOn + "' or '" + kOff + "': ";
  if (words.size() != 2) {
    reason = takes + argumentCount(words.size() - 1);
    return false;
  }
  if (words[1] != kOn && words[1] != kOff) {
    reason = takes + shownInput(words[1]) + " is neither";
    return false;
  }
  command.kind = row.kind;
  command.on = words[1] == kOn;
  return true;
}

std::string sayOnOff(const VerbRow& row, const SessionCommand& command) {
  return std::string(row.verb) + " " + (command.on ? kOn : kOff);
}

// What a number row takes, as its messages say: "a number of seconds, 0 or more".
std::string numberTaken(const VerbRow& row) {
  const std::string range = row.range.words();
  // The separator follows how the range reads: "a number of seconds, 0 or more", but "a number of
  // seconds above 0, at most " followed by the bound.
  return std::string(row.takes) +
         (range.empty() ? "" : (row.range.lowIncluded ? ", " : " ") + range);
}

bool parseNumberRow(const VerbRow& row, std::string_view, const Words& words,
                    SessionCommand& command, std::string& reason) {
  // words[0] is quoted as typed: for the car rows it is "car" only when no fixed row matched
  // first.
  const std::string takes = "'" + words[0] + "' takes " + numberTaken(row) + ": ";
  if (words.size() != 2) {
    reason = takes + argumentCount(words.size() - 1);
    return false;
  }
  float value = 0.0f;
  // Either check fills reason, which then gets the row's prefix: "wait -1" gives "'wait' takes a
  // number of seconds, 0 or more: '-1' is below 0".
  if (!parseNumber(words[1], value, reason) || !row.range.holds(value, words[1], reason)) {
    reason = takes + reason;
    return false;
  }
  command.kind = row.kind;
  command.value = value;
  return true;
}

std::string sayNumber(const VerbRow& row, const SessionCommand& command) {
  return std::string(row.verb) + " " + sessionNumber(command.value);
}

// 'event NAME': the name is the rest of the line, blanks inside it included.
bool parseEvent(const VerbRow& row, std::string_view line, const Words&, SessionCommand& command,
                std::string& reason) {
  // Only blanks come before the first word, so the first occurrence of the verb is that word. From
  // "  event  Foo Bar  " the name becomes "Foo Bar", keeping its inner blank.
  std::size_t start = line.find(row.verb) + std::string_view(row.verb).size();
  while (start < line.size() && isSessionBlank(line[start])) {
    ++start;
  }
  std::size_t end = line.size();
  while (end > start && isSessionBlank(line[end - 1])) {
    --end;
  }
  // "event" followed only by blanks trims down to nothing and is refused.
  if (end == start) {
    reason = "'event' takes an event's name: nothing is given";
    return false;
  }
  command.kind = row.kind;
  command.name = std::string(line.substr(start, end - start));
  return true;
}

std::string sayEvent(const VerbRow& row, const SessionCommand& command) {
  return std::string(row.verb) + " " + command.name;
}

// Any other first word is a console command: the plugin's, with the words after it.
bool parseConsole(const VerbRow& row, std::string_view, const Words& words, SessionCommand& command,
                  std::string&) {
  command.kind = row.kind;
  command.name = words[0];
  // The words are kept as split, so runs of blanks between them become single spaces when
  // sayConsole writes the line back.
  command.words.assign(words.begin() + 1, words.end());
  return true;
}

std::string sayConsole(const VerbRow&, const SessionCommand& command) {
  // The exact length is computed first so the line is built with a single allocation: the name,
  // plus one space and the word for each word.
  std::size_t size = command.name.size();
  for (const std::string& word : command.words) {
    size += 1 + word.size();
  }
  std::string line;
  line.reserve(size);
  line += command.name;
  for (const std::string& word : command.words) {
    line += ' ';
    line += word;
  }
  return line;
}

// --- what the verbs do ------------------------------------------------------------------------

bool runFreeplay(const VerbRow&, Session& session, const SessionCommand& command, std::string&) {
  session.game().setFreeplay(command.on);
  return true;
}

bool runCar(const VerbRow&, Session& session, const SessionCommand& command, std::string&) {
  session.game().placeCar(Vector{0.0f, 0.0f, command.value});
  return true;
}

bool runNoCar(const VerbRow&, Session& session, const SessionCommand&, std::string&) {
  session.game().removeCar();
  return true;
}

bool runClock(const VerbRow&, Session& session, const SessionCommand& command, std::string&) {
  session.game().setClock(command.value);
  return true;
}

bool runWait(const VerbRow&, Session& session, const SessionCommand& command, std::string&) {
  session.game().advanceClock(command.value);
  return true;
}

// 'jump', 'collide': the row's event.
bool runFires(const VerbRow& row, Session& session, const SessionCommand&, std::string&) {
  // row.fires holds the row's event name; only the jump and collide rows use this function.
  session.fire(row.fires);
  return true;
}

bool runEvent(const VerbRow&, Session& session, const SessionCommand& command, std::string&) {
  session.fire(command.name);
  return true;
}

bool runAttempt(const VerbRow&, Session& session, const SessionCommand& command, std::string&) {
  session.attempt(command.value);
  return true;
}

bool runLoad(const VerbRow&, Session& session, const SessionCommand&, std::string& reason) {
  return session.load(reason);
}

constexpr char kNothingLoaded[] = "no plugin is loaded";

bool runUnload(const VerbRow&, Session& session, const SessionCommand&, std::string& reason) {
  if (!session.loaded()) {
    reason = kNothingLoaded;
    return false;
  }
  // The loaded check comes first, so unloading when nothing is loaded is reported as an error
  // rather than passed to the host.
  session.unload();
  return true;
}

bool runReload(const VerbRow&, Session& session, const SessionCommand&, std::string& reason) {
  // Unlike the unload row, no loaded check is made, so a reload with nothing loaded simply loads.
  session.unload();
  return session.load(reason);
}

// A session at a terminal answers 'help' before running anything.
bool runHelp(const VerbRow&, Session&, const SessionCommand&, std::string& reason) {
  reason = "'help' is only at a terminal";
  return false;
}

bool runConsole(const VerbRow&, Session& session, const SessionCommand& command,
                std::string& reason) {
  // Checked before running, so "no plugin is loaded" is reported rather than "unknown command".
  if (!session.loaded()) {
    reason = kNothingLoaded;
    return false;
  }
  if (!session.runCommand(command.name, command.words)) {
    reason = "unknown command " + shownInput(command.name);
    return false;
  }
  return true;
}

// Each syntax pairs a parser with the writer that produces a line the parser reads back as the
// same command.
constexpr Syntax kNoArgument{parseBare, sayBare};
constexpr Syntax kFixedWord{parseFixed, sayFixed};
constexpr Syntax kOnOrOff{parseOnOff, sayOnOff};
constexpr Syntax kNumberArgument{parseNumberRow, sayNumber};
constexpr Syntax kRestOfTheLine{parseEvent, sayEvent};
constexpr Syntax kConsoleWords{parseConsole, sayConsole};

// Texts explaining why a row has no weight and is never drawn.
constexpr char kNotDrawnEventFiresIt[] =
    "'event NAME' fires each hooked event by name, this one's too";
constexpr char kNotDrawnCarDrawsIt[] = "drawn among the heights of 'car HEIGHT'";
constexpr char kNotDrawnPromptOnly[] = "a terminal's alone: in a script it is a console command";

// Order matters. rowFor takes the first row that matches, so the fixed 'car none' and 'car nan'
// rows must stand before 'car HEIGHT'. rowSaying also takes the first row of a kind, so 'help' is
// the one written for a Help command.
constexpr VerbRow kVerbs[] = {
    {.verb = "freeplay",
     .kind = Kind::Freeplay,
     .usage = "freeplay on|off",
     .help = "enter or leave free practice (on at the start)",
     .syntax = kOnOrOff,
     .run = runFreeplay,
     .random = {.weight = 8, .draw = drawFreeplay}},
    {.verb = "car",
     .fixedWord = "none",
     .kind = Kind::NoCar,
     .usage = "car none",
     .help = "remove the car",
     .syntax = kFixedWord,
     .run = runNoCar,
     .random = {.notDrawn = kNotDrawnCarDrawsIt}},
    {.verb = "car",
     .fixedWord = "nan",
     .fixedValue = std::numeric_limits<float>::quiet_NaN(),
     .kind = Kind::Car,
     .usage = "car nan",
     .help = "place the car at a height that is not a number",
     .syntax = kFixedWord,
     .run = runCar,
     .random = {.notDrawn = kNotDrawnCarDrawsIt}},
    {.verb = "car",
     .kind = Kind::Car,
     .usage = "car HEIGHT",
     .help = "place the car at that height",
     .syntax = kNumberArgument,
     .run = runCar,
     .takes = "a height or 'none'",
     .random = {.weight = 12, .draw = drawCar}},
    {.verb = "clock",
     .kind = Kind::Clock,
     .usage = "clock SECONDS",
     .help = "set the game clock (0 at the start)",
     .syntax = kNumberArgument,
     .run = runClock,
     .takes = "a number of seconds",
     .random = {.weight = 4, .draw = drawClock}},
    {.verb = "wait",
     .kind = Kind::Wait,
     .usage = "wait SECONDS",
     .help = "advance the game clock",
     .syntax = kNumberArgument,
     .run = runWait,
     .takes = "a number of seconds",
     .range = {0.0f, true},
     .random = {.weight = 8, .draw = drawWait}},
    {.verb = "jump",
     .kind = Kind::Jump,
     .usage = "jump",
     .help = "fire",
     .syntax = kNoArgument,
     .run = runFires,
     .fires = standin::kJumpPressedEvent,
     .random = {.notDrawn = kNotDrawnEventFiresIt}},
    {.verb = "collide",
     .kind = Kind::Collide,
     .usage = "collide",
     .help = "fire",
     .syntax = kNoArgument,
     .run = runFires,
     .fires = standin::kRigidBodyCollisionEvent,
     .random = {.notDrawn = kNotDrawnEventFiresIt}},
    {.verb = "attempt",
     .kind = Kind::Attempt,
     .usage = "attempt SECONDS",
     .help = "jump from the floor, reach the ceiling in that time",
     .syntax = kNumberArgument,
     .run = runAttempt,
     .takes = "a number of seconds",
     .range = {0.0f, false, kLongestAttempt},
     .random = {.weight = 2, .draw = drawAttempt}},
    {.verb = "event",
     .kind = Kind::Event,
     .usage = "event NAME",
     .help = "fire the game event NAME (the rest of the line)",
     .syntax = kRestOfTheLine,
     .run = runEvent,
     .random = {.weight = 35, .when = DrawnWhen::EventsHooked, .draw = drawEvent}},
    {.verb = "load",
     .kind = Kind::Load,
     .usage = "load",
     .help = "create and load a fresh instance",
     .syntax = kNoArgument,
     .run = runLoad,
     .random = {.weight = 10, .when = DrawnWhen::Unloaded, .draw = drawLoad}},
    {.verb = "unload",
     .kind = Kind::Unload,
     .usage = "unload",
     .help = "unload the instance",
     .syntax = kNoArgument,
     .run = runUnload,
     .random = {.weight = 2, .when = DrawnWhen::Loaded, .draw = drawUnload}},
    {.verb = "reload",
     .kind = Kind::Reload,
     .usage = "reload",
     .help = "unload the instance and load a fresh one",
     .syntax = kNoArgument,
     .run = runReload,
     .random = {.weight = 2, .when = DrawnWhen::Loaded, .draw = drawReload}},
    {.verb = "help",
     .kind = Kind::Help,
     .usage = "help",
     .help = "at a terminal: list these and the plugin's commands",
     .syntax = kNoArgument,
     .run = runHelp,
     .promptOnly = true,
     .random = {.notDrawn = kNotDrawnPromptOnly}},
    {.verb = "?",
     .kind = Kind::Help,
     .usage = "?",
     .help = "at a terminal: the same as help",
     .syntax = kNoArgument,
     .run = runHelp,
     .promptOnly = true,
     .random = {.notDrawn = kNotDrawnPromptOnly}},
    {.kind = Kind::Console,
     .usage = "NAME [WORDS...]",
     .help = "run the plugin's console command NAME",
     .syntax = kConsoleWords,
     .run = runConsole,
     .random = {.weight = 15, .when = DrawnWhen::LoadedWithCommands, .draw = drawConsole}},
};
static_assert(kVerbs[std::size(kVerbs) - 1].verb == nullptr,
              "the row of any other first word ends the table: no row after it is reached");
static_assert(std::all_of(std::begin(kVerbs), std::end(kVerbs),
                          [](const VerbRow& row) { return row.run != nullptr; }),
              "every row does something");
// This keeps draw() from calling a null draw: a row has a positive weight exactly when it has a
// draw.
static_assert(std::all_of(std::begin(kVerbs), std::end(kVerbs),
                          [](const VerbRow& row) {
                            return (row.random.weight > 0) == (row.random.draw != nullptr);
                          }),
              "a row is drawn, and then has its draw, or it is not");

// "car none" matches the fixed row. "car none x" has three words, so it falls to 'car HEIGHT',
// whose parser then refuses it. Outside a prompt, "help" falls through to the console row.
const VerbRow& rowFor(const Words& words, SessionPlace place) {
  for (const VerbRow& row : kVerbs) {
    if (row.promptOnly && place != SessionPlace::Prompt) {
      continue;
    }
    if (row.verb == nullptr ||
        (words[0] == row.verb &&
         (row.fixedWord == nullptr || (words.size() == 2 && words[1] == row.fixedWord)))) {
      return row;
    }
  }
  // The loop always returns at the last row, whose verb is null and which is not prompt-only; this
  // line only satisfies the compiler.
  return kVerbs[std::size(kVerbs) - 1];
}

// NaN never equals itself, so without this a 'car nan' command would never find its fixed row.
bool sameNumber(float a, float b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

std::string sessionHelpLine(const std::string& usage, const std::string& help) {
  std::string line = "  " + usage;
  // Pads the usage to column 25, with at least one space: "  car HEIGHT" is 12 characters and gets
  // 13 spaces. A usage of 24 characters or more gets a single space.
  line.resize(std::max<std::size_t>(line.size() + 1, 25), ' ');
  return line + help + "\n";
}

std::string sessionVocabulary() {
  std::string text;
  for (const VerbRow& row : kVerbs) {
    std::string help = row.help;
    // The jump and collide rows say "fire" and gain their event's name here.
    if (row.fires != nullptr) {
      help += std::string(" ") + row.fires;
    }
    if (const std::string range = row.range.words(); !range.empty()) {
      help += " (" + range + ")";
    }
    text += sessionHelpLine(row.usage, help);
  }
  return text;
}

std::vector<std::string> sessionUsages() {
  std::vector<std::string> usages;
  for (const VerbRow& row : kVerbs) {
    usages.emplace_back(row.usage);
  }
  return usages;
}

const std::vector<SessionVerb>& sessionVerbs() {
  // Built once. Generator keeps pointers to its elements, which stay valid because this vector is
  // never changed afterwards.
  static const std::vector<SessionVerb> verbs = [] {
    std::vector<SessionVerb> rows;
    for (const VerbRow& row : kVerbs) {
      rows.push_back({row.verb, row.fixedWord, row.kind, row.usage, row.random});
    }
    return rows;
  }();
  return verbs;
}

bool isSessionVerb(std::string_view word) {
  return std::any_of(std::begin(kVerbs), std::end(kVerbs), [word](const VerbRow& row) {
    // The null-verb console row and the prompt-only rows do not count, so 'help' can still be a
    // plugin command's name.
    return row.verb != nullptr && !row.promptOnly && word == row.verb;
  });
}

bool parseSessionLine(std::string_view line, std::optional<SessionCommand>& command,
                      std::string& reason, SessionPlace place) {
  // Both outputs are cleared first, so a blank line or a comment leaves no command and no reason
  // from an earlier call.
  command.reset();
  reason.clear();
  const Words words = splitWords(line);
  // Only a '#' at the start of the first word makes a comment: "x #y" is a command.
  if (words.empty() || words.front().front() == '#') {
    return true;
  }
  SessionCommand parsed;
  const VerbRow& row = rowFor(words, place);
  if (!row.syntax.parse(row, line, words, parsed, reason)) {
    return false;
  }
  command = std::move(parsed);
  return true;
}

namespace {

// The row that says command; null for none.
const VerbRow* rowSaying(const SessionCommand& command) {
  for (const VerbRow& row : kVerbs) {
    // Matches by kind. Only a NaN value matches the 'car nan' row; any other Car value reaches
    // 'car HEIGHT', which has no fixed value.
    if (row.kind == command.kind &&
        (!row.fixedValue || sameNumber(*row.fixedValue, command.value))) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

std::string sessionLine(const SessionCommand& command) {
  const VerbRow* row = rowSaying(command);
  // An empty line is returned when no row has the command's kind.
  return row != nullptr ? row->syntax.say(*row, command) : std::string();  // every kind has one
}

bool runSessionCommand(Session& session, const SessionCommand& command, std::string& reason) {
  const VerbRow* row = rowSaying(command);
  if (row == nullptr) {
    reason = "unsupported command";
    return false;
  }
  // The row is found by kind, not by the word typed, so 'help' and '?' run the same way.
  return row->run(*row, session, command, reason);
}

}  // namespace host
