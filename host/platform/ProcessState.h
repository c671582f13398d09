#pragma once

#include <locale>
#include <map>
#include <string>
#include <vector>

namespace host {

// What a plugin may change in the process it is loaded into and must give back by its unload:
// the game goes on with it after the plugin is gone. Read in a check's child, on its one thread,
// before the module is opened and once it is closed (runCheck, ValidationHarness.h).
//
// Each entry is named as a reason names it ("the umask") and holds its value as a reason shows
// it, so that two readings are compared entry by entry and a change is told in words:
//   everywhere  the C locale (every category), the C++ global locale (its name and, for a
//               named one, its number punctuation), the working directory, the environment (each
//               variable), the floating-point rounding mode; on x86-64 also MXCSR (its rounding
//               mode, flush-to-zero, denormals-are-zero, its exception masks) and, with GNU
//               compilers, the x87 control word;
//   POSIX       every signal's disposition (default, ignored, or a handler's address and its
//               flags), the thread's blocked signals, the umask (ProcessStatePosix.cpp);
//   Windows     the C runtime's signal dispositions and umask, the error mode, the unhandled
//               exception filter, the DLL directory that SetDllDirectory sets, and the system's
//               timer resolution where ntdll gives it (ProcessStateWindows.cpp).
// A setting of the whole system, which another program may change as well (the timer
// resolution), is kept apart: its change warns instead of failing.
struct ProcessState {
  std::map<std::string, std::string> process;  // what -> its value as shown
  std::map<std::string, std::string> system;   // settings of the whole system
  std::vector<std::string> unread;             // what cannot be read here, and why
  // The C++ global locale itself: one made of facets has no name to tell it by, and its facets'
  // code may be the plugin's, gone with its module, so it is told by identity instead.
  std::locale cppGlobal;
};

[[nodiscard]] ProcessState readProcessState();

// What differs after from before, one reason each, in the entries' order:
//   left changed by the plugin: the umask: 0077, 0022 before the load
// A change of a system-wide setting is a warning, every other change a failure.
inline constexpr char kStateChanged[] = "left changed by the plugin: ";
struct ProcessStateChanges {
  std::vector<std::string> failures;
  std::vector<std::string> warnings;
};
[[nodiscard]] ProcessStateChanges judgeProcessState(const ProcessState& before,
                                                    const ProcessState& after);

// What the platform adds (ProcessStatePosix.cpp, ProcessStateWindows.cpp).
void readPlatformState(ProcessState& state);

// A value as a reason shows it: in double quotes, control bytes and quotes as \xNN, cut after 200
// bytes.
[[nodiscard]] std::string quotedValue(const std::string& text);

}  // namespace host
