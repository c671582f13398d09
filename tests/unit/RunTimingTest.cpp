#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "CaseName.h"

#include <cmath>
#include <limits>

#include "TimerWorld.h"

using namespace skydash;

using standin::HostOp;
using testing_support::CallLog;
using testing_support::TimerWorld;

namespace {

// Any comparison with NaN is false, so a NaN height neither starts nor finishes a run, and a NaN
// run time is void.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The exact chat text posted at each start or restart.
const std::string kStarted = "Skydash Started...hurry!";

// --- starting a run --------------------------------------------------------------------------

struct StartCase {
  const char* name;
  bool freeplay;
  std::optional<float> height;  // nothing: no car
  // Whether timing is on after the press; when it is not, startTime keeps its initial 0.
  bool starts;
};
PRINT_CASE_AS(StartCase, name)

class RunStart : public testing::TestWithParam<StartCase> {};

// The floor limit is strict: std::nextafter(17.1f, 0) starts a run, but 17.1f itself does not.
// Heights below the floor still start one. A NaN height, a missing car, or being outside free
// practice leaves timing off, posts nothing, and leaves no car or server wrapper alive.
TEST_P(RunStart, StartsOnlyOnTheFloorInFreePractice) {
  const StartCase& c = GetParam();
  TimerWorld world;
  world.game.setFreeplay(c.freeplay);
  if (c.height) {
    world.carAt(*c.height);
  } else {
    world.game.removeCar();
  }
  world.game.setClock(42.5f);
  world.plugin->handleJumpPressed();

  EXPECT_EQ(world.plugin->timing, c.starts);
  EXPECT_EQ(world.plugin->startTime, c.starts ? 42.5f : 0.0f);
  EXPECT_EQ(world.chatTexts(),
            c.starts ? std::vector<std::string>{kStarted} : std::vector<std::string>{});
  EXPECT_TRUE(world.allFromSkydash());
  const auto live = standin::liveWrappers();
  EXPECT_EQ(live.cars + live.servers, 0) << "a wrapper outlived the handler";
}

// 17.1f is the float nearest 17.1 and lies just above the double 17.1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunStart,
    testing::Values(
        StartCase{.name = "OnTheFloor", .freeplay = true, .height = 17.0f, .starts = true},
        StartCase{.name = "BelowTheFloor", .freeplay = true, .height = -5.0f, .starts = true},
        StartCase{.name = "JustBelowTheLimit",
                  .freeplay = true,
                  .height = std::nextafter(17.1f, 0.0f),
                  .starts = true},
        StartCase{.name = "AtTheNearestFloatToTheLimit",
                  .freeplay = true,
                  .height = 17.1f,
                  .starts = false},
        StartCase{.name = "InTheAir", .freeplay = true, .height = 500.0f, .starts = false},
        StartCase{.name = "NaNHeight", .freeplay = true, .height = kNaN, .starts = false},
        StartCase{.name = "NoCar", .freeplay = true, .height = std::nullopt, .starts = false},
        StartCase{
            .name = "OutsideFreePractice", .freeplay = false, .height = 17.0f, .starts = false}),
    testing_support::ByName());

// A second press on the floor restarts the run at clock 11 and posts the message again. A press at
// height 300 changes neither startTime nor the chat, which keeps exactly two lines.
TEST(RunStartDuringRun, PressOnTheFloorRestartsAndPressInTheAirDoesNot) {
  TimerWorld world;
  world.startRunAt(10.0f);
  world.startRunAt(11.0f);
  EXPECT_EQ(world.plugin->startTime, 11.0f);
  EXPECT_EQ(world.chatTexts(), (std::vector<std::string>{kStarted, kStarted}));

  world.carAt(300.0f);
  world.game.setClock(12.0f);
  world.plugin->handleJumpPressed();
  EXPECT_TRUE(world.plugin->timing);
  EXPECT_EQ(world.plugin->startTime, 11.0f);
  EXPECT_EQ(world.chatTexts().size(), 2u);
}

// A press without a car, or one on the floor outside free practice, changes nothing, so the run
// started at clock 10 keeps going.
TEST(RunStartDuringRun, PressWithoutCarOrOutsideFreePracticeLeavesTheRunGoing) {
  TimerWorld world;
  world.startRunAt(10.0f);
  world.game.removeCar();
  world.plugin->handleJumpPressed();
  world.carAt(17.0f);
  world.game.setFreeplay(false);
  world.game.setClock(20.0f);
  world.plugin->handleJumpPressed();
  EXPECT_TRUE(world.plugin->timing);
  EXPECT_EQ(world.plugin->startTime, 10.0f);
}

