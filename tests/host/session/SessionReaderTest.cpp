/*
 * Tests for the session line reader and writer: parseSessionLine turns one text line into an
 * optional SessionCommand or a reason for refusing it, and sessionLine writes a command back as a
 * line. Table-driven suites cover verbs, numeric arguments, event names, the verb that exists only
 * at the prompt, and the fallback to a console command. A round-trip suite checks that each
 * written line reads back as the same command, NaN included. One more test walks the sessionVerbs
 * table and matches each row's random weight against its reason for not being drawn.
 */
#include <gtest/gtest.h>

#include "CaseName.h"

#include "session/SessionReader.h"

#include <cmath>
#include <limits>

using namespace host;

namespace {

using Kind = SessionCommand::Kind;

// The expected reading of one line. With no kind, the line yields no command: with an empty error
// it is ignored, as a blank or comment is, and otherwise it is refused for that reason. value and
// on are compared only when a kind is given.
struct ReadCase {
  const char* name;
  const char* line;
  std::optional<Kind> kind;  // nothing: ignored or malformed
  float value = 0;
  bool on = false;
  std::string error = "";
};
PRINT_CASE_AS(ReadCase, name)

class SessionLine : public testing::TestWithParam<ReadCase> {};

// The return value must be true exactly when no error is expected, so blank and comment lines
// count as success with no command. The reason must equal the expected text, and an empty reason
// is expected for success. The ASSERT on has_value stops the case before an absent command could
// be dereferenced.
TEST_P(SessionLine, ParsesCommandsAndRejectsMalformedOnes) {
  const ReadCase& c = GetParam();
  std::optional<SessionCommand> command;
  std::string reason;
  EXPECT_EQ(parseSessionLine(c.line, command, reason), c.error.empty());
  EXPECT_EQ(reason, c.error);
  ASSERT_EQ(command.has_value(), c.kind.has_value());
  if (c.kind) {
    EXPECT_EQ(command->kind, *c.kind);
    EXPECT_EQ(command->value, c.value);
    EXPECT_EQ(command->on, c.on);
  }
}

// Reads in the kind column below as "this line gives no command".
constexpr auto kNone = std::nullopt;

// The cases show the reader's rules. Blanks, tabs and a trailing carriage return are trimmed, and
// a '#' after blanks makes a comment. A single leading '+' is allowed on a number, but a lone sign
// or two signs is not. Decimals take a point, not a comma. Infinities, values beyond float range
// such as 1e39, values below it such as 1e-50, and a second argument are all refused. wait allows
// 0 but nothing below it. attempt must be above 0 and at most 600, so 0 and 601 both fail.
INSTANTIATE_TEST_SUITE_P(
    Lines, SessionLine,
    testing::Values(
        ReadCase{"Empty", "", kNone}, ReadCase{"Blanks", "   \t\r", kNone},
        ReadCase{"Comment", "# jump", kNone}, ReadCase{"IndentedComment", "  #comment", kNone},
        ReadCase{"Jump", "jump", Kind::Jump},
        ReadCase{"CarriageReturn", "collide\r", Kind::Collide},
        ReadCase{"Height", "car 2000.5", Kind::Car, 2000.5f},
        ReadCase{"NegativeHeight", "car -3", Kind::Car, -3.0f},
        ReadCase{"NoCar", "car none", Kind::NoCar},
        ReadCase{"NegativeClock", "clock -1.5", Kind::Clock, -1.5f},
        ReadCase{"WaitZero", "wait 0", Kind::Wait},
        ReadCase{"Attempt", "attempt 2.5", Kind::Attempt, 2.5f},
        ReadCase{"FreeplayOn", "freeplay on", Kind::Freeplay, 0, true},
        ReadCase{"FreeplayOff", "freeplay off", Kind::Freeplay, 0, false},
        ReadCase{"Reload", "reload", Kind::Reload},
        ReadCase{"PlusHeight", "car +5", Kind::Car, 5.0f},
        ReadCase{"PlusWait", "wait +0.5", Kind::Wait, 0.5f},
        ReadCase{"LoneSign", "car +", kNone, 0, false,
                 "'car' takes a height or 'none': '+' is not a number"},
        ReadCase{"BareWithWord", "jump now", kNone, 0, false, "'jump' takes no argument"},
        ReadCase{"NoHeight", "car", kNone, 0, false,
                 "'car' takes a height or 'none': nothing is given"},
        ReadCase{"CommaDecimal", "car 1,5", kNone, 0, false,
                 "'car' takes a height or 'none': '1,5' is not a number"},
        ReadCase{"Infinite", "car inf", kNone, 0, false,
                 "'car' takes a height or 'none': 'inf' is not a finite number"},
        ReadCase{"NanOnlyAsAHeight", "clock nan", kNone, 0, false,
                 "'clock' takes a number of seconds: 'nan' is not a finite number"},
        ReadCase{"NanAsAWordOfItsOwn", "car NaN", kNone, 0, false,
                 "'car' takes a height or 'none': 'NaN' is not a finite number"},
        ReadCase{"TooLarge", "car 1e39", kNone, 0, false,
                 "'car' takes a height or 'none': '1e39' is out of the range of a float"},
        ReadCase{"TooSmall", "clock 1e-50", kNone, 0, false,
                 "'clock' takes a number of seconds: '1e-50' is out of the range of a float"},
        ReadCase{"TwoSigns", "car +-5", kNone, 0, false,
                 "'car' takes a height or 'none': '+-5' is not a number"},
        ReadCase{"TwoNumbers", "clock 1 2", kNone, 0, false,
                 "'clock' takes a number of seconds: 2 words are given"},
        ReadCase{"WaitBelowZero", "wait -1", kNone, 0, false,
                 "'wait' takes a number of seconds, 0 or more: '-1' is below 0"},
        ReadCase{"AttemptZero", "attempt 0", kNone, 0, false,
                 "'attempt' takes a number of seconds above 0, at most 600: '0' is not above 0"},
        ReadCase{"AttemptTooLong", "attempt 601", kNone, 0, false,
                 "'attempt' takes a number of seconds above 0, at most 600: '601' is above 600"},
        ReadCase{"FreeplayYes", "freeplay yes", kNone, 0, false,
                 "'freeplay' takes 'on' or 'off': 'yes' is neither"}),
    testing_support::ByName());

// NaN is refused for clock but accepted for car, where it becomes the height itself. isnan is used
// because EXPECT_EQ can never match NaN.
TEST(SessionLineCar, NanPlacesTheCarAtAHeightThatIsNoNumber) {
  std::optional<SessionCommand> command;
  std::string reason;
  ASSERT_TRUE(parseSessionLine("car nan", command, reason)) << reason;
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, Kind::Car);
  EXPECT_TRUE(std::isnan(command->value));
}

