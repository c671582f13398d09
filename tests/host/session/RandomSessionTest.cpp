// Random sessions: the generator's arithmetic, the scripts it makes and their shrinking.
#include <gtest/gtest.h>

#include "CaseName.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "common/Shrink.h"
#include "session/RandomSession.h"
#include "session/SessionReader.h"

using namespace host;

namespace {

// Checks SplitMix64 against fixed outputs and its ranges, then the rules for which names a session
// line can say. It then checks randomSession: a fixed seed must give the same text as a stored
// file whatever order the targets come in. Long sessions must parse, write back through
// sessionLine unchanged, keep the load state consistent, and draw every weighted verb and each
// kind of awkward argument. The last part drives shrink with verdict functions and checks which
// lines it keeps and how it stops on Candidate::Stop.
TEST(SplitMix64, GivesTheReferenceSequence) {
  SplitMix64 random(0);
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafull);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ull);
  EXPECT_EQ(random.next(), 0x06c45d188009454full);
}

TEST(SplitMix64, StaysInItsRanges) {
  SplitMix64 random(7);
  for (int i = 0; i < 1000; ++i) {
    // A bound of 1 must always give 0, and the bound just over 2^63 tests a range wider than half
    // of 64 bits.
    EXPECT_EQ(random.below(1), 0u);
    EXPECT_LT(random.below(3), 3u);
    EXPECT_LT(random.below((1ull << 63) + 1), (1ull << 63) + 1);
    const double unit = random.unit();
    EXPECT_TRUE(unit >= 0.0 && unit < 1.0) << unit;
  }
}

struct SayCase {
  const char* name;
  std::string text;
  bool asEvent;
  bool asCommand;
};
PRINT_CASE_AS(SayCase, name)

class SayableName : public testing::TestWithParam<SayCase> {};

