/*
 * Drives the timer's two console commands through the simulated host's console. Toggling must hook
 * both game events in order and post one chat line each way, without ending a run already in
 * progress. Reset must empty the record file and forget only the all-time best. Extra words after
 * a command must change nothing. LoadedTimer gives every test a loaded plugin with an empty chat.
 */
#include <gtest/gtest.h>

#include "CaseName.h"

#include "TimerWorld.h"

using namespace skydash;

using standin::HostOp;
using testing_support::CallLog;
using testing_support::TimerWorld;

namespace {

// The order here is the order in which toggling hooks the events, so it is also the order
// hookedEvents is expected to report them.
const std::vector<std::string> kBothEvents = {JUMP_PRESSED_EVENT, RIGID_BODY_COLLISION_EVENT};

// Wraps an event name the way the host's call log prints string arguments.
std::string quoted(const char* text) {
  return std::string("\"") + text + "\"";
}

// A loaded timer whose commands are run through the host's console, as a user would.
struct LoadedTimer : TimerWorld {
  LoadedTimer() {
    plugin->onLoad();
    // Clearing the chat after onLoad means chatTexts holds only what the test's own commands post.
    game.clearChat();
  }
  // Runs a console command as a user enters it; fails when there is no such command.
  [[nodiscard]] testing::AssertionResult command(const std::string& name,
                                                 std::vector<std::string> words = {}) {
    if (!game.runCommand(name, std::move(words))) {
      return testing::AssertionFailure() << name << " is not registered";
    }
    return testing::AssertionSuccess();
  }
  std::vector<std::string> hooked() const { return game.hookedEvents(handles.id); }
};

TEST(ToggleCommand, SwitchesOnThenOffWithOneMessageEach) {
  LoadedTimer timer;
  // Created after LoadedTimer, so the log records only the calls made by the commands below, not
  // those made by onLoad.
  CallLog log(timer.game);

  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  EXPECT_TRUE(timer.plugin->enabled);
  EXPECT_EQ(timer.hooked(), kBothEvents);
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  EXPECT_FALSE(timer.plugin->enabled);
  EXPECT_TRUE(timer.hooked().empty());

  EXPECT_EQ(timer.chatTexts(), (std::vector<std::string>{"Skydash On", "Skydash Off"}));
  EXPECT_TRUE(timer.allFromSkydash());
  // Each switch does its hook or unhook calls first, in kBothEvents order, and only then posts its
  // chat line as sender "CORVANE".
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "HookEvent(" + quoted(JUMP_PRESSED_EVENT) + ", callable)",
                             "HookEvent(" + quoted(RIGID_BODY_COLLISION_EVENT) + ", callable)",
                             "LogToChatbox(\"Skydash On\", \"CORVANE\")",
                             "UnhookEvent(" + quoted(JUMP_PRESSED_EVENT) + ")",
                             "UnhookEvent(" + quoted(RIGID_BODY_COLLISION_EVENT) + ")",
                             "LogToChatbox(\"Skydash Off\", \"CORVANE\")",
                         }));
}

TEST(ToggleCommand, WorksTheSameOutsideFreePractice) {
  LoadedTimer timer;
  timer.game.setFreeplay(false);
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  EXPECT_TRUE(timer.plugin->enabled);
  EXPECT_EQ(timer.hooked(), kBothEvents);
  EXPECT_EQ(timer.chatTexts(), (std::vector<std::string>{"Skydash On"}));
}

// The world's shared_ptr must stay the only owner; a count of 2 would mean a hooked callable holds
// a shared copy of the plugin.
TEST(ToggleCommand, HookedCallablesOwnNothing) {
  LoadedTimer timer;
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  EXPECT_EQ(timer.plugin.use_count(), 1) << "a callable keeps the instance alive";
}

TEST(ToggleCommand, EventsWhileOffReachNoHandler) {
  LoadedTimer timer;
  // On the floor, so a jump handler that was reached would start a run; fireEvent returning 0
  // shows no handler was reached, both before the first toggle and after an on-off pair.
  timer.carAt(17.0f);
  EXPECT_EQ(timer.game.fireEvent(kBothEvents[0]), 0u);
  EXPECT_FALSE(timer.plugin->timing);
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  EXPECT_EQ(timer.game.fireEvent(kBothEvents[0]), 0u);
  EXPECT_EQ(timer.game.fireEvent(kBothEvents[1]), 0u);
  EXPECT_FALSE(timer.plugin->timing);
}

