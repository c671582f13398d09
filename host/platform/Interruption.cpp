#include "platform/Interruption.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#endif

namespace host {

namespace {

constexpr int kSigint = 2;
constexpr int kSigterm = 15;

std::atomic<bool> interrupted{false};
std::atomic<int> interruptingSignal{kSigint};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

void raise(int signal) {
  if (!interrupted.exchange(true)) {
    interruptingSignal = signal;
  }
}

}  // namespace

void catchInterruptions() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(
      [](DWORD event) -> BOOL {
        switch (event) {
          case CTRL_C_EVENT:
          case CTRL_BREAK_EVENT:
            raise(kSigint);
            return TRUE;
          case CTRL_CLOSE_EVENT:
            raise(kSigterm);
            return TRUE;
          default:
            return FALSE;
        }
      },
      TRUE);
#else
  struct sigaction action {};
  action.sa_handler = [](int signal) { raise(signal); };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a read of standard input returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  static_assert(SIGINT == kSigint && SIGTERM == kSigterm);
#endif
}

const std::atomic<bool>& interruptedFlag() {
  return interrupted;
}

int interruptedExitStatus() {
  return 128 + interruptingSignal.load();
}

}  // namespace host
