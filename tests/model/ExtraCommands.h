#pragma once

#include <array>
#include <cstddef>
#include <iterator>

#include "Skydash.h"

// The timer's table with one command more, as a build of the timer would add it: the model
// check must play whatever the table holds, and fail on a command it cannot judge.
namespace model_check {

// The timer's commands, then extra.
constexpr std::array<skydash::Command, std::size(skydash::COMMANDS) + 1> withCommand(
    const skydash::Command& extra) {
  std::array<skydash::Command, std::size(skydash::COMMANDS) + 1> commands{};
  for (std::size_t i = 0; i < std::size(skydash::COMMANDS); ++i) {
    commands[i] = skydash::COMMANDS[i];
  }
  commands.back() = extra;
  return commands;
}

// A second name for the toggle, which the model judges as it judges the first.
inline constexpr auto kWithJudgedCommand =
    withCommand({.name = "toggle_again",
                 .description = "Toggle Timer On / Off",
                 .variableDescription = "Toggle Timer On/Off",
                 .run = &skydash::Skydash::toggleTimer,
                 .hooks = true,
                 .effect = "switches the timer on and off, as toggle_on_off does"});

// A command that reads the record again, for which the model has no rule.
inline constexpr auto kWithUnjudgedCommand =
    withCommand({.name = "reload_best",
                 .description = "reload the all-time best",
                 .variableDescription = "Reload All Time Best",
                 .run = &skydash::Skydash::restoreAllTimeBest,
                 .hooks = false,
                 .effect = "reads the all-time best from the record file again"});

}  // namespace model_check
