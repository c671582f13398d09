#include "Interleaved.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

namespace {

// The value below which `share` of the values lie (the nearest one; values sorted here).
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto last = static_cast<double>(values.size() - 1);
  return values[static_cast<std::size_t>(std::lround(share * last))];
}

// The least of three readings of a batch of events: a reading the scheduler interrupted would
// size every batch after it wrongly.
double quickest(const Batch& batch, int events) {
  double least = batch(events).nanoseconds;
  for (int reading = 1; reading < 3; ++reading) {
    least = std::min(least, batch(events).nanoseconds);
  }
  return least;
}

// Events in a batch that lasts about plan.batchNanoseconds on the slower side, read off batches
// that double in length until they last an eighth of that (after one untimed warm-up event).
int eventsPerBatch(const Batch& path, const Batch& floor, const PairPlan& plan) {
  static_cast<void>(path(1));
  static_cast<void>(floor(1));
  constexpr int kMostEvents = 1 << 20;
  for (int events = 1;; events *= 2) {
    const double slower = std::max(quickest(path, events), quickest(floor, events));
    if (slower >= plan.batchNanoseconds / 8 || events >= kMostEvents) {
      const double fitting = plan.batchNanoseconds * events / std::max(slower, 1.0);
      return static_cast<int>(std::clamp(fitting, 1.0, static_cast<double>(kMostEvents)));
    }
  }
}

struct Side {
  std::vector<double> nsPerEvent;
  std::size_t allocations = 0;

  double take(const Batch& batch, int events) {
    const BatchCost cost = batch(events);
    allocations += cost.allocations;
    nsPerEvent.push_back(cost.nanoseconds / events);
    return nsPerEvent.back();
  }
  double allocationsPerEvent(int events) const {
    return static_cast<double>(allocations) / (static_cast<double>(events) * nsPerEvent.size());
  }
};

}  // namespace

PairFigures measurePair(const Batch& path, const Batch& floor, const PairPlan& plan) {
  const int events = eventsPerBatch(path, floor, plan);
  Side onPath;
  Side onFloor;
  std::vector<double> ratios;
  for (int pair = 0; pair < plan.pairs; ++pair) {
    // In turns which side goes first, so that neither always finds the caches as the other left
    // them.
    double pathNs = 0;
    double floorNs = 0;
    if (pair % 2 == 0) {
      pathNs = onPath.take(path, events);
      floorNs = onFloor.take(floor, events);
    } else {
      floorNs = onFloor.take(floor, events);
      pathNs = onPath.take(path, events);
    }
    ratios.push_back(pathNs / floorNs);
  }
  return {.nsPerEvent = percentile(onPath.nsPerEvent, 0.5),
          .floorNsPerEvent = percentile(onFloor.nsPerEvent, 0.5),
          .ratio = percentile(ratios, 0.5),
          .ratioLow = percentile(ratios, 0.1),
          .ratioHigh = percentile(ratios, 0.9),
          .allocationsPerEvent = onPath.allocationsPerEvent(events),
          .floorAllocationsPerEvent = onFloor.allocationsPerEvent(events),
          .eventsPerBatch = events};
}

double measureAlone(const Batch& side, const PairPlan& plan) {
  const int events = eventsPerBatch(side, side, plan);
  Side alone;
  for (int batch = 0; batch < plan.pairs; ++batch) {
    static_cast<void>(alone.take(side, events));
  }
  return percentile(alone.nsPerEvent, 0.5);
}

}  // namespace bench
