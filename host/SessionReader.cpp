/*
 * Parses one line of a session script into a SessionCommand and describes the vocabulary. A line
 * is split on blanks and its first word picks the parser: event, then the bare verbs, freeplay and
 * the numeric verbs from two tables; any other word becomes a console command taking the remaining
 * words. Numbers pass parseNumber, then the command's range. shownInput quotes the user's text in
 * each message, and isSessionVerb answers from the same tables as the parser.
 */
#include "SessionReader.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <standin/Practice.h>

namespace host {

namespace {

bool isBlank(char c) {
  // '\r' among the blanks lets a CRLF line split like an LF one.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string> splitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) {
      ++i;
    }
    if (i > start) {
      // Runs of blanks separate words; leading and trailing blanks give none, so "  jump  " is one
      // word.
      words.emplace_back(line.substr(start, i - start));
    }
  }
  return words;
}

// A finite float in decimal notation, whatever the locale, with an optional sign ('+' as
// well as '-'); or why the text is not one.
struct Number {
  std::optional<float> value;
  std::string why;
};

Number parseNumber(const std::string& text) {
  std::string_view digits = text;
  // from_chars takes '-' but not '+', so one leading '+' is dropped: "+2.5" reads as 2.5, while
  // "+-1", "++1" and a lone "+" stay as they are and fail.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') {
    digits.remove_prefix(1);
  }
  float value = 0.0f;
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, value);
  if (result.ec == std::errc::result_out_of_range) {
    return {std::nullopt, shownInput(text) + " is out of the range of a float"};
  }
  // The whole word must be used: "3s" stops at 's' and is refused.
  if (result.ec != std::errc() || result.ptr != end) {
    return {std::nullopt, shownInput(text) + " is not a number"};
  }
  // from_chars accepts "inf" and "nan"; they are refused here.
  if (!std::isfinite(value)) {
    return {std::nullopt, shownInput(text) + " is not a finite number"};
  }
  return {value, {}};
}

// Why value is outside what the command takes; empty when it is inside.
std::string outOfRange(SessionCommand::Kind kind, float value, const std::string& text) {
  using Kind = SessionCommand::Kind;
  if (kind == Kind::Wait && value < 0.0f) {
    return shownInput(text) + " is below 0";
  }
  // Written as not-above so that both 0 and -0 are refused.
  if (kind == Kind::Attempt && !(value > 0.0f)) {
    return shownInput(text) + " is not above 0";
  }
  if (kind == Kind::Attempt && value > kLongestAttempt) {
    return shownInput(text) + " is above 600";
  }
  return {};
}

std::string argumentCount(std::size_t arguments) {
  // 'car' alone gives "nothing is given"; 'car 1 2' gives "2 words are given".
  return arguments == 0 ? "nothing is given" : std::to_string(arguments) + " words are given";
}

// One line's outcome: a command, nothing (a blank line or a comment), or why it is malformed.
struct ParsedLine {
  std::optional<SessionCommand> command;
  std::string error;
};

// fail and ok build the two outcomes; a ParsedLine with neither is a blank line or a comment.
ParsedLine fail(std::string message) {
  return ParsedLine{std::nullopt, std::move(message)};
}

ParsedLine ok(SessionCommand command) {
  return ParsedLine{std::move(command), {}};
}

SessionCommand commandOf(SessionCommand::Kind kind) {
  SessionCommand command;
  command.kind = kind;
  return command;
}

}  // namespace