// --- the calls a handler makes ---------------------------------------------------------------

struct CallOrderCase {
  const char* name;
  // A plain function pointer, so each case's captureless lambda converts to it.
  void (*setUp)(TimerWorld&);
  // The handler under test, called through a member pointer on the plugin.
  void (Skydash::*handler)();
  // The expected host calls in order, with every release call left out.
  std::vector<HostOp> ops;
};
PRINT_CASE_AS(CallOrderCase, name)

class HandlerCalls : public testing::TestWithParam<CallOrderCase> {};

// Release calls are filtered out of the order check, because where they fall is left to the
// handler; their counts are checked separately.
bool isRelease(HostOp op) {
  return op == HostOp::DestroyCarWrapper || op == HostOp::DestroyServerWrapper ||
         op == HostOp::DestroyCVarWrapper;
}

// The contract: the host calls in this order (the message before the clock is read; outside
// free practice nothing but IsInFreeplay), and every wrapper handed out released before the
// handler returns, once. Where in between a release falls is the handler's own business.
TEST_P(HandlerCalls, KeepOrderAndReleaseWrappers) {
  TimerWorld world;
  GetParam().setUp(world);
  // The log is attached after setUp, so it records only the calls the handler makes.
  CallLog log(world.game);
  (world.plugin.get()->*GetParam().handler)();
  const std::vector<HostOp> ops = log.ops();
  std::vector<HostOp> calls;
  std::copy_if(ops.begin(), ops.end(), std::back_inserter(calls),
               [](HostOp op) { return !isRelease(op); });
  EXPECT_EQ(calls, GetParam().ops);
  // Each GetLocalCar must be matched by one DestroyCarWrapper, and each GetGameEventAsServer by
  // one DestroyServerWrapper. CVar wrappers are checked only through the live count.
  const auto count = [&ops](HostOp op) { return std::count(ops.begin(), ops.end(), op); };
  EXPECT_EQ(count(HostOp::DestroyCarWrapper), count(HostOp::GetLocalCar));
  EXPECT_EQ(count(HostOp::DestroyServerWrapper), count(HostOp::GetGameEventAsServer));
  const standin::LiveWrappers live = standin::liveWrappers();
  EXPECT_EQ(live.cars + live.servers + live.cvars, 0);
}

// A start posts to chat before it reads the clock, while a finish reads the clock before it posts.
// Jump paths stop after GetLocation when the car is in the air, after IsNull when there is no car,
// and after IsInFreeplay outside free practice. A collision while idle still reads the car's
// location.
INSTANTIATE_TEST_SUITE_P(
    Paths, HandlerCalls,
    testing::Values(CallOrderCase{"StartPostsBeforeReadingTheClock",
                                  [](TimerWorld& w) { w.carAt(17.0f); },
                                  &Skydash::handleJumpPressed,
                                  {HostOp::IsInFreeplay, HostOp::GetLocalCar, HostOp::IsNull,
                                   HostOp::GetLocation, HostOp::LogToChatbox,
                                   HostOp::GetGameEventAsServer, HostOp::GetSecondsElapsed}},
                    CallOrderCase{"JumpInTheAir",
                                  [](TimerWorld& w) { w.carAt(100.0f); },
                                  &Skydash::handleJumpPressed,
                                  {HostOp::IsInFreeplay, HostOp::GetLocalCar, HostOp::IsNull,
                                   HostOp::GetLocation}},
                    CallOrderCase{"JumpWithoutCar",
                                  [](TimerWorld& w) { w.game.removeCar(); },
                                  &Skydash::handleJumpPressed,
                                  {HostOp::IsInFreeplay, HostOp::GetLocalCar, HostOp::IsNull}},
                    CallOrderCase{"JumpOutsideFreePractice",
                                  [](TimerWorld& w) { w.game.setFreeplay(false); },
                                  &Skydash::handleJumpPressed,
                                  {HostOp::IsInFreeplay}},
                    CallOrderCase{"CollisionOutsideFreePractice",
                                  [](TimerWorld& w) {
                                    // A run is under way and the car is above the ceiling, but
                                    // free practice is off, so the handler may call nothing but
                                    // IsInFreeplay.
                                    w.startRunAt(1.0f);
                                    w.carAt(2000.0f);
                                    w.game.setFreeplay(false);
                                  },
                                  &Skydash::handleRigidBodyCollision,
                                  {HostOp::IsInFreeplay}},
                    CallOrderCase{"CollisionWhileIdle",
                                  [](TimerWorld& w) { w.carAt(2000.0f); },
                                  &Skydash::handleRigidBodyCollision,
                                  {HostOp::IsInFreeplay, HostOp::GetLocalCar, HostOp::IsNull,
                                   HostOp::GetLocation}},
                    CallOrderCase{"FinishingCollision",
                                  [](TimerWorld& w) {
                                    // The clock moves from 1 to 3, so the collision finishes a 2 s
                                    // run.
                                    w.startRunAt(1.0f);
                                    w.carAt(2000.0f);
                                    w.game.setClock(3.0f);
                                  },
                                  &Skydash::handleRigidBodyCollision,
                                  {HostOp::IsInFreeplay, HostOp::GetLocalCar, HostOp::IsNull,
                                   HostOp::GetLocation, HostOp::GetGameEventAsServer,
                                   HostOp::GetSecondsElapsed, HostOp::LogToChatbox}}),
    testing_support::ByName());

