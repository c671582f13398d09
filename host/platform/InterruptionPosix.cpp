#include <csignal>

#include "platform/Interruption.h"

namespace host {

void catchInterruptions() {
  struct sigaction action {};
  action.sa_handler = [](int signal) { interruptBy(signal); };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a read of standard input returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  static_assert(SIGINT == kInterruptSignal && SIGTERM == kTerminateSignal);
}

}  // namespace host
