#include "session/RandomSession.h"

#include <algorithm>
#include <charconv>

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

// The words after a command's name: none, ordinary, or hostile.
std::string commandWords(SplitMix64& random) {
  std::string words;
  switch (random.below(10)) {
    case 0:
    case 1:
    case 2:
      break;
    case 3:
    case 4:
    case 5:
      for (std::uint64_t n = 1 + random.below(3); n > 0; --n) {
        words += std::string(" ") + oneOf(random, kOrdinaryWords);
      }
      break;
    case 6: {  // a very long word
      // One draw a statement: the order of a call's arguments is the compiler's to choose.
      const auto letter = static_cast<char>('a' + random.below(26));
      const std::size_t length = 1000 + random.below(4000);
      words = " " + std::string(length, letter);
      break;
    }
    case 7:  // many words
      for (std::uint64_t n = 100 + random.below(900); n > 0; --n) {
        words += std::string(" ") + oneOf(random, kOrdinaryWords);
      }
      break;
    case 8:
      for (std::uint64_t n = 1 + random.below(4); n > 0; --n) {
        words += " " + hostileBytes(random);
      }
      break;
    default:
      for (std::uint64_t n = 1 + random.below(3); n > 0; --n) {
        words += std::string(" ") + oneOf(random, kOutOfRangeNumbers);
      }
      break;
  }
  return words;
}

std::string carLine(SplitMix64& random) {
  using standin::kCeilingHeight;
  using standin::kFloorHeight;
  switch (random.below(8)) {
    case 0:
      return "car " + sessionNumber(kFloorHeight);
    case 1:
      return "car " + sessionNumber(kCeilingHeight);
    case 2:
    case 3:
      return "car " + sessionNumber(between(random, kFloorHeight - 100, kCeilingHeight + 100));
    case 4:
      return "car " + sessionNumber(random.below(2) == 0 ? 1e30f : -1e30f);
    case 5:
      return "car none";
    case 6:
      return "car nan";
    default:
      return "car " + sessionNumber(between(random, kFloorHeight - 1, kFloorHeight + 1));
  }
}

std::string clockLine(SplitMix64& random) {
  switch (random.below(4)) {
    case 0:
      return "clock " + sessionNumber(between(random, 0, 1000));
    case 1:
      return "clock " + sessionNumber(between(random, -100, 0));  // back
    case 2:
      return "clock 0";
    default:
      return "clock 3e+38";
  }
}

std::string waitLine(SplitMix64& random) {
  switch (random.below(4)) {
    case 0:
    case 1:
      return "wait " + sessionNumber(between(random, 0, 2));
    case 2:
      return "wait 0";
    default:
      return "wait " + sessionNumber(between(random, 0, 1e7f));
  }
}

struct Generator {
  SplitMix64 random;
  std::vector<std::string> events;
  std::vector<std::string> commands;
  bool loaded = true;

  // One step's kinds, their weights and when they may be drawn.
  enum class Kind { Event, Command, Freeplay, Car, Clock, Wait, Attempt, Load, Unload, Reload };
  struct Weighted {
    Kind kind;
    std::uint64_t weight;
  };

  std::vector<Weighted> available() const {
    std::vector<Weighted> kinds = {{Kind::Freeplay, 8},
                                   {Kind::Car, 12},
                                   {Kind::Clock, 4},
                                   {Kind::Wait, 8},
                                   {Kind::Attempt, 2}};
    if (!events.empty()) {
      kinds.push_back({Kind::Event, 35});
    }
    if (loaded && !commands.empty()) {
      kinds.push_back({Kind::Command, 15});
    }
    if (loaded) {
      kinds.insert(kinds.end(), {{Kind::Unload, 2}, {Kind::Reload, 2}});
    } else {
      kinds.push_back({Kind::Load, 10});
    }
    return kinds;
  }

  Kind draw() {
    const std::vector<Weighted> kinds = available();
    std::uint64_t total = 0;
    for (const Weighted& k : kinds) {
      total += k.weight;
    }
    std::uint64_t at = random.below(total);
    for (const Weighted& k : kinds) {
      if (at < k.weight) {
        return k.kind;
      }
      at -= k.weight;
    }
    return kinds.back().kind;
  }

  std::string line() {
    switch (draw()) {
      case Kind::Event:
        return "event " + events[random.below(events.size())];
      case Kind::Command: {
        std::string words = commandWords(random);
        return commands[random.below(commands.size())] + words;
      }
      case Kind::Freeplay:
        return random.below(2) == 0 ? "freeplay on" : "freeplay off";
      case Kind::Car:
        return carLine(random);
      case Kind::Clock:
        return clockLine(random);
      case Kind::Wait:
        return waitLine(random);
      case Kind::Attempt:
        return "attempt " + sessionNumber(between(random, 0.05f, 3.0f));
      case Kind::Load:
        loaded = true;
        return "load";
      case Kind::Unload:
        loaded = false;
        return "unload";
      case Kind::Reload:
        return "reload";
    }
    return {};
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
