#include "standin/HostThread.h"

#include <cstdint>

#include "OnHostThread.h"

namespace standin {

namespace detail {

std::atomic<std::thread::id> hostThread{};

namespace {

// One bit an operation, in HostOp's order.
std::atomic<std::uint32_t> calledElsewhere{0};
std::atomic<OtherThreadObserver> otherThreadObserver{nullptr};

constexpr std::uint32_t bitOf(HostOp op) {
  return std::uint32_t{1} << static_cast<unsigned>(op);
}

}  // namespace

void calledFromOtherThread(HostOp op) {
  const std::uint32_t before = calledElsewhere.fetch_or(bitOf(op), std::memory_order_acq_rel);
  if ((before & bitOf(op)) != 0) {
    return;
  }
  if (const OtherThreadObserver observer = otherThreadObserver.load(std::memory_order_acquire)) {
    observer(op);
  }
}

}  // namespace detail

void becomeHostThread() {
  detail::hostThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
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
