// The timer's command table against what it says of each command, and against the README's
// table of console commands, which must be the table's rows as they are written there.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>

#include "CaseName.h"
#include "TimerWorld.h"
#include "common/ProgramFiles.h"

namespace skydash {
[[maybe_unused]] inline void PrintTo(const Command& command, std::ostream* os) {
  *os << command.name;
}
}  // namespace skydash

namespace {

using skydash::Command;
using skydash::COMMANDS;

// The README's row of a command: "| `NAME` | EFFECT |".
std::string readmeRow(const Command& command) {
  return "| `" + std::string(command.name) + "` | " + command.effect + " |";
}

// The rows of the README's table of console commands, from its first row to its end.
std::vector<std::string> readmeCommandRows() {
  const auto readme =
      testing_support::readFile(host::programDirectory() / "testdata" / "README.md");
  std::vector<std::string> rows;
  const std::string heading = "Console commands:\n\n| command | effect |\n|---|---|\n";
  const std::size_t table = readme ? readme->find(heading) : std::string::npos;
  if (table == std::string::npos) {
    return rows;
  }
  std::istringstream lines(readme->substr(table + heading.size()));
  for (std::string line; std::getline(lines, line) && line.starts_with("| `");) {
    rows.push_back(line);
  }
  return rows;
}

TEST(CommandTable, TheReadmesTableIsTheTable) {
  std::vector<std::string> expected;
  std::string table;
  for (const Command& command : COMMANDS) {
    expected.push_back(readmeRow(command));
    table += expected.back() + "\n";
  }
  EXPECT_EQ(readmeCommandRows(), expected) << "the README's rows, from the table:\n" << table;
}

TEST(CommandTable, NamesAreOneEach) {
  std::set<std::string> names;
  for (const Command& command : COMMANDS) {
    EXPECT_TRUE(names.insert(command.name).second) << command.name << " is in the table twice";
  }
}

class CommandRow : public testing::TestWithParam<Command> {};

// Run twice, as a user would: a command that hooks changes the hooked events on one of the two
// runs, one that does not leaves them.
TEST_P(CommandRow, HooksTheGameEventsOnlyWhenItsRowSaysSo) {
  const Command& command = GetParam();
  testing_support::TimerWorld world;
  world.plugin->onLoad();
  const auto hookedBefore = world.game.hookedEvents(world.handles.id);
  bool changed = false;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(world.game.runCommand(command.name, {})) << command.name << " is not registered";
    changed = changed || world.game.hookedEvents(world.handles.id) != hookedBefore;
  }
  EXPECT_EQ(changed, command.hooks);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandRow, testing::ValuesIn(COMMANDS),
                         testing_support::ByName());

}  // namespace
