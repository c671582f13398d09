#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Random practice sessions as session scripts. Everything here is plain
// arithmetic on the seed: the same seed gives the same script, byte for byte, on every platform
// (no standard library distribution, whose results differ between libraries).

// SplitMix64: a 64-bit state advanced by a constant, each output a mix of it.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next();
  // Uniform in [0, bound); bound above 0. Draws again rather than bend the odds with a modulo.
  std::uint64_t below(std::uint64_t bound);
  // Uniform in [0, 1), from the top 53 bits.
  double unit();
  // Uniform in [low, high), from unit(), in double precision then rounded to a float.
  float between(float low, float high);

 private:
  std::uint64_t state_;
};

// What a session may name: the events the plugin hooked and the commands it registered, at any
// point of a load and of running each command once.
struct SessionTargets {
  std::vector<std::string> events;
  std::vector<std::string> commands;
};

// Whether 'event NAME' names exactly that event: not empty, no line break, no blank at either
// end (the rest of the line, trimmed, is the name).
[[nodiscard]] bool eventCanBeSaid(std::string_view name);
// Whether 'NAME WORDS...' runs that command: a word of its own, not a comment, not a verb.
[[nodiscard]] bool commandCanBeSaid(std::string_view name);

// A session of steps lines after a comment that names the seed, drawn from seed over the
// targets that can be said (taken in sorted order, whatever order they come in): the world
// (free practice on and off; the car at the floor, the limits, anywhere, far out, missing or at
// a height that is no number; the clock forward and back), every event, every command with no
// words, ordinary ones and hostile ones (very long words, many words, control bytes, bytes that
// are no UTF-8, numbers out of range), attempts, and load, unload and reload. It starts loaded,
// as a session does; a command runs, and an unload or reload is made, only while loaded. Each
// step draws a row of the session language's table by its RandomDraw, whose draw gives the
// command, and sessionLine writes it.
[[nodiscard]] std::vector<std::string> randomSession(std::uint64_t seed, int steps,
                                                     const SessionTargets& targets);

// The lines as a script file's text, a line each.
[[nodiscard]] std::string scriptText(const std::vector<std::string>& lines);

}  // namespace host