struct EventCase {
  const char* name;
  const char* line;
  std::string event;  // empty: malformed
};
PRINT_CASE_AS(EventCase, name)

class SessionLineEvent : public testing::TestWithParam<EventCase> {};

// The event's name is the rest of the line after the verb. Surrounding blanks and a trailing \r
// are trimmed, but inner blanks and tabs are kept, so the name may even be "event". An empty rest,
// blanks only included, is refused with the one fixed reason checked here.
TEST_P(SessionLineEvent, NamesItByTheRestOfTheLine) {
  const EventCase& c = GetParam();
  std::optional<SessionCommand> command;
  std::string reason;
  const bool parsed = parseSessionLine(c.line, command, reason);
  if (c.event.empty()) {
    EXPECT_FALSE(parsed);
    EXPECT_EQ(reason, "'event' takes an event's name: nothing is given");
    return;
  }
  ASSERT_TRUE(parsed) << reason;
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, Kind::Event);
  EXPECT_EQ(command->name, c.event);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SessionLineEvent,
    testing::Values(EventCase{"WithBlanksInside", "event Function TAGame.Car_TA.OnJumpPressed",
                              "Function TAGame.Car_TA.OnJumpPressed"},
                    EventCase{"BlanksKeptInsideTrimmedAround", "  event \t A  B\tC \r", "A  B\tC"},
                    EventCase{"VerbInTheName", "event event", "event"},
                    EventCase{"NoName", "event", ""}, EventCase{"OnlyBlanks", "event \t \r", ""}),
    testing_support::ByName());

// The place passed to parseSessionLine decides whether "help" and "?" read as the Help verb or as
// a Console command.
struct PlaceCase {
  const char* name;
  const char* line;
  SessionPlace place;
  Kind kind;
};
PRINT_CASE_AS(PlaceCase, name)

class SessionLinePlace : public testing::TestWithParam<PlaceCase> {};

// 'help' and '?' are verbs at the prompt; a script keeps them as any other console command.
TEST_P(SessionLinePlace, HelpIsAVerbAtThePromptAlone) {
  const PlaceCase& c = GetParam();
  std::optional<SessionCommand> command;
  std::string reason;
  // The place is the fourth argument here; the other read suites call the three-argument form.
  ASSERT_TRUE(parseSessionLine(c.line, command, reason, c.place)) << reason;
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SessionLinePlace,
    testing::Values(PlaceCase{"HelpAtThePrompt", "help", SessionPlace::Prompt, Kind::Help},
                    PlaceCase{"QuestionMarkAtThePrompt", " ? ", SessionPlace::Prompt, Kind::Help},
                    PlaceCase{"HelpInAScript", "help", SessionPlace::Script, Kind::Console},
                    PlaceCase{"QuestionMarkInAScript", "?", SessionPlace::Script, Kind::Console},
                    PlaceCase{"VerbsAtThePrompt", "jump", SessionPlace::Prompt, Kind::Jump}),
    testing_support::ByName());

// At the prompt, help followed by a word is refused with the same form of message as any other
// verb that takes no argument.
TEST(SessionLinePlace, HelpTakesNoArgument) {
  std::optional<SessionCommand> command;
  std::string reason;
  EXPECT_FALSE(parseSessionLine("help me", command, reason, SessionPlace::Prompt));
  EXPECT_EQ(reason, "'help' takes no argument");
}

