/*
 * Tracks which thread is the host's and which plugin-facing operations have been called from any
 * other thread. An atomic flag is claimed once, and the platform half then marks the claiming
 * thread. A 32-bit mask holds one bit per HostOp: notOnHostThread sets a bit, and
 * takeCallsFromOtherThreads swaps the mask for zero and lists its set bits.
 */
#include "standin/HostThread.h"

#include <atomic>
#include <cstdint>

#include "OnHostThread.h"

namespace standin {

namespace detail {

namespace {

std::atomic<bool> hostThreadClaimed{false};
// One bit an operation, in HostOp's order.
std::atomic<std::uint32_t> calledElsewhere{0};
std::atomic<OtherThreadObserver> otherThreadObserver{nullptr};

constexpr std::uint32_t bitOf(HostOp op) {
  return std::uint32_t{1} << static_cast<unsigned>(op);
}

}  // namespace

void notOnHostThread(HostOp op) {
  // Before any thread claims, nothing is recorded, so calls made before becomeHostThread leave no
  // trace.
  if (!hostThreadClaimed.load(std::memory_order_acquire)) {
    return;
  }
  // fetch_or tests and sets in one atomic step: when two threads race on the same op, only the one
  // that sees the bit clear calls the observer.
  const std::uint32_t before = calledElsewhere.fetch_or(bitOf(op), std::memory_order_acq_rel);
  if ((before & bitOf(op)) != 0) {
    return;
  }
  if (const OtherThreadObserver observer = otherThreadObserver.load(std::memory_order_acquire)) {
    observer(op);
  }
}

bool onHostThread() {
  return onHostThreadFast() || !hostThreadClaimed.load(std::memory_order_acquire);
}

}  // namespace detail

bool becomeHostThread() {
  // A repeat call from the host's thread returns true without touching the flag.
  if (detail::onHostThreadFast()) {
    return true;
  }
  bool claimed = false;
  if (!detail::hostThreadClaimed.compare_exchange_strong(claimed, true,
                                                         std::memory_order_acq_rel)) {
    return false;  // another thread is the host's
  }
  detail::markHostThreadHere();
  return true;
}

std::vector<HostOp> takeCallsFromOtherThreads() {
  const std::uint32_t taken = detail::calledElsewhere.exchange(0, std::memory_order_acq_rel);
  std::vector<HostOp> ops;
  for (unsigned op = 0; op <= static_cast<unsigned>(HostOp::DestroyCarWrapper); ++op) {
    if ((taken & detail::bitOf(static_cast<HostOp>(op))) != 0) {
      ops.push_back(static_cast<HostOp>(op));
    }
  }
  return ops;
}

void setOtherThreadObserver(OtherThreadObserver observer) {
  detail::otherThreadObserver.store(observer, std::memory_order_release);
}

std::string otherThreadMessage(HostOp op) {
  // The operation as a plugin calls it: "LogToChatbox", "~CarWrapper".
  const std::string_view name = hostOpName(op);
  const std::size_t colons = name.rfind("::");
  const std::string_view called = colons == std::string_view::npos ? name : name.substr(colons + 2);
  return std::string(called) + " called from a thread that is not the host's";
}

}  // namespace standin
