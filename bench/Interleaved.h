#pragma once

// A path and its floor measured in turns: short batches of one, then the other, many times over,
// in one process and within the same second. Whatever else the machine runs slows both sides of
// a pair alike, so the ratio of each pair holds where either time alone does not; the median of
// the pairs' ratios is the figure, and the spread of the pairs shows how far one pair strays.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "AllocationCounter.h"

namespace bench {

// What one batch took: the nanoseconds its events took, and the heap allocations they made
// (operator new), both without any untimed preparation.
struct BatchCost {
  double nanoseconds = 0;
  std::size_t allocations = 0;
};

// Makes `events` events happen, one batch of one side of a pair.
using Batch = std::function<BatchCost(int events)>;

// Times `events` calls of fire, all together.
template <typename Fire>
BatchCost timedTogether(int events, Fire fire);

// Times `events` calls of fire, each one alone after an untimed call of prepare: for events that
// each need a setup costing as much as themselves.
template <typename Prepare, typename Fire>
BatchCost timedEach(int events, Prepare prepare, Fire fire);

// How a pair is measured: batches of events long enough to last about batchNanoseconds on the
// slower side's first reading, then `pairs` pairs of batches, the path first in every other one.
struct PairPlan {
  double batchNanoseconds = 200'000;
  int pairs = 1001;
};

// The medians over the pairs, and the spread of the pairs' ratios (their 10th and 90th
// percentiles).
struct PairFigures {
  double nsPerEvent = 0;
  double floorNsPerEvent = 0;
  double ratio = 0;
  double ratioLow = 0;
  double ratioHigh = 0;
  double allocationsPerEvent = 0;
  double floorAllocationsPerEvent = 0;
  int eventsPerBatch = 0;
};

[[nodiscard]] PairFigures measurePair(const Batch& path, const Batch& floor, const PairPlan& plan);

// One side alone, in as many batches: the median of its batches' time per event.
[[nodiscard]] double measureAlone(const Batch& side, const PairPlan& plan);

// --- the timers --------------------------------------------------------------------------

inline std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename Fire>
BatchCost timedTogether(int events, Fire fire) {
  const std::size_t allocations = allocationCount();
  const std::int64_t start = nowNanoseconds();
  for (int i = 0; i < events; ++i) {
    fire();
  }
  const std::int64_t end = nowNanoseconds();
  return {static_cast<double>(end - start), allocationCount() - allocations};
}

template <typename Prepare, typename Fire>
BatchCost timedEach(int events, Prepare prepare, Fire fire) {
  BatchCost cost;
  for (int i = 0; i < events; ++i) {
    prepare();
    const std::size_t allocations = allocationCount();
    const std::int64_t start = nowNanoseconds();
    fire();
    const std::int64_t end = nowNanoseconds();
    cost.nanoseconds += static_cast<double>(end - start);
    cost.allocations += allocationCount() - allocations;
  }
  return cost;
}

}  // namespace bench
