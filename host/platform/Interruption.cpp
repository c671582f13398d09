/*
 * Holds the interruption flag and the signal that first raised it, both lock-free atomics so a
 * signal handler may set them; the exit status is 128 plus that signal.
 */
#include "platform/Interruption.h"

namespace host {

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> interruptingSignal{kInterruptSignal};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

}  // namespace

void interruptBy(int signal) {
  // exchange lets only the first interruption record its signal.
  if (!interrupted.exchange(true)) {
    interruptingSignal = signal;
  }
}

const std::atomic<bool>& interruptedFlag() {
  return interrupted;
}

int interruptedExitStatus() {
  return 128 + interruptingSignal.load();
}

}  // namespace host
