// The process's state that only POSIX has: signals, the umask, and the environment as environ
// holds it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/ProcessState.h"

extern char** environ;

namespace host {

namespace {

std::string signalName(int signal) {
#if defined(__GLIBC__)
  if (const char* abbreviation = sigabbrev_np(signal); abbreviation != nullptr) {
    return "SIG" + std::string(abbreviation);
  }
#endif
  return "signal " + std::to_string(signal);
}

std::string handlerText(void* address) {
  char text[96];
  Dl_info info{};
  // An address in a module that is gone (the plugin's, unloaded) is in no loaded module.
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
    const char* slash = std::strrchr(info.dli_fname, '/');
    std::snprintf(text, sizeof text, "a handler at %p in %s", address,
                  slash == nullptr ? info.dli_fname : slash + 1);
  } else {
    std::snprintf(text, sizeof text, "a handler at %p (in no loaded module)", address);
  }
  return text;
}

std::string disposition(const struct sigaction& action) {
  const bool info = (action.sa_flags & SA_SIGINFO) != 0;
  if (!info && action.sa_handler == SIG_DFL) {
    return "the default";
  }
  if (!info && action.sa_handler == SIG_IGN) {
    return "ignored";
  }
  std::string text = handlerText(info ? reinterpret_cast<void*>(action.sa_sigaction)
                                      : reinterpret_cast<void*>(action.sa_handler));
  static constexpr struct {
    unsigned long flag;
    const char* name;
  } kFlags[] = {{SA_SIGINFO, "SA_SIGINFO"},     {SA_RESTART, "SA_RESTART"},
                {SA_ONSTACK, "SA_ONSTACK"},     {SA_NODEFER, "SA_NODEFER"},
                {SA_RESETHAND, "SA_RESETHAND"}, {SA_NOCLDSTOP, "SA_NOCLDSTOP"},
                {SA_NOCLDWAIT, "SA_NOCLDWAIT"}};
  std::string flags;
  for (const auto& [flag, name] : kFlags) {
    if ((static_cast<unsigned long>(action.sa_flags) & flag) != 0) {
      flags += (flags.empty() ? "" : "|") + std::string(name);
    }
  }
  return flags.empty() ? text : text + ", flags " + flags;
}

void readSignals(ProcessState& state) {
  sigset_t blocked;
  sigemptyset(&blocked);
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  std::string blockedNames;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    // SIGKILL and SIGSTOP cannot be caught; the C library keeps a few for itself and refuses
    // to show them.
    if (signal == SIGKILL || signal == SIGSTOP || sigaction(signal, nullptr, &action) != 0) {
      continue;
    }
    const std::string name = signalName(signal);
    state.process["the disposition of " + name] = disposition(action);
    if (sigismember(&blocked, signal) == 1) {
      blockedNames += (blockedNames.empty() ? "" : ", ") + name;
    }
  }
  state.process["the host thread's blocked signals"] = blockedNames.empty() ? "none" : blockedNames;
}

// Linux shows the umask without changing it; elsewhere it is set and set back, which no other
// thread of the host's can see (the check's child has one).
std::string umaskText() {
  unsigned mask = 0;
  bool read = false;
  std::ifstream status("/proc/self/status");
  for (std::string line; !read && std::getline(status, line);) {
    read = std::sscanf(line.c_str(), "Umask: %o", &mask) == 1;
  }
  if (!read) {
    const mode_t previous = umask(0022);
    umask(previous);
    mask = previous;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mask);
  return text;
}

void readEnvironment(ProcessState& state) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
    state.process["the environment variable " + name] = quotedValue(value);
  }
}

}  // namespace

void readPlatformState(ProcessState& state) {
  readSignals(state);
  state.process["the umask"] = umaskText();
  readEnvironment(state);
}

}  // namespace host
