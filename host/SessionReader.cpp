#include "SessionReader.h"

#include <charconv>
#include <cmath>

namespace host {

namespace {

bool isBlank(char c) {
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
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') {
    digits.remove_prefix(1);
  }
  float value = 0.0f;
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, value);
  if (result.ec == std::errc::result_out_of_range) {
    return {std::nullopt, shownInput(text) + " is out of the range of a float"};
  }
  if (result.ec != std::errc() || result.ptr != end) {
    return {std::nullopt, shownInput(text) + " is not a number"};
  }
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
  if (kind == Kind::Attempt && !(value > 0.0f)) {
    return shownInput(text) + " is not above 0";
  }
  if (kind == Kind::Attempt && value > kLongestAttempt) {
    return shownInput(text) + " is above 600";
  }
  return {};
}

std::string argumentCount(std::size_t arguments) {
  return arguments == 0 ? "nothing is given" : std::to_string(arguments) + " words are given";
}

// One line's outcome: a command, nothing (a blank line or a comment), or why it is malformed.
struct ParsedLine {
  std::optional<SessionCommand> command;
  std::string error;
};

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

ParsedLine parseLine(std::string_view line) {
  std::vector<std::string> words = splitWords(line);
  if (words.empty() || words.front().front() == '#') {
    return {};
  }
  const std::string& verb = words.front();
  const std::size_t arguments = words.size() - 1;

  using Kind = SessionCommand::Kind;
  struct Bare {
    const char* verb;
    Kind kind;
  };
  for (const Bare bare :
       {Bare{"jump", Kind::Jump}, Bare{"collide", Kind::Collide}, Bare{"load", Kind::Load},
        Bare{"unload", Kind::Unload}, Bare{"reload", Kind::Reload}}) {
    if (verb == bare.verb) {
      if (arguments != 0) {
        return fail(shownInput(verb) + " takes no argument");
      }
      return ok(commandOf(bare.kind));
    }
  }

  if (verb == "freeplay") {
    if (arguments != 1) {
      return fail("'freeplay' takes 'on' or 'off': " + argumentCount(arguments));
    }
    if (words[1] != "on" && words[1] != "off") {
      return fail("'freeplay' takes 'on' or 'off': " + shownInput(words[1]) + " is neither");
    }
    SessionCommand command = commandOf(Kind::Freeplay);
    command.on = words[1] == "on";
    return ok(std::move(command));
  }

  struct Numeric {
    const char* verb;
    Kind kind;
    const char* what;
  };
  for (const Numeric numeric :
       {Numeric{"car", Kind::Car, "a height or 'none'"},
        Numeric{"clock", Kind::Clock, "a number of seconds"},
        Numeric{"wait", Kind::Wait, "a number of seconds, 0 or more"},
        Numeric{"attempt", Kind::Attempt, "a number of seconds above 0, at most 600"}}) {
    if (verb != numeric.verb) {
      continue;
    }
    if (numeric.kind == Kind::Car && arguments == 1 && words[1] == "none") {
      return ok(commandOf(Kind::NoCar));
    }
    const std::string takes = "'" + verb + "' takes " + numeric.what + ": ";
    if (arguments != 1) {
      return fail(takes + argumentCount(arguments));
    }
    const Number number = parseNumber(words[1]);
    if (!number.value) {
      return fail(takes + number.why);
    }
    if (std::string why = outOfRange(numeric.kind, *number.value, words[1]); !why.empty()) {
      return fail(takes + why);
    }
    SessionCommand command = commandOf(numeric.kind);
    command.value = *number.value;
    return ok(std::move(command));
  }

  SessionCommand command = commandOf(Kind::Console);
  command.name = verb;
  command.words.assign(words.begin() + 1, words.end());
  return ok(std::move(command));
}

}  // namespace

bool parseSessionLine(std::string_view line, std::optional<SessionCommand>& command,
                      std::string& reason) {
  ParsedLine parsed = parseLine(line);
  command = std::move(parsed.command);
  reason = std::move(parsed.error);
  return reason.empty();
}

}  // namespace host