// --- finishing a run -------------------------------------------------------------------------

struct FinishCase {
  const char* name;
  // The session best before the run; -1 means none.
  float sessionBefore;
  // The all-time best before the run; -1 means none.
  float allTimeBefore;
  float runTime;  // clock at the finish minus clock at the start (10 s)
  float sessionAfter;
  float allTimeAfter;
  std::optional<std::string> line;    // nothing: the run is void, no line
  std::optional<std::string> stored;  // nothing: the record is left alone
};
PRINT_CASE_AS(FinishCase, name)

class RunFinish : public testing::TestWithParam<FinishCase> {};

// The record starts as non-numeric text, so any store shows up as a change and the expected value
// is either the stored text or "untouched". Chat is cleared after the start so that only the
// result line is compared.
TEST_P(RunFinish, UpdatesStoresAndReportsOnce) {
  const FinishCase& c = GetParam();
  TimerWorld world;
  const std::string untouched = "untouched";
  world.writeRecord(untouched);
  world.plugin->sessionBest = c.sessionBefore;
  world.plugin->allTimeBest = c.allTimeBefore;
  world.startRunAt(10.0f);
  world.game.clearChat();

  world.hitCeilingAt(10.0f + c.runTime);

  EXPECT_FALSE(world.plugin->timing);
  EXPECT_EQ(world.plugin->sessionBest, c.sessionAfter);
  EXPECT_EQ(world.plugin->allTimeBest, c.allTimeAfter);
  EXPECT_EQ(world.chatTexts(),
            c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
  EXPECT_TRUE(world.allFromSkydash());
  EXPECT_EQ(world.record(), c.stored.value_or(untouched));
}

// Builds the expected result line. As the cases show, 2.5 prints as "2.500" and 0 as "0.0000".
std::string line(const char* run, const char* session, const char* allTime) {
  return std::string("Time to ceiling: ") + run + " s. Best time (Session): " + session +
         " s. All Time Best: " + allTime + " s";
}

// Worked cases: between the bests, session 3 drops to 2.5 while the all-time 2 stays and nothing
// is stored. After a reset (all-time -1), a 3 s run becomes the all-time best and is stored as "3"
// while session stays 2. A restored -0.5 counts as none and is replaced by 4. A best of exactly 0
// beats 0.5. Negative, NaN and infinite runs end the run with no change and no line.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunFinish,
    testing::Values(
        FinishCase{"FirstRunWithoutRecord", -1, -1, 2.5f, 2.5f, 2.5f,
                   line("2.500", "2.500", "2.500"), "2.5"},
        FinishCase{"SlowerThanBoth", 2.0f, 1.5f, 3.0f, 2.0f, 1.5f, line("3.000", "2.000", "1.500"),
                   std::nullopt},
        FinishCase{"EqualToTheAllTimeBest", 2.0f, 1.5f, 1.5f, 1.5f, 1.5f,
                   line("1.500", "1.500", "1.500"), std::nullopt},
        FinishCase{"BetweenTheTwoBests", 3.0f, 2.0f, 2.5f, 2.5f, 2.0f,
                   line("2.500", "2.500", "2.000"), std::nullopt},
        FinishCase{"AfterAResetSlowerThanTheSessionBest", 2.0f, -1, 3.0f, 2.0f, 3.0f,
                   line("3.000", "2.000", "3.000"), "3"},
        FinishCase{"BestOfExactlyZeroStays", 0.0f, 0.0f, 0.5f, 0.0f, 0.0f,
                   line("0.500", "0.0000", "0.0000"), std::nullopt},
        FinishCase{"RestoredNegativeBestIsReplaced", -1, -0.5f, 4.0f, 4.0f, 4.0f,
                   line("4.000", "4.000", "4.000"), "4"},
        FinishCase{"RunOfZeroSecondsCounts", -1, -1, 0.0f, 0.0f, 0.0f,
                   line("0.0000", "0.0000", "0.0000"), "0"},
        // The clock went back during the run: no time, no record change, no line.
        FinishCase{"NegativeRunIsVoid", 2.0f, 1.5f, -1.5f, 2.0f, 1.5f, std::nullopt, std::nullopt},
        FinishCase{"TinyNegativeRunIsVoid", -1, -1, -0.25f, -1, -1, std::nullopt, std::nullopt},
        FinishCase{"NaNRunIsVoid", 2.0f, 1.5f, kNaN, 2.0f, 1.5f, std::nullopt, std::nullopt},
        FinishCase{"InfiniteRunIsVoid", -1, -1, std::numeric_limits<float>::infinity(), -1, -1,
                   std::nullopt, std::nullopt}),
    testing_support::ByName());

