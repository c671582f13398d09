#include "SessionReader.h"

#include <charconv>
#include <cmath>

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

// A finite number in plain decimal notation, whatever the locale.
std::optional<float> parseNumber(const std::string& text) {
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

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

ParsedLine parseSessionLine(std::string_view line) {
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
        return fail("'" + verb + "' takes no argument");
      }
      return ok(commandOf(bare.kind));
    }
  }

  if (verb == "freeplay") {
    if (arguments != 1 || (words[1] != "on" && words[1] != "off")) {
      return fail("'freeplay' takes 'on' or 'off'");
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
    const std::optional<float> value = arguments == 1 ? parseNumber(words[1]) : std::nullopt;
    const bool inRange =
        value && (numeric.kind == Kind::Wait ? *value >= 0.0f : true) &&
        (numeric.kind == Kind::Attempt ? *value > 0.0f && *value <= kLongestAttempt : true);
    if (!inRange) {
      return fail("'" + verb + "' takes " + numeric.what);
    }
    SessionCommand command = commandOf(numeric.kind);
    command.value = *value;
    return ok(std::move(command));
  }

  SessionCommand command = commandOf(Kind::Console);
  command.name = verb;
  command.words.assign(words.begin() + 1, words.end());
  return ok(std::move(command));
}
