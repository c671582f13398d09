/*
 * Checks parseSessionLine a line at a time against a table of ReadCase rows, each giving a line,
 * the command kind it must yield or none, the value that command carries and the exact error text.
 * Blank, whitespace-only and '#' lines yield neither a command nor an error, and an argument that
 * does not fit yields an error and no command. A separate test shows that a word the reader does
 * not know becomes a Console command carrying its other words.
 */
#include <gtest/gtest.h>

#include "CaseName.h"

#include "SessionReader.h"

namespace {

using Kind = SessionCommand::Kind;

// One row of the table: value is compared only when kind is set, so every refused or ignored row
// leaves it 0.
struct ReadCase {
  const char* line;
  std::optional<Kind> kind;  // nothing: ignored or malformed
  float value;
  std::string error;
};
PRINT_CASE_AS(ReadCase, line)

class SessionLine : public testing::TestWithParam<ReadCase> {};

TEST_P(SessionLine, ParsesCommandsAndRejectsMalformedOnes) {
  const ReadCase& c = GetParam();
  const ParsedLine parsed = parseSessionLine(c.line);
  // Compared on every row, so a line that yields a command must also leave the error empty.
  EXPECT_EQ(parsed.error, c.error) << "line: " << c.line;
  // An ASSERT, so a row whose command is unexpectedly absent or present stops here, before command
  // is dereferenced below.
  ASSERT_EQ(parsed.command.has_value(), c.kind.has_value()) << "line: " << c.line;
  if (c.kind) {
    EXPECT_EQ(parsed.command->kind, *c.kind);
    // An exact float comparison holds because each expected value, such as 2000.5, -1.5 or 0.5, is
    // exactly representable in a float.
    EXPECT_EQ(parsed.command->value, c.value);
  }
}

// 'car 1e39' lies beyond the largest float (about 3.4e38) and 'clock 1e-50' below the smallest
// positive float (about 1.4e-45), so both are refused as out of range. One leading '+' is taken,
// but '+-5' is not. 'attempt' takes values above 0 up to 600, so 0 and 601 both fail.
INSTANTIATE_TEST_SUITE_P(
    Lines, SessionLine,
    testing::Values(
        ReadCase{"", std::nullopt, 0, ""}, ReadCase{"   \t\r", std::nullopt, 0, ""},
        ReadCase{"# jump", std::nullopt, 0, ""}, ReadCase{"  #comment", std::nullopt, 0, ""},
        ReadCase{"jump", Kind::Jump, 0, ""}, ReadCase{"collide\r", Kind::Collide, 0, ""},
        ReadCase{"car 2000.5", Kind::Car, 2000.5f, ""}, ReadCase{"car -3", Kind::Car, -3.0f, ""},
        ReadCase{"car none", Kind::NoCar, 0, ""}, ReadCase{"clock -1.5", Kind::Clock, -1.5f, ""},
        ReadCase{"wait 0", Kind::Wait, 0, ""}, ReadCase{"attempt 2.5", Kind::Attempt, 2.5f, ""},
        ReadCase{"freeplay off", Kind::Freeplay, 0, ""}, ReadCase{"reload", Kind::Reload, 0, ""},
        ReadCase{"jump now", std::nullopt, 0, "'jump' takes no argument"},
        ReadCase{"car", std::nullopt, 0, "'car' takes a height or 'none': nothing is given"},
        ReadCase{"car 1,5", std::nullopt, 0,
                 "'car' takes a height or 'none': '1,5' is not a number"},
        ReadCase{"car nan", std::nullopt, 0,
                 "'car' takes a height or 'none': 'nan' is not a finite number"},
        ReadCase{"car 1e39", std::nullopt, 0,
                 "'car' takes a height or 'none': '1e39' is out of the range of a float"},
        ReadCase{"clock 1 2", std::nullopt, 0,
                 "'clock' takes a number of seconds: 2 words are given"},
        ReadCase{"wait -1", std::nullopt, 0,
                 "'wait' takes a number of seconds, 0 or more: '-1' is below 0"},
        ReadCase{"attempt 0", std::nullopt, 0,
                 "'attempt' takes a number of seconds above 0, at most 600: '0' is not above 0"},
        ReadCase{"attempt 601", std::nullopt, 0,
                 "'attempt' takes a number of seconds above 0, at most 600: '601' is above 600"},
        ReadCase{"freeplay yes", std::nullopt, 0,
                 "'freeplay' takes 'on' or 'off': 'yes' is neither"},
        ReadCase{"car +5", Kind::Car, 5.0f, ""}, ReadCase{"wait +0.5", Kind::Wait, 0.5f, ""},
        ReadCase{"car +-5", std::nullopt, 0,
                 "'car' takes a height or 'none': '+-5' is not a number"},
        ReadCase{"clock 1e-50", std::nullopt, 0,
                 "'clock' takes a number of seconds: '1e-50' is out of the range of a float"}));

// Leading and trailing blanks are dropped, and a tab separates words as a space does; name holds
// the first word and words holds the rest.
TEST(SessionLineConsole, AnyOtherWordIsAConsoleCommandWithItsWords) {
  const ParsedLine parsed = parseSessionLine("  toggle_on_off  a\tb  ");
  ASSERT_TRUE(parsed.command);
  EXPECT_EQ(parsed.command->kind, Kind::Console);
  EXPECT_EQ(parsed.command->name, "toggle_on_off");
  EXPECT_EQ(parsed.command->words, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
