#include <gtest/gtest.h>

#include "CaseName.h"

#include "TimerWorld.h"

using namespace skydash;

using standin::HostOp;
using testing_support::CallLog;
using testing_support::TimerWorld;

// -1 in both bests stands for no time yet, and the record file stays closed until something opens
// it.
TEST(TimerLifecycle, NewInstanceStartsIdleOffAndWithoutBests) {
  TimerWorld world;
  const Skydash& timer = *world.plugin;
  EXPECT_EQ(timer.startTime, 0.0f);
  EXPECT_FALSE(timer.timing);
  EXPECT_FALSE(timer.enabled);
  EXPECT_EQ(timer.sessionBest, -1.0f);
  EXPECT_EQ(timer.allTimeBest, -1.0f);
  EXPECT_EQ(timer.dataFilePath, "corvane/data/skydash.data");
  EXPECT_FALSE(timer.dataFile.is_open());
}

TEST(TimerLifecycle, TheOperationObserverSeesTheTracesOperationsWithoutItsText) {
  TimerWorld world;
  CallLog log(world.game);
  std::vector<HostOp> operations;
  world.game.setOperationObserver([&](HostOp op) { operations.push_back(op); });
  world.plugin->onLoad();
  world.game.runCommand(TOGGLE_ON_OFF_COMMAND, {});
  world.game.fireEvent(JUMP_PRESSED_EVENT);
  // The operation observer and the log see the same sequence, so the observer gets every operation
  // once and in order; the non-empty check keeps two empty lists from passing.
  EXPECT_EQ(operations, log.ops());
  EXPECT_FALSE(operations.empty());
}

TEST(TimerLifecycle, LoadRegistersVariablesAndCommandsBeforeReadingTheRecord) {
  TimerWorld world;
  CallLog log(world.game);
  // Written while the last registration is made: only a restore after all four sees it.
  world.game.setCallObserver([&](const standin::HostCall& call) {
    // Appending here keeps log.ops() complete while this observer is in place.
    log.calls.push_back(call);
    if (call.op == HostOp::RegisterNotifier &&
        call.text.find(TOGGLE_ON_OFF_COMMAND) != std::string::npos) {
      world.writeRecord("4.5");
    }
  });
  world.game.setFreeplay(false);
  world.plugin->onLoad();

  // Each variable is registered, its wrapper destroyed, then its command's notifier registered,
  // reset first and toggle second; the mode query comes last.
  EXPECT_EQ(log.ops(), (std::vector<HostOp>{HostOp::RegisterCvar, HostOp::DestroyCVarWrapper,
                                            HostOp::RegisterNotifier, HostOp::RegisterCvar,
                                            HostOp::DestroyCVarWrapper, HostOp::RegisterNotifier,
                                            HostOp::IsInFreeplay}));
  const auto variables = world.game.consoleVariables();
  ASSERT_EQ(variables.size(), 2u);
  const std::pair<const char*, const char*> expectedVariables[] = {
      {RESET_ALL_TIME_BEST_COMMAND, "Reset All Time Best"},
      {TOGGLE_ON_OFF_COMMAND, "Toggle Timer On/Off"}};
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const standin::ConsoleVariable& v = variables[i];
    EXPECT_EQ(v.name, expectedVariables[i].first);
    EXPECT_EQ(v.description, expectedVariables[i].second);
    EXPECT_EQ(v.defaultValue, "0");
    EXPECT_TRUE(v.searchable);
    EXPECT_FALSE(v.hasMin);
    EXPECT_EQ(v.min, 0.0f);
    EXPECT_FALSE(v.hasMax);
    EXPECT_EQ(v.max, 0.0f);
    EXPECT_TRUE(v.saveToConfig);
  }
  EXPECT_EQ(world.plugin->allTimeBest, 4.5f);
  // Loading alone leaves the timer off with no game events hooked, and the zero wrapper count
  // shows each variable wrapper made during the load was destroyed.
  EXPECT_FALSE(world.plugin->enabled);
  EXPECT_TRUE(world.game.hookedEvents(world.handles.id).empty());
  EXPECT_EQ(standin::liveWrappers().cvars, 0);

  const auto commands = world.game.consoleCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].name, RESET_ALL_TIME_BEST_COMMAND);
  EXPECT_EQ(commands[0].description, "reset all time best");
  EXPECT_EQ(commands[0].permissions, 0);
  EXPECT_EQ(commands[1].name, TOGGLE_ON_OFF_COMMAND);
  EXPECT_EQ(commands[1].description, "Toggle Timer On / Off");
  EXPECT_EQ(commands[1].permissions, 0);
}

struct LoadAnnouncementCase {
  const char* name;
  bool freeplay;
  std::vector<std::string> chat;
};
PRINT_CASE_AS(LoadAnnouncementCase, name)

class LoadAnnouncement : public testing::TestWithParam<LoadAnnouncementCase> {};

TEST_P(LoadAnnouncement, IsPostedOnlyInFreePractice) {
  TimerWorld world;
  world.game.setFreeplay(GetParam().freeplay);
  world.plugin->onLoad();
  EXPECT_EQ(world.chatTexts(), GetParam().chat);
  EXPECT_TRUE(world.allFromSkydash());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LoadAnnouncement,
    testing::Values(LoadAnnouncementCase{"FreePractice", true, {"Skydash Loaded"}},
                    LoadAnnouncementCase{"Match", false, {}}),
    testing_support::ByName());

// toggleTimer turns the timer on and hooks two events, and the bests and record are set to values
// an unload would have to touch. The log is built after that setup, so the single expected call is
// the unload's message.
TEST(TimerLifecycle, UnloadAnnouncesInAnyModeAndChangesNothingElse) {
  for (const bool freeplay : {true, false}) {
    SCOPED_TRACE(freeplay ? "in free practice" : "outside free practice");
    TimerWorld world;
    world.plugin->onLoad();
    world.plugin->toggleTimer();
    world.plugin->sessionBest = 3.0f;
    world.plugin->allTimeBest = 2.0f;
    world.writeRecord("2");
    world.game.setFreeplay(freeplay);
    world.game.clearChat();
    CallLog log(world.game);

    world.plugin->onUnload();

    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"LogToChatbox(\"Skydash Unloaded\", \"CORVANE\")"}));
    EXPECT_TRUE(world.plugin->enabled);
    EXPECT_EQ(world.plugin->sessionBest, 3.0f);
    EXPECT_EQ(world.plugin->allTimeBest, 2.0f);
    EXPECT_EQ(world.record(), "2");
    EXPECT_EQ(world.game.hookedEvents(world.handles.id).size(), 2u);
  }
}
