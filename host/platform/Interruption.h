#pragma once

#include <atomic>

namespace host {

// Ctrl-C, SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and the console's closing) end
// what this program is doing in an orderly way instead of ending the process: the handler only
// raises a flag, which the session and the validator's waiting loop read. A closed output pipe
// is an error to report, not a signal that ends the process.

// Installs the handlers (InterruptionPosix.cpp, InterruptionWindows.cpp); called once, by main,
// before anything reads the flag.
void catchInterruptions();

// The signals an interruption is told by on every platform: a Windows Ctrl-C or Ctrl-Break is
// SIGINT's, the console's closing SIGTERM's.
inline constexpr int kInterruptSignal = 2;
inline constexpr int kTerminateSignal = 15;

// Raises the flag, keeping the first interruption's signal: what the handlers do. Safe in a
// signal handler.
void interruptBy(int signal);

// Raised by the first interruption; never lowered.
const std::atomic<bool>& interruptedFlag();

// The exit status an interrupted run ends with: 128 and the signal (130 for SIGINT and for a
// Windows Ctrl-C, 143 for SIGTERM).
[[nodiscard]] int interruptedExitStatus();

}  // namespace host
