// The process's state that only Windows has, and the C runtime's signals, umask and environment
// there.
#include <io.h>

#include "common/WindowsApi.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/Utf8Path.h"
#include "platform/ProcessState.h"

namespace host {

namespace {

// The file name of the module that holds address; empty when no loaded module does (the
// plugin's, unloaded).
std::string moduleOf(const void* address) {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module) == 0) {
    return "";
  }
  wchar_t name[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
  return length == 0 ? "" : utf8Of(std::filesystem::path(std::wstring(name, length)).filename());
}

std::string codeAt(const char* what, const void* address) {
  char text[64];
  std::snprintf(text, sizeof text, "%s at %p", what, address);
  const std::string module = moduleOf(address);
  return std::string(text) + (module.empty() ? " (in no loaded module)" : " in " + module);
}

// The C runtime's signals, which its signal() sets: it shows a handler only by being given
// another, so each is set to the default and back, on the check's one thread.
void readSignals(ProcessState& state) {
  static constexpr struct {
    int signal;
    const char* name;
  } kSignals[] = {{SIGINT, "SIGINT"},   {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},
                  {SIGSEGV, "SIGSEGV"}, {SIGTERM, "SIGTERM"}, {SIGBREAK, "SIGBREAK"},
                  {SIGABRT, "SIGABRT"}};
  for (const auto& [signal, name] : kSignals) {
    const auto handler = std::signal(signal, SIG_DFL);
    std::signal(signal, handler);
    std::string shown;
    if (handler == SIG_ERR) {
      continue;
    } else if (handler == SIG_DFL) {
      shown = "the default";
    } else if (handler == SIG_IGN) {
      shown = "ignored";
    } else {
      shown = codeAt("a handler", reinterpret_cast<const void*>(handler));
    }
    state.process[std::string("the disposition of ") + name] = shown;
  }
}

std::string umaskText() {
  const int previous = _umask(0);
  _umask(previous);
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(previous));
  return text;
}

// The environment block of the process, which child processes inherit and every lookup reads;
// the C runtime's _putenv writes it too. Entries named with '=' are the per-drive working
// directories, which follow the working directory.
void readEnvironment(ProcessState& state) {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) {
    state.unread.push_back("the environment: GetEnvironmentStringsW failed");
    return;
  }
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring text = entry;
    const std::size_t equals = text.find(L'=', 1);
    if (text[0] == L'=' || equals == std::wstring::npos) {
      continue;
    }
    const std::string name = utf8Of(std::filesystem::path(text.substr(0, equals)));
    const std::string value = utf8Of(std::filesystem::path(text.substr(equals + 1)));
    state.process["the environment variable " + name] = quotedValue(value);
  }
  FreeEnvironmentStringsW(block);
}

std::string errorModeText(UINT mode) {
  static constexpr struct {
    UINT flag;
    const char* name;
  } kFlags[] = {{SEM_FAILCRITICALERRORS, "SEM_FAILCRITICALERRORS"},
                {SEM_NOGPFAULTERRORBOX, "SEM_NOGPFAULTERRORBOX"},
                {SEM_NOALIGNMENTFAULTEXCEPT, "SEM_NOALIGNMENTFAULTEXCEPT"},
                {SEM_NOOPENFILEERRORBOX, "SEM_NOOPENFILEERRORBOX"}};
  std::string text;
  for (const auto& [flag, name] : kFlags) {
    if ((mode & flag) != 0) {
      text += (text.empty() ? "" : "|") + std::string(name);
    }
  }
  return text.empty() ? "none" : text;
}

void readDllDirectory(ProcessState& state) {
  wchar_t directory[MAX_PATH + 1] = {};
  const DWORD length = GetDllDirectoryW(MAX_PATH + 1, directory);
  state.process["the DLL directory (SetDllDirectory)"] =
      length == 0 || length > MAX_PATH
          ? std::string("none")
          : quotedValue(utf8Of(std::filesystem::path(std::wstring(directory, length))));
  state.unread.push_back(
      "the DLL directories that AddDllDirectory adds and SetDefaultDllDirectories chooses: "
      "Windows reads neither back");
}

// The resolution of the system's timer: ntdll's NtQueryTimerResolution, in 100 ns units. It is
// the whole system's (timeBeginPeriod of any program changes it), so its change only warns.
void readTimerResolution(ProcessState& state) {
  using Query = LONG(WINAPI*)(ULONG*, ULONG*, ULONG*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto query = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<Query>(reinterpret_cast<void*>(
                                            GetProcAddress(ntdll, "NtQueryTimerResolution")));
  ULONG coarsest = 0;
  ULONG finest = 0;
  ULONG current = 0;
  const LONG status = query == nullptr ? -1 : query(&coarsest, &finest, &current);
  if (query == nullptr) {
    state.unread.push_back("the timer resolution: ntdll has no NtQueryTimerResolution");
    return;
  }
  if (status != 0 || current == 0) {
    char why[96];
    std::snprintf(why, sizeof why, "NtQueryTimerResolution gave status 0x%08lx and %lu",
                  static_cast<unsigned long>(status), static_cast<unsigned long>(current));
    state.unread.push_back(std::string("the timer resolution: ") + why);
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.4f ms", current / 10000.0);
  state.system["the system's timer resolution"] = text;
  if (GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    state.unread.push_back(
        "a change of the timer resolution: Wine gives a fixed one, which timeBeginPeriod and "
        "NtSetTimerResolution do not change");
  }
}

}  // namespace

void readPlatformState(ProcessState& state) {
  readSignals(state);
  state.process["the umask"] = umaskText();  // the C runtime's
  readEnvironment(state);
  state.process["the error mode"] = errorModeText(GetErrorMode());
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(filter);
  state.process["the unhandled exception filter"] =
      filter == nullptr ? "none" : codeAt("a filter", reinterpret_cast<const void*>(filter));
  readDllDirectory(state);
  readTimerResolution(state);
  state.unread.push_back(
      "console control handlers (SetConsoleCtrlHandler): Windows lists them nowhere, so a "
      "handler left behind is not seen");
}

}  // namespace host
