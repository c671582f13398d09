/*
 * Generates random session scripts from a seed, using its own 64-bit generator so that no standard
 * library distribution is involved. A Generator filters the target names to those a line can say,
 * precomputes which table rows it may draw when loaded and when not, then for each step picks a
 * row by weight and has the row's draw build a command, which sessionLine turns into text.
 * randomSession puts a comment line naming the seed before the steps, and scriptText joins the
 * lines into file text.
 */
#include "session/RandomSession.h"

#include <algorithm>

#include "session/SessionReader.h"

namespace host {

// Each call advances the state by a fixed step and mixes the result, so a given seed always yields
// the same sequence.
std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Rejection sampling. For bound 10, UINT64_MAX % 10 is 5, so limit is UINT64_MAX - 5, and the six
// top values are drawn again. Every remainder 0 to 9 then has the same number of draws behind it.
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
  // The top 53 bits fill a double's mantissa exactly. The largest result is (2^53 - 1) / 2^53,
  // which is below 1.
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

float SplitMix64::between(float low, float high) {
  // between(0, 10) with unit() at 0.5 gives 5.0f. The span is taken in double so that high - low
  // cannot overflow a float.
  return static_cast<float>(low + (static_cast<double>(high) - low) * unit());
}

namespace {

// Holds the random state and the sayable names. The two drawable lists are filled from the static
// table when the generator is built.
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
    // A stable sort keeps the table's order among rows with the same when, so the pick in draw()
    // depends only on the seed.
    std::stable_sort(rows.begin(), rows.end(), [](const SessionVerb* a, const SessionVerb* b) {
      return a->random.when < b->random.when;
    });
    return rows;
  }

  // These initializers call drawable, which reads events and commands. They must stay declared
  // after those members, or they would see empty vectors.
  const std::vector<const SessionVerb*> drawableLoaded = drawable(true);
  const std::vector<const SessionVerb*> drawableUnloaded = drawable(false);

  const SessionVerb& draw() {
    const std::vector<const SessionVerb*>& rows = loaded ? drawableLoaded : drawableUnloaded;
    std::uint64_t total = 0;
    for (const SessionVerb* row : rows) {
      total += row->random.weight;
    }
    // A weighted pick. With weights 8, 12 and 4 the total is 24; an at of 15 passes the first row
    // (15 - 8 = 7) and lands in the second, because 7 is below 12.
    std::uint64_t at = random.below(total);
    for (const SessionVerb* row : rows) {
      if (at < row->random.weight) {
        return *row;
      }
      at -= row->random.weight;
    }
    return *rows.back();
  }

  // The drawn row's line, its argument drawn as the row says.
  std::string line() {
    // The draw gets the generator's random state, the sayable names and the loaded flag.
    DrawSource source{random, events, commands, loaded};
    return sessionLine(draw().random.draw(source));
  }
};

// The names that can be said, sorted, once each.
std::vector<std::string> sayable(std::vector<std::string> names,
                                 bool (*canBeSaid)(std::string_view)) {
  // An example with events: {"b", "a", "b", " x"} becomes {"a", "b"}. " x" is dropped for its
  // leading blank, and the duplicate "b" is removed after sorting.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [canBeSaid](const std::string& name) { return !canBeSaid(name); }),
              names.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

bool eventCanBeSaid(std::string_view name) {
  // parseEvent trims blanks from the name and a line break would end the script line, so only a
  // name without either comes back unchanged.
  return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos &&
         !isSessionBlank(name.front()) && !isSessionBlank(name.back());
}

bool commandCanBeSaid(std::string_view name) {
  // Any blank would split the name into words, a leading '#' makes the line a comment, and a
  // verb's name would reach that verb's row instead of the console row.
  return !name.empty() && name.front() != '#' &&
         std::none_of(name.begin(), name.end(), isSessionBlank) && !isSessionVerb(name);
}

std::vector<std::string> randomSession(std::uint64_t seed, int steps,
                                       const SessionTargets& targets) {
  Generator generator{SplitMix64(seed), sayable(targets.events, eventCanBeSaid),
                      sayable(targets.commands, commandCanBeSaid)};
  std::vector<std::string> lines;
  // One line per step plus the comment line; zero steps gives only the comment.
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
  // Every line ends in '\n', the last included; an empty list gives an empty string.
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace host
