#include "session/RandomSession.h"

#include <algorithm>
#include <limits>

#include <standin/Practice.h>

#include "session/SessionReader.h"

namespace host {

std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::uint64_t SplitMix64::below(std::uint64_t bound) {
  // The largest multiple of bound that fits: draws at or above it would favour small results.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t drawn = next();
  while (drawn >= limit) {
    drawn = next();
  }
  return drawn % bound;
}

double SplitMix64::unit() {
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

namespace {

float between(SplitMix64& random, float low, float high) {
  return static_cast<float>(low + (static_cast<double>(high) - low) * random.unit());
}

template <typename T, std::size_t N>
const T& oneOf(SplitMix64& random, const T (&choices)[N]) {
  return choices[random.below(N)];
}

const char* const kOrdinaryWords[] = {"0", "1", "-1", "on", "off", "yes", "2.5", "all", "reset"};
const char* const kOutOfRangeNumbers[] = {"1e999",
                                          "-1e999",
                                          "1e-999",
                                          "99999999999999999999999",
                                          "-9223372036854775809",
                                          "4294967296",
                                          "nan",
                                          "inf",
                                          "-0",
                                          "0x7fffffff"};

// Bytes for hostile words: control bytes and bytes that are no UTF-8 on their own. Blanks
// would split the word; 0x1a (Ctrl-Z) ends a file read in text mode on Windows.
std::string hostileBytes(SplitMix64& random) {
  std::string word;
  const std::size_t length = 1 + random.below(8);
  while (word.size() < length) {
    const auto byte =
        static_cast<char>(random.below(2) == 0 ? random.below(0x20) : 0x7f + random.below(0x81));
    if (!isSessionBlank(byte) && byte != '\x1a') {
      word += byte;
    }
  }
  return word;
}

using Kind = SessionCommand::Kind;
using Words = std::vector<std::string>;

// The words after a command's name: none, ordinary, or hostile.
Words commandWords(SplitMix64& random) {
  Words words;
  switch (random.below(10)) {
    case 0:
    case 1:
    case 2:
      break;
    case 3:
    case 4:
    case 5:
      for (std::uint64_t n = 1 + random.below(3); n > 0; --n) {
        words.emplace_back(oneOf(random, kOrdinaryWords));
      }
      break;
    case 6: {  // a very long word
      // One draw a statement: the order of a call's arguments is the compiler's to choose.
      const auto letter = static_cast<char>('a' + random.below(26));
      const std::size_t length = 1000 + random.below(4000);
      words.emplace_back(length, letter);
      break;
    }
    case 7:  // many words
      words.reserve(1000);
      for (std::uint64_t n = 100 + random.below(900); n > 0; --n) {
        words.emplace_back(oneOf(random, kOrdinaryWords));
      }
      break;
    case 8:
      for (std::uint64_t n = 1 + random.below(4); n > 0; --n) {
        words.push_back(hostileBytes(random));
      }
      break;
    default:
      for (std::uint64_t n = 1 + random.below(3); n > 0; --n) {
        words.emplace_back(oneOf(random, kOutOfRangeNumbers));
      }
      break;
  }
  return words;
}

SessionCommand withValue(Kind kind, float value) {
  SessionCommand command;
  command.kind = kind;
  command.value = value;
  return command;
}

// The car at the floor, the limits, anywhere, far out, missing or at a height that is no number.
SessionCommand carCommand(SplitMix64& random) {
  using standin::kCeilingHeight;
  using standin::kFloorHeight;
  switch (random.below(8)) {
    case 0:
      return withValue(Kind::Car, kFloorHeight);
    case 1:
      return withValue(Kind::Car, kCeilingHeight);
    case 2:
    case 3:
      return withValue(Kind::Car, between(random, kFloorHeight - 100, kCeilingHeight + 100));
    case 4:
      return withValue(Kind::Car, random.below(2) == 0 ? 1e30f : -1e30f);
    case 5:
      return withValue(Kind::NoCar, 0.0f);
    case 6:
      return withValue(Kind::Car, std::numeric_limits<float>::quiet_NaN());
    default:
      return withValue(Kind::Car, between(random, kFloorHeight - 1, kFloorHeight + 1));
  }
}

float clockSeconds(SplitMix64& random) {
  switch (random.below(4)) {
    case 0:
      return between(random, 0, 1000);
    case 1:
      return between(random, -100, 0);  // back
    case 2:
      return 0.0f;
    default:
      return 3e38f;
  }
}

float waitSeconds(SplitMix64& random) {
  switch (random.below(4)) {
    case 0:
    case 1:
      return between(random, 0, 2);
    case 2:
      return 0.0f;
    default:
      return between(random, 0, 1e7f);
  }
}

struct Generator {
  SplitMix64 random;
  std::vector<std::string> events;
  std::vector<std::string> commands;
  bool loaded = true;

  // Whether a row may be drawn, the plugin loaded or not.
  [[nodiscard]] bool mayDraw(DrawnWhen when, bool whileLoaded) const {
    switch (when) {
      case DrawnWhen::Always:
        return true;
      case DrawnWhen::EventsHooked:
        return !events.empty();
      case DrawnWhen::LoadedWithCommands:
        return whileLoaded && !commands.empty();
      case DrawnWhen::Loaded:
        return whileLoaded;
      case DrawnWhen::Unloaded:
        return !whileLoaded;
    }
    return false;
  }

  // The rows it may draw, in the order of when they may be drawn, then the table's.
  [[nodiscard]] std::vector<const SessionVerb*> drawable(bool whileLoaded) const {
    std::vector<const SessionVerb*> rows;
    for (const SessionVerb& row : sessionVerbs()) {
      if (row.random.weight > 0 && mayDraw(row.random.when, whileLoaded)) {
        rows.push_back(&row);
      }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const SessionVerb* a, const SessionVerb* b) {
      return a->random.when < b->random.when;
    });
    return rows;
  }

  const std::vector<const SessionVerb*> drawableLoaded = drawable(true);
  const std::vector<const SessionVerb*> drawableUnloaded = drawable(false);

  const SessionVerb& draw() {
    const std::vector<const SessionVerb*>& rows = loaded ? drawableLoaded : drawableUnloaded;
    std::uint64_t total = 0;
    for (const SessionVerb* row : rows) {
      total += row->random.weight;
    }
    std::uint64_t at = random.below(total);
    for (const SessionVerb* row : rows) {
      if (at < row->random.weight) {
        return *row;
      }
      at -= row->random.weight;
    }
    return *rows.back();
  }

  // The command of a drawn row's kind, its argument drawn ('car HEIGHT' also draws 'car none').
  // Every kind is a case, so that the compiler asks for a new one; one without an argument is
  // the bare command.
  SessionCommand drawn(Kind kind) {
    SessionCommand command;
    command.kind = kind;
    switch (kind) {
      case Kind::Freeplay:
        command.on = random.below(2) == 0;
        break;
      case Kind::Car:
        return carCommand(random);
      case Kind::Clock:
        command.value = clockSeconds(random);
        break;
      case Kind::Wait:
        command.value = waitSeconds(random);
        break;
      case Kind::Attempt:
        command.value = between(random, 0.05f, 3.0f);
        break;
      case Kind::Event:
        command.name = events[random.below(events.size())];
        break;
      case Kind::Console:
        command.words = commandWords(random);
        command.name = commands[random.below(commands.size())];
        break;
      case Kind::NoCar:
      case Kind::Jump:
      case Kind::Collide:
      case Kind::Load:
      case Kind::Unload:
      case Kind::Reload:
      case Kind::Help:
        break;
    }
    return command;
  }

  std::string line() {
    const SessionCommand command = drawn(draw().kind);
    if (command.kind == Kind::Load || command.kind == Kind::Unload) {
      loaded = command.kind == Kind::Load;
    }
    return sessionLine(command);
  }
};

// The names that can be said, sorted, once each.
std::vector<std::string> sayable(std::vector<std::string> names,
                                 bool (*canBeSaid)(std::string_view)) {
  names.erase(std::remove_if(names.begin(), names.end(),
                             [canBeSaid](const std::string& name) { return !canBeSaid(name); }),
              names.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

bool eventCanBeSaid(std::string_view name) {
  return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos &&
         !isSessionBlank(name.front()) && !isSessionBlank(name.back());
}

bool commandCanBeSaid(std::string_view name) {
  return !name.empty() && name.front() != '#' &&
         std::none_of(name.begin(), name.end(), isSessionBlank) && !isSessionVerb(name);
}

std::vector<std::string> randomSession(std::uint64_t seed, int steps,
                                       const SessionTargets& targets) {
  Generator generator{SplitMix64(seed), sayable(targets.events, eventCanBeSaid),
                      sayable(targets.commands, commandCanBeSaid)};
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(steps) + 1);
  lines.push_back("# random session: seed " + std::to_string(seed) + ", " + std::to_string(steps) +
                  " steps");
  for (int step = 0; step < steps; ++step) {
    lines.push_back(generator.line());
  }
  return lines;
}

std::string scriptText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace host
