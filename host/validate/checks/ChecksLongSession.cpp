#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/Counted.h"
#include "platform/ThreadWait.h"
#include "validate/checks/Checks.h"
#include "validate/harness/ValidationHarness.h"

// A plugin lives for hours in one load: its state grows, counters wrap, a rare path runs once
// in thousands of events. One load gets kLongSessionEvents game events, in every world state,
// every console command run between stretches of them, each event timed on the game's thread.
// The worst must fit in a physics frame, the median in the event budget (as in event-time), and
// the 99th percentile should.
//
// A busy machine takes the thread away now and then, for longer than a frame, and a busy disk
// makes a file call wait as long: that time is the machine's, not the plugin's. An event over
// the budget by the wall clock is charged the wall time less what the thread waited for a processor
// meanwhile, where the system reports that wait (ThreadWait); a sleep, a blocking read or a lock
// the plugin waits on stays charged to it. An event still over a frame is timed again: the
// session is played again from its start in a fresh load, the same way, and the event counts at
// the less of its two times. A plugin's stall comes back at the same event, the machine's does
// not.
namespace host::checks {

namespace {

constexpr int kCommandBreaksPerState = 8;  // every command run this often in each world state
constexpr float kTick = 1.0f / standin::kPhysicsTicksPerSecond;  // between events: one tick
// Command breaks in a row after which the plugin still hooks nothing: the session ends there.
constexpr int kEmptyBreaksInARow = 3;
// Events between two readings of the thread's wait. An event over budget is charged its time less
// the wait since the last reading, whichever event that wait fell in: never more than its own.
constexpr std::size_t kWaitReadingEvery = 64;
constexpr int kReplays = 3;  // plays again at most, to time an event over a frame again
// The check's time after which the session stops, replays included: a plugin whose events cost
// 3 µs each gets a million in it; a slower one is judged on the events it got. A play again
// starts only before then, so the check ends within about twice that.
constexpr std::chrono::seconds kSessionTime{3};

std::string milliseconds(double micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", micros / 1000.0);
  return text;
}

class LongSession {
 public:
  enum class End {
    Played,     // every event fired
    PlayAgain,  // stopped at an event over a frame, to be timed again in a fresh load
    OverFrame,  // an event cost the plugin more than a frame
    OutOfTime,  // kSessionTime passed
    Unhooked,   // the plugin hooks no event, even after its commands ran
  };

  explicit LongSession(Harness& h) : h_(h), deadline_(Clock::now() + kSessionTime) {
    costs_.reserve(kLongSessionEvents + kWorldStates);
  }

  // Plays the session from its start in the loaded instance, the world as a fresh game's. Events
  // an earlier play timed are fired untimed, but for the one it stopped at, timed again.
  End play() {
    replayed_ = std::min(retime_, costs_.size());
    index_ = 0;
    End end = End::Played;
    const std::size_t perState = (kLongSessionEvents + kWorldStates - 1) / kWorldStates;
    const std::size_t breakEvery = perState / kCommandBreaksPerState;
    forEveryWorldState(h_, [&] {
      std::vector<std::string> events;
      int emptyBreaks = 0;
      for (std::size_t fired = 0, sinceBreak = breakEvery;
           end == End::Played && fired < perState;) {
        if (sinceBreak == breakEvery || events.empty()) {
          h_.runEveryCommand();
          events = h_.game.hookedEvents(h_.host.pluginId());
          sinceBreak = 0;
          if (events.empty()) {
            end = ++emptyBreaks == kEmptyBreaksInARow ? End::Unhooked : end;
            continue;
          }
          emptyBreaks = 0;
        }
        end = fire(events[sinceBreak % events.size()]);
        ++fired;
        ++sinceBreak;
        h_.game.advanceClock(kTick);
      }
    });
    return end;
  }

