/*
 * Defines three behaviour checks on a loaded plugin. The first feeds every console command three
 * kinds of word list. The second fires the hooked game events in every world state. The third
 * times each hooked event and judges the median and 99th percentile against the event budget. Each
 * check unloads the plugin itself when done. microsecondsText and judgeEventCosts are shared, so
 * the long-session check reports its figures in the same words.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

namespace host::checks {

std::string microsecondsText(double micros) {
  char text[32];
  // One decimal place and a µs suffix, so 12.34 becomes "12.3 µs"; snprintf truncates rather than
  // overflows on a very large value.
  std::snprintf(text, sizeof text, "%.1f µs", micros);
  return text;
}

namespace {

// ", above 1 ms (an eighth of a 120 Hz physics frame)": the budget and what it is in the game.
std::string aboveBudget() {
  char figure[32];
  // %.2g keeps two significant digits and drops trailing zeros, so a budget of 1000 µs reads "1
  // ms".
  std::snprintf(figure, sizeof figure, "%.2g ms", kEventBudgetMicroseconds / 1000.0);
  return std::string(", above ") + figure + " (" + kEventBudgetShare + " of a " +
         std::to_string(standin::kPhysicsTicksPerSecond) + " Hz physics frame)";
}

}  // namespace

void judgeEventCosts(CheckFindings& findings, double median, double p99) {
  const std::string budget = aboveBudget();
  // Only a median over budget fails. The 99th percentile merely warns, and is not looked at once
  // the median has failed, so a report carries at most one of the two.
  if (median > kEventBudgetMicroseconds) {
    findings.fail("the median game event costs " + microsecondsText(median) + budget);
  } else if (p99 > kEventBudgetMicroseconds) {
    findings.warn("the 99th percentile of a game event's cost is " + microsecondsText(p99) +
                  budget);
  }
}

namespace {

void commandWordLists(CheckContext& c) {
  Harness& h = c.harness;
  // The lists are: no words at all; 10,000 words of 100 'w' each; and words that are empty,
  // whitespace or a lone '#'. Every command gets each list in turn.
  const std::vector<std::vector<std::string>> lists = {
      {}, std::vector<std::string>(10000, std::string(100, 'w')), {"", " ", "\t", "#"}};
  for (const auto& name : h.commandNames()) {
    for (const auto& words : lists) {
      h.command(name, words);
    }
  }
  h.unload();
}

constexpr ValidationCheck kCommandWordsCheck{
    .id = "command-words",
    .title = "commands with empty, long and odd word lists",
    .needs = CheckNeeds::Loaded,
    .run = commandWordLists};

void eventsInEveryState(CheckContext& c) {
  fireHookedEventsInEveryState(c.harness);
  c.harness.unload();
}

constexpr ValidationCheck kEventsCheck{.id = "events",
                                       .title = "game events in every world state",
                                       .needs = CheckNeeds::CommandsRun,
                                       .run = eventsInEveryState};

void eventCost(CheckContext& c) {
  Harness& h = c.harness;
  CheckFindings& findings = c.findings;
  const auto events = h.game.hookedEvents(h.host.pluginId());
  if (events.empty()) {
    findings.note("the plugin hooks no game event");
    h.unload();
    return;
  }
  std::vector<double> costs;
  // Each timed interval holds the one call to fire, on a steady clock and in microseconds, so the
  // harness's own stepping between events is never charged to the plugin.
  fireRoundsInEveryState(h, events.size(), kEventTimeRounds, 0.25f, [&](std::size_t i) {
    const auto start = std::chrono::steady_clock::now();
    h.fire(events[i]);
    const std::chrono::duration<double, std::micro> cost = std::chrono::steady_clock::now() - start;
    costs.push_back(cost.count());
  });
  // Unload comes after all timing and lies outside every measured interval.
  h.unload();
  std::sort(costs.begin(), costs.end());
  // These are ranks in the sorted costs: with 1,000 costs the median is costs[500] and the 99th
  // percentile is costs[990].
  const double median = costs[costs.size() / 2];
  const double p99 = costs[costs.size() * 99 / 100];
  findings.note("median " + microsecondsText(median) + ", 99th percentile " +
                microsecondsText(p99) + " over " + std::to_string(costs.size()) + " events");
  findings.measure("median_us", median);
  findings.measure("p99_us", p99);
  findings.measure("events", static_cast<double>(costs.size()));
  judgeEventCosts(findings, median, p99);
}

constexpr ValidationCheck kEventTimeCheck{.id = "event-time",
                                          .title = "time per game event",
                                          .needs = CheckNeeds::CommandsRun,
                                          .run = eventCost};

}  // namespace

std::vector<ValidationCheck> behaviourChecks() {
  return {kCommandWordsCheck, kEventsCheck, kEventTimeCheck};
}

}  // namespace host::checks
