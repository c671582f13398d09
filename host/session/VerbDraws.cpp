// How random sessions draw each verb's line: the rows of kVerbs (SessionReader.cpp) name these.
#include "session/VerbDraws.h"

#include <limits>

#include <standin/Practice.h>

#include "session/RandomSession.h"

namespace host {

namespace {

using Kind = SessionCommand::Kind;
using Words = std::vector<std::string>;

template <typename T, std::size_t N>
const T& oneOf(SplitMix64& random, const T (&choices)[N]) {
  return choices[random.below(N)];
}

SessionCommand withKind(Kind kind) {
  SessionCommand command;
  command.kind = kind;
  return command;
}

SessionCommand withValue(Kind kind, float value) {
  SessionCommand command = withKind(kind);
  command.value = value;
  return command;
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

}  // namespace

SessionCommand drawFreeplay(DrawSource& source) {
  SessionCommand command = withKind(Kind::Freeplay);
  command.on = source.random.below(2) == 0;
  return command;
}

// The car at the floor, the limits, anywhere, far out, missing or at a height that is no number.
SessionCommand drawCar(DrawSource& source) {
  using standin::kCeilingHeight;
  using standin::kFloorHeight;
  SplitMix64& random = source.random;
  switch (random.below(8)) {
    case 0:
      return withValue(Kind::Car, kFloorHeight);
    case 1:
      return withValue(Kind::Car, kCeilingHeight);
    case 2:
    case 3:
      return withValue(Kind::Car, random.between(kFloorHeight - 100, kCeilingHeight + 100));
    case 4:
      return withValue(Kind::Car, random.below(2) == 0 ? 1e30f : -1e30f);
    case 5:
      return withValue(Kind::NoCar, 0.0f);
    case 6:
      return withValue(Kind::Car, std::numeric_limits<float>::quiet_NaN());
    default:
      return withValue(Kind::Car, random.between(kFloorHeight - 1, kFloorHeight + 1));
  }
}

// Forward, back, to 0 or far ahead.
SessionCommand drawClock(DrawSource& source) {
  SplitMix64& random = source.random;
  switch (random.below(4)) {
    case 0:
      return withValue(Kind::Clock, random.between(0, 1000));
    case 1:
      return withValue(Kind::Clock, random.between(-100, 0));
    case 2:
      return withValue(Kind::Clock, 0.0f);
    default:
      return withValue(Kind::Clock, 3e38f);
  }
}

// A little, nothing, or a lot.
SessionCommand drawWait(DrawSource& source) {
  SplitMix64& random = source.random;
  switch (random.below(4)) {
    case 0:
    case 1:
      return withValue(Kind::Wait, random.between(0, 2));
    case 2:
      return withValue(Kind::Wait, 0.0f);
    default:
      return withValue(Kind::Wait, random.between(0, 1e7f));
  }
}

SessionCommand drawAttempt(DrawSource& source) {
  return withValue(Kind::Attempt, source.random.between(0.05f, 3.0f));
}

SessionCommand drawEvent(DrawSource& source) {
  SessionCommand command = withKind(Kind::Event);
  command.name = source.events[source.random.below(source.events.size())];
  return command;
}

SessionCommand drawLoad(DrawSource& source) {
  source.loaded = true;
  return withKind(Kind::Load);
}

SessionCommand drawUnload(DrawSource& source) {
  source.loaded = false;
  return withKind(Kind::Unload);
}

SessionCommand drawReload(DrawSource&) {
  return withKind(Kind::Reload);
}

// The words first, then the command's name.
SessionCommand drawConsole(DrawSource& source) {
  SessionCommand command = withKind(Kind::Console);
  command.words = commandWords(source.random);
  command.name = source.commands[source.random.below(source.commands.size())];
  return command;
}

}  // namespace host