// Each row says how a random session draws its line, or why it draws none of the row's own.
TEST(SessionVerbs, EachIsDrawnOrSaysWhyNot) {
  for (const SessionVerb& row : sessionVerbs()) {
    // A row gives a reason only when notDrawn is non-null and non-empty. EXPECT_NE then demands
    // exactly one of a positive weight or such a reason, so a row with both, or with neither,
    // fails and names its usage.
    const bool why = row.random.notDrawn != nullptr && *row.random.notDrawn != '\0';
    EXPECT_NE(row.random.weight > 0, why) << row.usage;
  }
}

// Builds a command with only the fields the round trip compares. on keeps SessionCommand's own
// default value, and freeplay sets it.
SessionCommand command(Kind kind, float value = 0.0f, std::string name = {},
                       std::vector<std::string> words = {}) {
  SessionCommand made;
  made.kind = kind;
  made.value = value;
  made.name = std::move(name);
  made.words = std::move(words);
  return made;
}

SessionCommand freeplay(bool on) {
  SessionCommand made = command(Kind::Freeplay);
  made.on = on;
  return made;
}

struct WriteCase {
  const char* name;
  SessionCommand command;
  const char* line;
};
PRINT_CASE_AS(WriteCase, name)

class SessionLineWritten : public testing::TestWithParam<WriteCase> {};

// Checks both directions. sessionLine must give the exact text, and reading that text at the
// Prompt place must give back each compared field. The Prompt place lets "help" read back as Help
// rather than Console. NaN matches NaN through isnan, since NaN never equals itself.
TEST_P(SessionLineWritten, AsTheTableSaysItAndReadsBackTheSame) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(sessionLine(c.command), c.line);
  std::optional<SessionCommand> read;
  std::string reason;
  ASSERT_TRUE(parseSessionLine(c.line, read, reason, SessionPlace::Prompt)) << reason;
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, c.command.kind);
  EXPECT_EQ(read->on, c.command.on);
  EXPECT_TRUE(read->value == c.command.value ||
              (std::isnan(read->value) && std::isnan(c.command.value)))
      << read->value;
  EXPECT_EQ(read->name, c.command.name);
  EXPECT_EQ(read->words, c.command.words);
}

// Floats are written without trailing zeros and in exponent form when large: -1e30f becomes "car
// -1e+30". Negative zero keeps its sign as "clock -0". Event names and console words are written
// as given, tabs and raw bytes included, and still read back.
INSTANTIATE_TEST_SUITE_P(
    Commands, SessionLineWritten,
    testing::Values(
        WriteCase{"FreeplayOn", freeplay(true), "freeplay on"},
        WriteCase{"FreeplayOff", freeplay(false), "freeplay off"},
        WriteCase{"NoCar", command(Kind::NoCar), "car none"},
        WriteCase{"Nan", command(Kind::Car, std::numeric_limits<float>::quiet_NaN()), "car nan"},
        WriteCase{"Height", command(Kind::Car, 11.579971f), "car 11.579971"},
        WriteCase{"FarOut", command(Kind::Car, -1e30f), "car -1e+30"},
        WriteCase{"Clock", command(Kind::Clock, 3e38f), "clock 3e+38"},
        WriteCase{"NegativeZero", command(Kind::Clock, -0.0f), "clock -0"},
        WriteCase{"Wait", command(Kind::Wait), "wait 0"},
        WriteCase{"Attempt", command(Kind::Attempt, 2.5f), "attempt 2.5"},
        WriteCase{"Jump", command(Kind::Jump), "jump"},
        WriteCase{"Collide", command(Kind::Collide), "collide"},
        WriteCase{"Event", command(Kind::Event, 0, "A  B\tC"), "event A  B\tC"},
        WriteCase{"Load", command(Kind::Load), "load"},
        WriteCase{"Unload", command(Kind::Unload), "unload"},
        WriteCase{"Reload", command(Kind::Reload), "reload"},
        WriteCase{"Help", command(Kind::Help), "help"},
        WriteCase{"Console", command(Kind::Console, 0, "arm", {"a", "\x01\xff"}), "arm a \x01\xff"},
        WriteCase{"ConsoleAlone", command(Kind::Console, 0, "arm"), "arm"}),
    testing_support::ByName());

// A first word that is no verb becomes the name. The rest, split on blanks and tabs, becomes the
// words, so runs of blanks collapse and surrounding blanks are dropped.
TEST(SessionLineConsole, AnyOtherWordIsAConsoleCommandWithItsWords) {
  std::optional<SessionCommand> command;
  std::string reason;
  ASSERT_TRUE(parseSessionLine("  toggle_on_off  a\tb  ", command, reason)) << reason;
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, Kind::Console);
  EXPECT_EQ(command->name, "toggle_on_off");
  EXPECT_EQ(command->words, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
