/*
 * Counts the process's threads and its open files or handles: on Windows from a thread snapshot
 * and the process's handle count, elsewhere from the entries of /proc/self. A count that cannot be
 * taken stays marked as not counted, with a reason.
 */
#include "ProcessResources.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: the snapshot API needs its types.
#include <tlhelp32.h>
#else
#include <filesystem>
#include <system_error>
#endif

namespace host {

#if defined(_WIN32)

ProcessResources countProcessResources() {
  ProcessResources counted;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    counted.whyNotThreads = "no thread snapshot";
  } else {
    // dwSize must be set before Thread32First reads into the entry.
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    // The snapshot lists the threads of every process; only those owned by this one are counted.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      counted.threads += entry.th32OwnerProcessID == self ? 1 : 0;
    }
    CloseHandle(snapshot);
    counted.threadsCounted = true;
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) {
    // Every kind of handle counts here, not only files.
    counted.files = static_cast<long>(handles);
    counted.filesCounted = true;
  } else {
    counted.whyNotFiles = "the process's handle count is not available";
  }
  return counted;
}

#else

namespace {

// Entries of a /proc folder; -1 when it cannot be read.
long entriesOf(const char* folder) {
  std::error_code error;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  // An error at the start or partway through gives -1, not a partial count.
  return error ? -1 : count;
}

}  // namespace

ProcessResources countProcessResources() {
  ProcessResources counted;
  counted.threads = entriesOf("/proc/self/task");
  counted.threadsCounted = counted.threads >= 0;
  if (!counted.threadsCounted) {
    counted.whyNotThreads = "/proc/self/task cannot be read";
  }
  // The iterator's own descriptor is among the entries while it lists the folder, so two counts
  // taken the same way compare evenly.
  counted.files = entriesOf("/proc/self/fd");
  counted.filesCounted = counted.files >= 0;
  if (!counted.filesCounted) {
    counted.whyNotFiles = "/proc/self/fd cannot be read";
  }
  return counted;
}

#endif

}  // namespace host