TEST(ToggleCommand, HookedEventsDriveAWholeRun) {
  LoadedTimer timer;
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  timer.carAt(17.0f);
  timer.game.setClock(5.0f);
  // A jump at clock 5.0 and a ceiling collision at 7.25 give 7.25 - 5.0 = 2.250 s. As the first
  // run, it is also the session best and the all-time best.
  EXPECT_EQ(timer.game.fireEvent(kBothEvents[0]), 1u);
  timer.carAt(2000.0f);
  timer.game.setClock(7.25f);
  EXPECT_EQ(timer.game.fireEvent(kBothEvents[1]), 1u);
  EXPECT_EQ(timer.chatTexts(),
            (std::vector<std::string>{"Skydash On", "Skydash Started...hurry!",
                                      "Time to ceiling: 2.250 s. Best time (Session): 2.250 s. "
                                      "All Time Best: 2.250 s"}));
}

TEST(ToggleCommand, SwitchingOffDoesNotEndARun) {
  LoadedTimer timer;
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  timer.carAt(17.0f);
  timer.game.setClock(5.0f);
  timer.game.fireEvent(kBothEvents[0]);
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  EXPECT_TRUE(timer.plugin->timing);
  EXPECT_EQ(timer.plugin->startTime, 5.0f);

  timer.carAt(2000.0f);
  timer.game.setClock(9.0f);
  // Events fired while the timer is off reach no handler. The run started at 5.0 stays open, and
  // the collision at 15.0 after switching back on gives 15.0 - 5.0 = 10.000 s.
  timer.game.fireEvent(kBothEvents[1]);  // off: not seen
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  timer.game.setClock(15.0f);
  timer.game.fireEvent(kBothEvents[1]);
  EXPECT_EQ(timer.chatTexts().back(),
            "Time to ceiling: 10.000 s. Best time (Session): 10.000 s. All Time Best: 10.000 s");
}

// --- reset -----------------------------------------------------------------------------------

struct ResetCase {
  const char* name;
  // A present but empty string would be a record file with no content, which is different from no
  // file.
  std::optional<std::string> record;  // nothing: no record file before the reset
  bool timerOn;
  bool runInProgress;
};
PRINT_CASE_AS(ResetCase, name)

class ResetCommand : public testing::TestWithParam<ResetCase> {};

TEST_P(ResetCommand, EmptiesRecordForgetsAllTimeBestOnly) {
  const ResetCase& c = GetParam();
  LoadedTimer timer;
  if (c.record) {
    timer.writeRecord(*c.record);
  }
  if (c.timerOn) {
    ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND));
  }
  if (c.runInProgress) {
    timer.startRunAt(3.0f);
  }
  // The bests are set directly after setup, so the checks below show reset keeps sessionBest at
  // 1.25 and changes only allTimeBest.
  timer.plugin->sessionBest = 1.25f;
  timer.plugin->allTimeBest = 1.0f;
  timer.game.clearChat();

  ASSERT_TRUE(timer.command(RESET_ALL_TIME_BEST_COMMAND));

  // "" rather than nullopt: after the reset the record file exists but is empty, even in the
  // WithoutRecord case.
  EXPECT_EQ(timer.record(), "");
  EXPECT_EQ(timer.plugin->allTimeBest, -1.0f);
  EXPECT_EQ(timer.plugin->sessionBest, 1.25f);
  EXPECT_EQ(timer.plugin->timing, c.runInProgress);
  EXPECT_EQ(timer.plugin->enabled, c.timerOn);
  EXPECT_EQ(timer.chatTexts(), (std::vector<std::string>{"All Time Best has been reset"}));
}

// DuringARun turns the timer on first, so it covers reset while the timer is on and a run is open.
INSTANTIATE_TEST_SUITE_P(Situations, ResetCommand,
                         testing::Values(ResetCase{"WithRecord", "1", false, false},
                                         ResetCase{"WithoutRecord", std::nullopt, false, false},
                                         ResetCase{"TimerOn", "1", true, false},
                                         ResetCase{"DuringARun", "1", true, true}),
                         testing_support::ByName());