std::string shownInput(std::string_view text) {
  // Past 40 bytes the rest is summed up: a 50-byte text shows its first 40, then "'... (50
  // bytes)".
  constexpr std::size_t kLongest = 40;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == kLongest) {
      shown += "'... (" + std::to_string(text.size()) + " bytes)";
      return shown;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    // Control bytes and DEL show as \xHH, a tab as \x09, so a message stays on one line; bytes
    // from 0x80 up are copied as they are.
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

// The verbs that take no argument, and those that take one number.
struct BareVerb {
  const char* verb;
  Kind kind;
};
constexpr BareVerb kBareVerbs[] = {{"jump", Kind::Jump},
                                   {"collide", Kind::Collide},
                                   {"load", Kind::Load},
                                   {"unload", Kind::Unload},
                                   {"reload", Kind::Reload}};

struct NumericVerb {
  const char* verb;
  Kind kind;
  const char* what;  // what it takes, for the error message
};
constexpr NumericVerb kNumericVerbs[] = {
    {"car", Kind::Car, "a height or 'none'"},
    {"clock", Kind::Clock, "a number of seconds"},
    {"wait", Kind::Wait, "a number of seconds, 0 or more"},
    {"attempt", Kind::Attempt, "a number of seconds above 0, at most 600"}};

using Words = std::vector<std::string>;

ParsedLine parseBare(const BareVerb& bare, const Words& words) {
  if (words.size() != 1) {
    // words[0] is the verb: "jump now" gives "'jump' takes no argument".
    return fail(shownInput(words[0]) + " takes no argument");
  }
  return ok(commandOf(bare.kind));
}

ParsedLine parseFreeplay(const Words& words) {
  if (words.size() != 2) {
    return fail("'freeplay' takes 'on' or 'off': " + argumentCount(words.size() - 1));
  }
  if (words[1] != "on" && words[1] != "off") {
    return fail("'freeplay' takes 'on' or 'off': " + shownInput(words[1]) + " is neither");
  }
  SessionCommand command = commandOf(Kind::Freeplay);
  command.on = words[1] == "on";
  return ok(std::move(command));
}

ParsedLine parseNumeric(const NumericVerb& numeric, const Words& words) {
  // Checked before any number is parsed: parseNumber would refuse "nan" as not finite and "none"
  // as not a number.
  if (numeric.kind == Kind::Car && words.size() == 2 && words[1] == "none") {
    return ok(commandOf(Kind::NoCar));
  }
  if (numeric.kind == Kind::Car && words.size() == 2 && words[1] == "nan") {
    SessionCommand command = commandOf(Kind::Car);
    command.value = std::numeric_limits<float>::quiet_NaN();
    return ok(std::move(command));
  }
  const std::string takes = "'" + words[0] + "' takes " + numeric.what + ": ";
  if (words.size() != 2) {
    return fail(takes + argumentCount(words.size() - 1));
  }
  const Number number = parseNumber(words[1]);
  if (!number.value) {
    return fail(takes + number.why);
  }
  // Range comes after parsing, so the value is known to be finite here: "wait -1" fails with "'-1'
  // is below 0".
  if (std::string why = outOfRange(numeric.kind, *number.value, words[1]); !why.empty()) {
    return fail(takes + why);
  }
  SessionCommand command = commandOf(numeric.kind);
  command.value = *number.value;
  return ok(std::move(command));
}

ParsedLine parseConsole(Words words) {
  SessionCommand command = commandOf(Kind::Console);
  // Every word but the first becomes an argument; words is taken by value so that they can be
  // moved.
  command.name = std::move(words[0]);
  command.words.assign(std::make_move_iterator(words.begin() + 1),
                       std::make_move_iterator(words.end()));
  return ok(std::move(command));
}

constexpr char kEventVerb[] = "event";

// 'event NAME': the name is the rest of the line, blanks inside it included.
ParsedLine parseEvent(std::string_view line) {
  // The verb is the line's first word, so its first occurrence is the verb itself; the name starts
  // after it, with leading and trailing blanks trimmed.
  std::size_t start = line.find(kEventVerb) + sizeof kEventVerb - 1;
  while (start < line.size() && isBlank(line[start])) {
    ++start;
  }
  std::size_t end = line.size();
  while (end > start && isBlank(line[end - 1])) {
    --end;
  }
  if (end == start) {
    return fail("'event' takes an event's name: nothing is given");
  }
  SessionCommand command = commandOf(Kind::Event);
  command.name = std::string(line.substr(start, end - start));
  return ok(std::move(command));
}

ParsedLine parseLine(std::string_view line) {
  Words words = splitWords(line);
  // A comment is any line whose first word begins with '#', "#x" with no blank included.
  if (words.empty() || words.front().front() == '#') {
    return {};
  }
  const std::string& verb = words.front();
  // event is tried first, as its name comes from the raw line, keeping the inner blanks that
  // splitting would lose.
  if (verb == kEventVerb) {
    return parseEvent(line);
  }
  for (const BareVerb& bare : kBareVerbs) {
    if (verb == bare.verb) {
      return parseBare(bare, words);
    }
  }
  if (verb == "freeplay") {
    return parseFreeplay(words);
  }
  for (const NumericVerb& numeric : kNumericVerbs) {
    if (verb == numeric.verb) {
      return parseNumeric(numeric, words);
    }
  }
  // Any other first word, a misspelt session verb included, becomes a console command; run reports
  // one the game does not know.
  return parseConsole(std::move(words));
}

}  // namespace

std::string sessionVocabulary() {
  // The event names come from standin, so the help text names what jump and collide fire.
  return std::string() +
         "  freeplay on|off        enter or leave free practice (on at the start)\n"
         "  car HEIGHT | car none  place the car at that height (17: the floor) or remove it\n"
         "  car nan                place the car at a height that is not a number\n"
         "  clock SECONDS          set the game clock (0 at the start)\n"
         "  wait SECONDS           advance the game clock (0 or more)\n"
         "  jump                   fire " +
         standin::kJumpPressedEvent + "\n" + "  collide                fire " +
         standin::kRigidBodyCollisionEvent + "\n" +
         "  attempt SECONDS        jump from the floor and reach the ceiling in that time (0 to "
         "600)\n"
         "  event NAME             fire the game event NAME (the rest of the line)\n"
         "  load | unload | reload create and load a fresh instance, or unload it, or both\n"
         "  NAME [WORDS...]        run the plugin's console command NAME\n";
}

// Reads the same tables as parseLine, so a word true here never reaches parseConsole as a verb.
bool isSessionVerb(std::string_view word) {
  for (const BareVerb& bare : kBareVerbs) {
    if (word == bare.verb) {
      return true;
    }
  }
  for (const NumericVerb& numeric : kNumericVerbs) {
    if (word == numeric.verb) {
      return true;
    }
  }
  return word == "freeplay" || word == kEventVerb;
}

bool parseSessionLine(std::string_view line, std::optional<SessionCommand>& command,
                      std::string& reason) {
  ParsedLine parsed = parseLine(line);
  command = std::move(parsed.command);
  reason = std::move(parsed.error);
  // True with no command for a blank or comment line; false leaves no command and the message in
  // reason.
  return reason.empty();
}

}  // namespace host