struct CeilingCase {
  const char* name;
  // The car's height when the collision happens.
  float height;
  // Whether the collision ends the run.
  bool finishes;
};
PRINT_CASE_AS(CeilingCase, name)

class CeilingHeight : public testing::TestWithParam<CeilingCase> {};

// The run starts at 10 and the collision comes at clock 12. A finish leaves two chat lines (start
// and result); anything else leaves only the start line and keeps timing on. The ceiling test is
// strict, so exactly 1968 does not finish.
TEST_P(CeilingHeight, OnlyAStrictlyHigherCollisionFinishes) {
  TimerWorld world;
  world.startRunAt(10.0f);
  world.carAt(GetParam().height);
  world.game.setClock(12.0f);
  world.plugin->handleRigidBodyCollision();
  EXPECT_EQ(world.plugin->timing, !GetParam().finishes);
  EXPECT_EQ(world.chatTexts().size(), GetParam().finishes ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, CeilingHeight,
    testing::Values(CeilingCase{.name = "ExactlyTheLimit", .height = 1968.0f, .finishes = false},
                    CeilingCase{.name = "JustAbove",
                                .height = std::nextafter(1968.0f, 3000.0f),
                                .finishes = true},
                    CeilingCase{.name = "Floor", .height = 17.0f, .finishes = false},
                    CeilingCase{.name = "NaN", .height = kNaN, .finishes = false}),
    testing_support::ByName());

// The first collision ends the run and turns timing off, so the second, at 12.1, is ignored.
TEST(RunFinishEdges, TwoCeilingCollisionsInARowReportOnce) {
  TimerWorld world;
  world.startRunAt(10.0f);
  world.hitCeilingAt(12.0f);
  world.hitCeilingAt(12.1f);
  EXPECT_EQ(world.chatTexts(),
            (std::vector<std::string>{kStarted, line("2.000", "2.000", "2.000")}));
}

// Neither a collision without a car nor one outside free practice ends the run. Back in free
// practice, a finish at 13 reports 3.000 s, measured from the original start at 10.
TEST(RunFinishEdges, CollisionWithoutCarOrOutsideFreePracticeLeavesTheRunGoing) {
  TimerWorld world;
  world.startRunAt(10.0f);
  world.game.removeCar();
  world.game.setClock(12.0f);
  world.plugin->handleRigidBodyCollision();
  world.carAt(2000.0f);
  world.game.setFreeplay(false);
  world.plugin->handleRigidBodyCollision();
  EXPECT_TRUE(world.plugin->timing);
  world.game.setFreeplay(true);
  world.hitCeilingAt(13.0f);
  EXPECT_EQ(world.chatTexts().back(), line("3.000", "3.000", "3.000"));
}

// With no run under way, a collision above the ceiling posts nothing, leaves the session best at
// -1 and creates no record file.
TEST(RunFinishEdges, CollisionWhileIdleDoesNothingHoweverHigh) {
  TimerWorld world;
  world.hitCeilingAt(5.0f);
  EXPECT_TRUE(world.chatTexts().empty());
  EXPECT_EQ(world.plugin->sessionBest, -1.0f);
  EXPECT_EQ(world.record(), std::nullopt);
}

// The first best, 12.3456789, is stored as the six-digit "12.3457". The better 2 s run then leaves
// only "2" in the file, with none of the longer old text left behind.
TEST(RunFinishEdges, SecondBestRewritesTheWholeRecord) {
  TimerWorld world;
  world.startRunAt(0.0f);
  world.hitCeilingAt(12.3456789f);
  EXPECT_EQ(world.record(), "12.3457");
  world.startRunAt(20.0f);
  world.hitCeilingAt(22.0f);
  EXPECT_EQ(world.record(), "2");
}

}  // namespace