TEST(ResetCommandEdges, TwiceInARowPostsTwiceAndLeavesAnEmptyRecord) {
  LoadedTimer timer;
  timer.writeRecord("2");
  ASSERT_TRUE(timer.command(RESET_ALL_TIME_BEST_COMMAND));
  ASSERT_TRUE(timer.command(RESET_ALL_TIME_BEST_COMMAND));
  EXPECT_EQ(timer.chatTexts(), (std::vector<std::string>{"All Time Best has been reset",
                                                         "All Time Best has been reset"}));
  EXPECT_EQ(timer.record(), "");
  EXPECT_EQ(timer.plugin->allTimeBest, -1.0f);
}

// The first run takes 2.0 - 0.0 = 2.0 s and becomes the session best. After the reset, the run
// from 10.0 to 13.0 takes 3.0 s, which is slower, yet it is stored as "3" because no all-time best
// remains to beat.
TEST(ResetCommandEdges, NextRunAfterResetIsStoredEvenWhenSlowerThanTheSessionBest) {
  LoadedTimer timer;
  timer.startRunAt(0.0f);
  timer.hitCeilingAt(2.0f);
  ASSERT_TRUE(timer.command(RESET_ALL_TIME_BEST_COMMAND));
  timer.startRunAt(10.0f);
  timer.hitCeilingAt(13.0f);
  EXPECT_EQ(timer.record(), "3");
  EXPECT_EQ(timer.chatTexts().back(),
            "Time to ceiling: 3.000 s. Best time (Session): 2.000 s. All Time Best: 3.000 s");
}

// The record "1" is restored before the run starts at 0.0. The reset happens mid-run, so the 4.0 s
// finish is stored even though it is slower than the old 1.
TEST(ResetCommandEdges, RunInProgressBecomesTheNewRecord) {
  LoadedTimer timer;
  timer.writeRecord("1");
  timer.plugin->restoreAllTimeBest();
  timer.startRunAt(0.0f);
  ASSERT_TRUE(timer.command(RESET_ALL_TIME_BEST_COMMAND));
  timer.hitCeilingAt(4.0f);
  EXPECT_EQ(timer.record(), "4");
  EXPECT_EQ(timer.plugin->allTimeBest, 4.0f);
}

TEST(ResetCommandEdges, EmptiedRecordRestoresNothingAtTheNextLoad) {
  LoadedTimer timer;
  timer.writeRecord("2");
  ASSERT_TRUE(timer.command(RESET_ALL_TIME_BEST_COMMAND));
  // Value-initialised like TimerWorld's instance; loading from the emptied file restores the same
  // -1.0 that reset sets.
  Skydash next{};
  next.restoreAllTimeBest();
  EXPECT_EQ(next.allTimeBest, -1.0f);
}

// --- word lists ------------------------------------------------------------------------------

struct WordsCase {
  const char* name;
  std::vector<std::string> words;
};
PRINT_CASE_AS(WordsCase, name)

class CommandWords : public testing::TestWithParam<WordsCase> {};

TEST_P(CommandWords, AreIgnored) {
  LoadedTimer timer;
  timer.writeRecord("2");
  const std::vector<std::string>& words = GetParam().words;
  // The same words are passed to all three commands; the chat and the record must match a run with
  // no words at all.
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND, words));
  ASSERT_TRUE(timer.command(RESET_ALL_TIME_BEST_COMMAND, words));
  ASSERT_TRUE(timer.command(TOGGLE_ON_OFF_COMMAND, words));
  EXPECT_EQ(timer.chatTexts(), (std::vector<std::string>{
                                   "Skydash On", "All Time Best has been reset", "Skydash Off"}));
  EXPECT_EQ(timer.record(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CommandWords,
    testing::Values(WordsCase{"None", {}},
                    WordsCase{"CommandNameAndNumber", {TOGGLE_ON_OFF_COMMAND, "1"}},
                    WordsCase{"EmptyAndLineEnd", {"", "\n", "reset"}},
                    WordsCase{"FiveThousand", std::vector<std::string>(5000, "word")}),
    testing_support::ByName());

}  // namespace