TEST_P(SayableName, OnlyWhatALineSaysExactly) {
  const SayCase& c = GetParam();
  // By these cases, an event name may hold inner blanks, a comment mark or a verb's spelling. A
  // command must also be a single word that is neither a verb nor starts with #, though help
  // counts as a command. Neither may be empty, start with a blank, or hold a carriage return or a
  // line break.
  EXPECT_EQ(eventCanBeSaid(c.text), c.asEvent);
  EXPECT_EQ(commandCanBeSaid(c.text), c.asCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SayableName,
    testing::Values(SayCase{"Word", "toggle_on_off", true, true},
                    SayCase{"BlanksInside", "Function TAGame.Car_TA.OnJumpPressed", true, false},
                    SayCase{"Empty", "", false, false},
                    SayCase{"LeadingBlank", " Tick", false, false},
                    SayCase{"TrailingCarriageReturn", "Tick\r", false, false},
                    SayCase{"LineBreakInside", "Ti\nck", false, false},
                    SayCase{"CommentMark", "#tick", true, false},
                    SayCase{"AVerb", "reload", true, false},
                    SayCase{"TheEventVerb", "event", true, false},
                    // The prompt's own verb is a plugin's command in a script.
                    SayCase{"ThePromptsHelp", "help", true, true}),
    testing_support::ByName());

// A plugin's names as a probe finds them: in no order, some that no line can say.
SessionTargets fixtureTargets() {
  // The first list holds event names and the second commands. " unsayable", "two words" and the
  // verb "jump" can be said by no line, so the generator must leave them out, as the sets in the
  // next test expect.
  return {{"Function TestModule.Tick", " unsayable", "Function TAGame.Car_TA.OnJumpPressed"},
          {"toggle_on_off", "jump", "arm", "two words"}};
}

TEST(RandomSessionScript, AFixedSeedGivesTheExpectedScriptOnEveryPlatform) {
  const std::optional<std::string> expected =
      testing_support::readFile(programDirectory() / "testdata" / "random-42.expected");
  ASSERT_TRUE(expected);
  EXPECT_EQ(scriptText(randomSession(42, 60, fixtureTargets())), *expected);
  // The same seed with both lists reversed must give the same text, so the script does not depend
  // on the order the names arrive in.
  SessionTargets reversed = fixtureTargets();
  std::reverse(reversed.events.begin(), reversed.events.end());
  std::reverse(reversed.commands.begin(), reversed.commands.end());
  EXPECT_EQ(scriptText(randomSession(42, 60, reversed)), *expected);
}

TEST(RandomSessionScript, PlaysEverythingAndOnlyLinesTheLanguageSaysInTheirState) {
  const std::set<std::string> events = {"Function TAGame.Car_TA.OnJumpPressed",
                                        "Function TestModule.Tick"};
  const std::set<std::string> commands = {"arm", "toggle_on_off"};
  std::set<std::string> seen;
  std::set<SessionCommand::Kind> kinds;
  // Each seed's session starts loaded and gives one header comment plus 3000 lines, each of which
  // must parse to a command.
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    bool loaded = true;
    const std::vector<std::string> lines = randomSession(seed, 3000, fixtureTargets());
    ASSERT_EQ(lines.size(), 3001u);
    EXPECT_TRUE(lines[0].starts_with("# ")) << lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::optional<SessionCommand> command;
      std::string reason;
      ASSERT_TRUE(parseSessionLine(lines[i], command, reason)) << reason;
      ASSERT_TRUE(command) << "line " << i;
      // Every line is a row of the table, and the table writes it back as it stands.
      const std::string first = lines[i].substr(0, lines[i].find(' '));
      EXPECT_TRUE(isSessionVerb(first) || commands.count(first) == 1) << lines[i];
      // sessionLine must write the parsed command back as exactly the same line.
      EXPECT_EQ(sessionLine(*command), lines[i]);
      kinds.insert(command->kind);
      using Kind = SessionCommand::Kind;
      // seen collects each kind of line and argument drawn. A condition that is not met inserts an
      // empty string, which is erased before the final comparison.
      switch (command->kind) {
        case Kind::Event:
          EXPECT_EQ(events.count(command->name), 1u) << command->name;
          seen.insert("event");
          break;
        case Kind::Console:
          EXPECT_TRUE(loaded) << "a command while unloaded, line " << i;
          EXPECT_EQ(commands.count(command->name), 1u) << command->name;
          for (const auto& word : command->words) {
            seen.insert(word.size() > 1000 ? "a long word" : "");
            seen.insert(std::any_of(word.begin(), word.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })
                            ? "a control byte"
                            : "");
            seen.insert(std::any_of(word.begin(), word.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; })
                            ? "a byte beyond ASCII"
                            : "");
            // 1e999 overflows a double, which makes it the out-of-range number the generator is
            // expected to draw.
            seen.insert(word == "1e999" ? "a number out of range" : "");
          }
          seen.insert(command->words.size() >= 100 ? "many words" : "");
          seen.insert(command->words.empty() ? "no words" : "");
          break;
        case Kind::Load:
          EXPECT_FALSE(loaded) << "a load while loaded, line " << i;
          loaded = true;
          seen.insert("load");
          break;
        case Kind::Unload:
        case Kind::Reload:
          EXPECT_TRUE(loaded) << "an unload while unloaded, line " << i;
          // A reload leaves the plugin loaded, and an unload does not.
          loaded = command->kind == Kind::Reload;
          seen.insert(lines[i]);
          break;
        case Kind::Car:
          seen.insert(std::isnan(command->value) ? "car nan" : "car");
          break;
        case Kind::Clock:
          seen.insert(command->value < 0 ? "clock back" : "clock");
          break;
        case Kind::Freeplay:
        case Kind::NoCar:
          // The whole line is kept for these, which gives "freeplay on", "freeplay off" and "car
          // none" in the expected set.
          seen.insert(lines[i]);
          break;
        case Kind::Wait:
        case Kind::Attempt:
          seen.insert(lines[i].substr(0, lines[i].find(' ')));
          break;
        default:
          ADD_FAILURE() << "unexpected line " << lines[i];
      }
    }
  }
  // Every verb whose random weight is positive must have been drawn at least once across the three
  // seeds.
  for (const SessionVerb& row : sessionVerbs()) {
    if (row.random.weight > 0) {
      EXPECT_EQ(kinds.count(row.kind), 1u) << "never drawn: " << row.usage;
    }
  }
  seen.erase("");
  EXPECT_EQ(seen,
            (std::set<std::string>{"a byte beyond ASCII", "a control byte", "a long word",
                                   "a number out of range", "attempt", "car", "car nan", "car none",
                                   "clock", "clock back", "event", "freeplay off", "freeplay on",
                                   "load", "many words", "no words", "reload", "unload", "wait"}));
}

