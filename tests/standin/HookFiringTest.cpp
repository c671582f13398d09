// What the stand-in's firing of a game event does with hooks that change while it runs: it runs
// the hooks of its start, so that a handler's HookEvent or UnhookEvent takes effect as the
// SDK's header says, and a handler that hooks its own event again cannot run without end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <standin/SimGame.h>

#include "CaseName.h"

namespace {

constexpr char kEvent[] = "Function Test.Fired";

// Three plugin slots over one game, and the labels of the handlers in the order they ran.
struct Plugins {
  standin::SimGame game;
  standin::PluginHandles first = game.connectPlugin();
  standin::PluginHandles second = game.connectPlugin();
  standin::PluginHandles third = game.connectPlugin();
  std::vector<std::string> ran;

  // Hooks kEvent for the plugin with a handler that logs its label, then does once what it is
  // given to do.
  void hook(standin::PluginHandles& plugin, std::string label, void (*once)(Plugins&) = nothing) {
    plugin.game->HookEvent(kEvent, [this, label, once](const std::string&) mutable {
      ran.push_back(label);
      std::exchange(once, nothing)(*this);
    });
  }
  static void nothing(Plugins&) {}

  // The labels of one firing; fails when the count fireEvent gives is not theirs.
  std::vector<std::string> fire() {
    ran.clear();
    const std::size_t called = game.fireEvent(kEvent);
    EXPECT_EQ(called, ran.size());
    return ran;
  }
};

struct FiringCase {
  const char* name;
  // What the first plugin's handler ("a", hooked before the second plugin's "b") does the first
  // time it runs.
  void (*duringFiring)(Plugins&);
  std::vector<std::string> firstFiring;
  std::vector<std::string> secondFiring;
};
PRINT_CASE_AS(FiringCase, name)

const FiringCase kFiringCases[] = {
    {"AnotherPluginHooks", [](Plugins& p) { p.hook(p.third, "c"); }, {"a", "b"}, {"a", "b", "c"}},
    // Replaced: the new handler waits for the next firing, the old one runs no more. (Run in the
    // same firing, a handler that hooks its own event again would run again without end.)
    {"HandlerHooksItsEventAgain",
     [](Plugins& p) { p.hook(p.first, "a2"); },
     {"a", "b"},
     {"b", "a2"}},
    {"HandlerUnhooksItself",
     [](Plugins& p) { p.first.game->UnhookEvent(kEvent); },
     {"a", "b"},
     {"b"}},
    {"LaterHandlerUnhooked", [](Plugins& p) { p.second.game->UnhookEvent(kEvent); }, {"a"}, {"a"}},
    {"LaterHandlerReplaced", [](Plugins& p) { p.hook(p.second, "b2"); }, {"a"}, {"a", "b2"}},
    {"LaterPluginWithdrawn", [](Plugins& p) { p.game.withdraw(p.second.id); }, {"a"}, {"a"}},
};

class ChangedDuringFiring : public testing::TestWithParam<FiringCase> {};

TEST_P(ChangedDuringFiring, TakesEffect) {
  const FiringCase& c = GetParam();
  Plugins plugins;
  plugins.hook(plugins.first, "a", c.duringFiring);
  plugins.hook(plugins.second, "b");

  EXPECT_EQ(plugins.fire(), c.firstFiring);
  EXPECT_EQ(plugins.fire(), c.secondFiring);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedDuringFiring, testing::ValuesIn(kFiringCases),
                         testing_support::ByName());

// The callable of a handler that unhooks itself is still whole while it runs on, and the host
// lets go of it once the firing is over.
TEST(HookFiring, HandlerThatUnhooksItselfKeepsItsCallableUntilTheFiringEnds) {
  standin::SimGame game;
  standin::PluginHandles plugin = game.connectPlugin();
  auto state = std::make_shared<std::string>("whole");
  const std::weak_ptr<std::string> watched = state;
  std::string seenAfterUnhook;
  plugin.game->HookEvent(kEvent, [&plugin, &seenAfterUnhook, state](const std::string&) {
    plugin.game->UnhookEvent(kEvent);
    seenAfterUnhook = *state;
  });
  state.reset();

  EXPECT_EQ(game.fireEvent(kEvent), 1u);
  EXPECT_EQ(seenAfterUnhook, "whole");
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(game.fireEvent(kEvent), 0u);
}

}  // namespace
