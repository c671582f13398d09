#include "common/WindowsApi.h"
// After windows.h: the snapshot and command-line APIs need its types.
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <vector>

#include "common/Utf8Path.h"
#include "platform/ProcessResources.h"

namespace host {

ProcessResources countProcessResources() {
  ProcessResources counted;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    counted.whyNotThreads = "no thread snapshot";
  } else {
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      counted.threads += entry.th32OwnerProcessID == self ? 1 : 0;
    }
    CloseHandle(snapshot);
    counted.threadsCounted = true;
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) {
    counted.files = static_cast<long>(handles);
    counted.filesCounted = true;
  } else {
    counted.whyNotFiles = "the process's handle count is not available";
  }
  return counted;
}

IoCounters::~IoCounters() {
  if (source_ >= 0) {
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(source_)));
  }
}

namespace {

using WineDosFileName = WCHAR*(CDECL*)(LPCSTR);

// Wine's kernel32 turns a Unix path into one Windows programs can open; null elsewhere.
WineDosFileName wineDosFileName() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel == nullptr ? nullptr
                           : reinterpret_cast<WineDosFileName>(reinterpret_cast<void*>(
                                 GetProcAddress(kernel, "wine_get_dos_file_name")));
}

std::wstring dosFileName(WineDosFileName toDos, const char* unixPath) {
  WCHAR* name = toDos(unixPath);
  std::wstring text = name == nullptr ? L"" : name;
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// A whole small file (a /proc file has no size to ask for); empty when it cannot be read.
std::string fileText(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  std::string text;
  if (file == INVALID_HANDLE_VALUE) {
    return text;
  }
  char buffer[4096];
  DWORD got = 0;
  while (text.size() < (1u << 20) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    text.append(buffer, got);
  }
  CloseHandle(file);
  return text;
}

// This process's arguments as Linux keeps them in /proc/PID/cmdline: Wine writes the Windows
// command line's arguments there, in UTF-8, each ended by a NUL.
std::string commandLineAsLinuxHasIt() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string text;
  for (int i = 0; wide != nullptr && i < count; ++i) {
    text += utf8Of(std::filesystem::path(wide[i]));
    text += '\0';
  }
  LocalFree(wide);
  return text;
}

HANDLE openToRead(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

long long handleValue(HANDLE file) {
  return static_cast<long long>(reinterpret_cast<std::intptr_t>(file));
}

// Under Wine, this process's Linux folder /proc/PID, as a Windows path: Wine's server opens
// every file, so /proc/self would be the server; this process is the one Linux process with its
// command line (a check's process has its own verdict file among its arguments). Empty when it
// is not found.
std::wstring wineProcessFolder(WineDosFileName toDos, std::string& whyNot) {
  const std::wstring proc = dosFileName(toDos, "/proc");
  const std::string ours = commandLineAsLinuxHasIt();
  WIN32_FIND_DATAW entry;
  HANDLE search =
      proc.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW((proc + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    whyNot = "Wine fills no I/O counters, and Linux's /proc cannot be listed";
    return L"";
  }
  std::vector<std::wstring> found;
  do {
    const std::wstring name = entry.cFileName;
    if (!name.empty() &&
        std::all_of(name.begin(), name.end(), [](wchar_t c) { return std::iswdigit(c) != 0; })) {
      const std::string line = fileText(proc + L"\\" + name + L"\\cmdline");
      // Wine pads the arguments it writes with NULs.
      if (line.starts_with(ours) &&
          line.find_first_not_of('\0', ours.size()) == std::string::npos) {
        found.push_back(name);
      }
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  if (found.size() != 1) {
    whyNot = "Wine fills no I/O counters, and no one Linux process has this command line";
    return L"";
  }
  return proc + L"\\" + found[0];
}

}  // namespace

IoCounters::IoCounters() {
  // Wine (8) answers GetProcessIoCounters with zeros: its processes are Linux processes, and
  // Linux counts, each thread too. Wine runs a process's first thread on the Linux process's
  // first thread, whose id is the process's: made there, the object's own readings show in
  // that thread's counters, and it keeps them; else the whole process's.
  const WineDosFileName toDos = wineDosFileName();
  if (toDos == nullptr) {
    calibrate();
    return;
  }
  const std::wstring folder = wineProcessFolder(toDos, whyNot_);
  if (folder.empty()) {
    return;
  }
  const std::wstring pid = folder.substr(folder.find_last_of(L'\\') + 1);
  HANDLE thread = openToRead(folder + L"\\task\\" + pid + L"\\io");
  if (thread != INVALID_HANDLE_VALUE) {
    source_ = handleValue(thread);
    calibrate();
    if (available() && costOfAReading_.reads > 0) {
      perThread_ = true;
      return;
    }
    CloseHandle(thread);
    source_ = -1;
    whyNot_.clear();
  }
  HANDLE process = openToRead(folder + L"\\io");
  if (process == INVALID_HANDLE_VALUE) {
    whyNot_ = "Wine fills no I/O counters, and Linux's counters of this process cannot be opened";
    return;
  }
  source_ = handleValue(process);
  calibrate();
}

bool IoCounters::readRaw(IoOperations& now) const {
  if (source_ >= 0) {
    char text[512];
    OVERLAPPED fromTheStart{};
    DWORD got = 0;
    return ReadFile(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(source_)), text,
                    sizeof text, &got, &fromTheStart) &&
           readProcIo(std::string_view(text, got), now);
  }
  IO_COUNTERS counters{};
  if (!GetProcessIoCounters(GetCurrentProcess(), &counters)) {
    return false;
  }
  now.reads = counters.ReadOperationCount;
  now.writes = counters.WriteOperationCount;
  return true;
}

}  // namespace host