  // The verdict on the plays, the last one ended by end.
  void judge(End end, CheckFindings& findings) {
    if (costs_.empty()) {
      findings.note("the plugin hooks no game event, even after its commands ran");
      return;
    }
    std::vector<float> sorted = costs_;
    const auto at = [&sorted](std::size_t rank) {
      std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.end());
      return static_cast<double>(sorted[rank]);
    };
    const double median = at(sorted.size() / 2);
    const double p99 = at(sorted.size() * 99 / 100);
    const auto worst = std::max_element(costs_.begin(), costs_.end());
    findings.note(withThousands(costs_.size()) + " events in one load: median " +
                  microsecondsText(median) + ", 99th percentile " + microsecondsText(p99) +
                  ", worst " + microsecondsText(*worst) + " (event " +
                  withThousands(worst - costs_.begin() + 1) + ")");
    findings.measure("events", static_cast<double>(costs_.size()));
    findings.measure("median_us", median);
    findings.measure("p99_us", p99);
    findings.measure("worst_us", *worst);
    if (end == End::OverFrame) {
      findings.fail("event " + withThousands(overFrame_.index + 1) + " of the session ('" +
                    overFrame_.event + "') cost " + milliseconds(overFrame_.micros) +
                    ", more than a " + std::to_string(standin::kPhysicsTicksPerSecond) +
                    " Hz frame (" + milliseconds(kFrameMicroseconds) + "): a dropped frame");
    }
    judgeEventCosts(findings, median, p99);
    if (end == End::OutOfTime) {
      findings.note("the session stopped after " + withThousands(costs_.size()) + " events, at " +
                    std::to_string(kSessionTime.count()) + " s: they had cost the game's thread " +
                    milliseconds(spent_));
    } else if (end == End::Unhooked) {
      findings.note(
          "the session ended after " + withThousands(costs_.size()) +
          " events: the plugin hooks no game event any more, even after its commands ran");
    }
    if (plays_ > 1) {
      findings.note("played " + std::to_string(plays_) +
                    " times, in a fresh load each: an event over a frame was timed again");
    }
    if (unjudged_ > 0) {
      findings.note(withThousands(unjudged_) + " more events over a frame were not timed again (" +
                    std::to_string(kReplays) + " plays more already, or no time left): not judged");
    }
  }

  void playedOnceMore() { ++plays_; }

 private:
  struct OverFrame {
    std::size_t index = 0;
    std::string event;
    double micros = 0;
  };

  End fire(const std::string& event) {
    const std::size_t index = index_++;
    if (index < replayed_ && index != retime_) {
      h_.fire(event);
      return End::Played;
    }
    if (index % kWaitReadingEvery == 0 || index == retime_) {
      waitedAtReading_ = wait_.waitedMicroseconds();
    }
    const auto start = Clock::now();
    h_.fire(event);
    const auto end = Clock::now();
    const std::chrono::duration<double, std::micro> wall = end - start;
    spent_ += wall.count();
    double cost = wall.count();
    // Above the median's budget a wait the machine imposed would show in the figures too.
    if (cost > kEventBudgetMicroseconds && wait_.known()) {
      const double waited = wait_.waitedMicroseconds();
      cost = std::max(0.0, cost - (waited - waitedAtReading_));
      waitedAtReading_ = waited;
    }
    if (index == retime_) {
      retime_ = kNone;
      cost = std::min(cost, static_cast<double>(costs_[index]));
      costs_[index] = static_cast<float>(cost);
      if (cost > kFrameMicroseconds) {
        overFrame_ = {index, event, cost};
        return End::OverFrame;
      }
    } else {
      costs_.push_back(static_cast<float>(cost));
      if (cost > kFrameMicroseconds) {
        if (plays_ <= kReplays && end < deadline_) {
          retime_ = index;
          return End::PlayAgain;
        }
        ++unjudged_;
      }
    }
    return end > deadline_ ? End::OutOfTime : End::Played;
  }

  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  Harness& h_;
  const Clock::time_point deadline_;
  ThreadWait wait_;
  std::vector<float> costs_;  // each timed event's cost to the plugin, in µs, in session order
  std::size_t index_ = 0;     // the next event's place in the session
  std::size_t replayed_ = 0;  // events this play fires untimed, timed by an earlier play
  std::size_t retime_ = kNone;
  double waitedAtReading_ = 0;
  double spent_ = 0;  // µs the timed events took by the wall clock
  int plays_ = 1;
  std::size_t unjudged_ = 0;
  OverFrame overFrame_;
};

void longSession(CheckContext& c) {
  Harness& h = c.harness;
  LongSession session(h);
  LongSession::End end = session.play();
  while (end == LongSession::End::PlayAgain) {
    // A fresh load in a fresh game's world, prepared as the harness prepared the first.
    h.unload();
    h.game.setClock(0);
    h.game.setFreeplay(true);
    h.game.placeCar(Vector{0.0f, 0.0f, standin::kFloorHeight});
    if (!h.load(c.findings)) {
      return;
    }
    h.runEveryCommand();
    session.playedOnceMore();
    end = session.play();
  }
  h.unload();
  session.judge(end, c.findings);
}

constexpr ValidationCheck kLongSessionCheck{.id = "long-session",
                                            .title = "a million game events in one load",
                                            .needs = CheckNeeds::CommandsRun,
                                            .run = longSession};

}  // namespace

std::vector<ValidationCheck> longSessionChecks() {
  return {kLongSessionCheck};
}

}  // namespace host::checks
