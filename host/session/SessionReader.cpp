#include "session/SessionReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <standin/Practice.h>

namespace host {

namespace {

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
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') {
    digits.remove_prefix(1);
  }
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, value);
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

bool isSessionBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string sessionNumber(float value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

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
constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// What a verb's number may be: from low (included or not) up to high (included).
struct NumberRange {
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

struct VerbRow;
// Parses a line whose first word is the row's verb into command; false, with why in reason,
// when it is malformed.
using ParseVerb = bool (*)(const VerbRow& row, std::string_view line, const Words& words,
                           SessionCommand& command, std::string& reason);

// One verb of the session language, or one fixed use of it ('car none'): the help's line and
// the parser of its arguments. A row with an argument matches only a line of the verb and that
// one word, and stands before the verb's general row.
struct VerbRow {
  const char* verb;
  const char* argument;  // the one word the row takes as it is, or null
  Kind kind;
  const char* usage;  // the line as the help shows it
  const char* help;
  ParseVerb parse;
  const char* fires = nullptr;  // the event it fires, which the help names
  const char* takes = nullptr;  // what a number row takes, for its messages: "a number of seconds"
  NumberRange range{};
  bool promptOnly = false;  // a verb at a terminal only; in a script, a console command
};

bool parseBare(const VerbRow& row, std::string_view, const Words& words, SessionCommand& command,
               std::string& reason) {
  if (words.size() != 1) {
    reason = shownInput(words[0]) + " takes no argument";
    return false;
  }
  command.kind = row.kind;
  return true;
}

bool parseFixed(const VerbRow& row, std::string_view, const Words&, SessionCommand& command,
                std::string&) {
  command.kind = row.kind;
  if (row.kind == Kind::Car) {  // 'car nan'
    command.value = std::numeric_limits<float>::quiet_NaN();
  }
  return true;
}

bool parseFreeplay(const VerbRow& row, std::string_view, const Words& words,
                   SessionCommand& command, std::string& reason) {
  const std::string takes = "'" + std::string(row.verb) + "' takes 'on' or 'off': ";
  if (words.size() != 2) {
    reason = takes + argumentCount(words.size() - 1);
    return false;
  }
  if (words[1] != "on" && words[1] != "off") {
    reason = takes + shownInput(words[1]) + " is neither";
    return false;
  }
  command.kind = row.kind;
  command.on = words[1] == "on";
  return true;
}

// What a number row takes, as its messages say: "a number of seconds, 0 or more".
std::string numberTaken(const VerbRow& row) {
  const std::string range = row.range.words();
  return std::string(row.takes) +
         (range.empty() ? "" : (row.range.lowIncluded ? ", " : " ") + range);
}

bool parseNumberRow(const VerbRow& row, std::string_view, const Words& words,
                    SessionCommand& command, std::string& reason) {
  const std::string takes = "'" + words[0] + "' takes " + numberTaken(row) + ": ";
  if (words.size() != 2) {
    reason = takes + argumentCount(words.size() - 1);
    return false;
  }
  float value = 0.0f;
  if (!parseNumber(words[1], value, reason) || !row.range.holds(value, words[1], reason)) {
    reason = takes + reason;
    return false;
  }
  command.kind = row.kind;
  command.value = value;
  return true;
}

// 'event NAME': the name is the rest of the line, blanks inside it included.
bool parseEvent(const VerbRow& row, std::string_view line, const Words&, SessionCommand& command,
                std::string& reason) {
  std::size_t start = line.find(row.verb) + std::string_view(row.verb).size();
  while (start < line.size() && isSessionBlank(line[start])) {
    ++start;
  }
  std::size_t end = line.size();
  while (end > start && isSessionBlank(line[end - 1])) {
    --end;
  }
  if (end == start) {
    reason = "'event' takes an event's name: nothing is given";
    return false;
  }
  command.kind = row.kind;
  command.name = std::string(line.substr(start, end - start));
  return true;
}

const VerbRow kVerbs[] = {
    {"freeplay", nullptr, Kind::Freeplay, "freeplay on|off",
     "enter or leave free practice (on at the start)", parseFreeplay},
    {"car", "none", Kind::NoCar, "car none", "remove the car", parseFixed},
    {"car", "nan", Kind::Car, "car nan", "place the car at a height that is not a number",
     parseFixed},
    {"car", nullptr, Kind::Car, "car HEIGHT", "place the car at that height", parseNumberRow,
     nullptr, "a height or 'none'"},
    {"clock", nullptr, Kind::Clock, "clock SECONDS", "set the game clock (0 at the start)",
     parseNumberRow, nullptr, "a number of seconds"},
    {"wait",
     nullptr,
     Kind::Wait,
     "wait SECONDS",
     "advance the game clock",
     parseNumberRow,
     nullptr,
     "a number of seconds",
     {0.0f, true}},
    {"jump", nullptr, Kind::Jump, "jump", "fire", parseBare, standin::kJumpPressedEvent},
    {"collide", nullptr, Kind::Collide, "collide", "fire", parseBare,
     standin::kRigidBodyCollisionEvent},
    {"attempt",
     nullptr,
     Kind::Attempt,
     "attempt SECONDS",
     "jump from the floor, reach the ceiling in that time",
     parseNumberRow,
     nullptr,
     "a number of seconds",
     {0.0f, false, kLongestAttempt}},
    {"event", nullptr, Kind::Event, "event NAME", "fire the game event NAME (the rest of the line)",
     parseEvent},
    {"load", nullptr, Kind::Load, "load", "create and load a fresh instance", parseBare},
    {"unload", nullptr, Kind::Unload, "unload", "unload the instance", parseBare},
    {"reload", nullptr, Kind::Reload, "reload", "unload the instance and load a fresh one",
     parseBare},
    {"help",
     nullptr,
     Kind::Help,
     "help",
     "at a terminal: list these and the plugin's commands",
     parseBare,
     nullptr,
     nullptr,
     {},
     true},
    {"?",
     nullptr,
     Kind::Help,
     "?",
     "at a terminal: the same as help",
     parseBare,
     nullptr,
     nullptr,
     {},
     true},
};

// Any other first word is a console command: the plugin's, with the words after it.
constexpr char kConsoleUsage[] = "NAME [WORDS...]";

const VerbRow* rowFor(const Words& words, SessionPlace place) {
  for (const VerbRow& row : kVerbs) {
    if (row.promptOnly && place != SessionPlace::Prompt) {
      continue;
    }
    if (words[0] == row.verb &&
        (row.argument == nullptr || (words.size() == 2 && words[1] == row.argument))) {
      return &row;
    }
  }
  return nullptr;
}

void consoleCommand(Words words, SessionCommand& command) {
  command.kind = Kind::Console;
  command.name = std::move(words[0]);
  command.words.assign(std::make_move_iterator(words.begin() + 1),
                       std::make_move_iterator(words.end()));
}

}  // namespace

std::string sessionHelpLine(const std::string& usage, const std::string& help) {
  std::string line = "  " + usage;
  line.resize(std::max<std::size_t>(line.size() + 1, 25), ' ');
  return line + help + "\n";
}

std::string sessionVocabulary() {
  std::string text;
  for (const VerbRow& row : kVerbs) {
    std::string help = row.help;
    if (row.fires != nullptr) {
      help += std::string(" ") + row.fires;
    }
    if (const std::string range = row.range.words(); !range.empty()) {
      help += " (" + range + ")";
    }
    text += sessionHelpLine(row.usage, help);
  }
  return text + sessionHelpLine(kConsoleUsage, "run the plugin's console command NAME");
}

std::vector<std::string> sessionUsages() {
  std::vector<std::string> usages;
  for (const VerbRow& row : kVerbs) {
    usages.emplace_back(row.usage);
  }
  usages.emplace_back(kConsoleUsage);
  return usages;
}

bool isSessionVerb(std::string_view word) {
  return std::any_of(std::begin(kVerbs), std::end(kVerbs),
                     [word](const VerbRow& row) { return !row.promptOnly && word == row.verb; });
}

bool parseSessionLine(std::string_view line, std::optional<SessionCommand>& command,
                      std::string& reason, SessionPlace place) {
  command.reset();
  reason.clear();
  Words words = splitWords(line);
  if (words.empty() || words.front().front() == '#') {
    return true;
  }
  SessionCommand parsed;
  if (const VerbRow* row = rowFor(words, place)) {
    if (!row->parse(*row, line, words, parsed, reason)) {
      return false;
    }
  } else {
    consoleCommand(std::move(words), parsed);
  }
  command = std::move(parsed);
  return true;
}

}  // namespace host