// --- shrinking -------------------------------------------------------------------------------

using Lines = std::vector<std::string>;

// Fails the same way while "a" comes before "b".
Candidate aBeforeB(const Lines& lines) {
  // Looks for "b" only from the first "a" onward, so a "b" that comes before every "a" does not
  // count.
  const auto a = std::find(lines.begin(), lines.end(), "a");
  return std::find(a, lines.end(), "b") != lines.end() ? Candidate::FailsTheSameWay
                                                       : Candidate::Differs;
}

// Fails the same way while "x" is there in a valid script, where "u" (an unload) needs its "l"
// (a load) before anything else comes, and an "l" needs its "u".
Candidate xInAValidScript(const Lines& lines) {
  // unloaded is true right after a "u", and then the next line must be "l"; an "l" anywhere else
  // makes the script invalid. E.g. {u, l, x} is valid, but dropping only the "u" leaves {l, x},
  // which differs, so shrink has to remove the pair together.
  bool unloaded = false;
  for (const auto& line : lines) {
    if (line == "l" ? !unloaded : unloaded) {
      return Candidate::Differs;
    }
    unloaded = line == "u";
  }
  return std::count(lines.begin(), lines.end(), "x") != 0 ? Candidate::FailsTheSameWay
                                                          : Candidate::Differs;
}

struct ShrinkCase {
  const char* name;
  Lines lines;
  Candidate (*verdict)(const Lines&);
  Lines shrunk;
};
PRINT_CASE_AS(ShrinkCase, name)

class ShrinkLines : public testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkLines, KeepsOnlyWhatTheFailureNeeds) {
  const ShrinkCase& c = GetParam();
  // NeedsNothing shrinks to an empty list, and NothingRemovable keeps every line because each
  // candidate differs.
  EXPECT_EQ(shrink(c.lines, c.verdict).items, c.shrunk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShrinkLines,
    testing::Values(
        ShrinkCase{"TwoLinesApart", {"x", "a", "y", "z", "v", "b", "w"}, aBeforeB, {"a", "b"}},
        ShrinkCase{"OrderMatters", {"b", "a", "b", "a"}, aBeforeB, {"a", "b"}},
        ShrinkCase{"AnUnloadGoesWithItsLoad", {"u", "l", "x"}, xInAValidScript, {"x"}},
        ShrinkCase{
            "PairsAnywhere", {"y", "u", "l", "x", "u", "l", "z", "u"}, xInAValidScript, {"x"}},
        ShrinkCase{"NeedsNothing",
                   {"x", "y", "z"},
                   [](const Lines&) { return Candidate::FailsTheSameWay; },
                   {}},
        ShrinkCase{"NothingRemovable",
                   {"x", "y", "z"},
                   [](const Lines&) { return Candidate::Differs; },
                   {"x", "y", "z"}}),
    testing_support::ByName());

TEST(ShrinkLinesBudget, StopsAtTheFirstStopAndCountsOnlyWhatItTried) {
  int calls = 0;
  // The first three candidates differ and the fourth returns Stop. shrink ends there after four
  // calls, counts three candidates because the one that stopped is not counted, and returns all 64
  // lines.
  const Shrunk<std::string> shrunk = shrink(Lines(64, "x"), [&calls](const Lines&) {
    return ++calls <= 3 ? Candidate::Differs : Candidate::Stop;
  });
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(shrunk.candidates, 3);
  EXPECT_EQ(shrunk.items.size(), 64u);
}

}  // namespace
