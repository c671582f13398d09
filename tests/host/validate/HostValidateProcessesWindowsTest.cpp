// A check's process ends with a host killed outright, on Windows: its job object.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <string>

#include "HostRun.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"

using namespace host;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// The first process found whose parent is parent, or 0.
DWORD childOf(DWORD parent) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) {
      found = entry.th32ProcessID;
    }
  }
  CloseHandle(snapshot);
  return found;
}

TEST(HostValidateProcesses, AChecksProcessEndsWithAHostKilledOutright) {
  ScopedWorkDir dir;
  std::wstring commandLine = L"corvane-host --validate --timeout 60 \"" +
                             module("hanging_on_load_module").wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION host{};
  ASSERT_TRUE(CreateProcessW(builtProgram("corvane-host").c_str(), commandLine.data(), nullptr,
                             nullptr, FALSE, 0, nullptr, nullptr, &startup, &host));
  // The hanging check: its process stays, the quick ones before it come and go. A child still
  // running 5 s after it was found is the hanging one (a quick check ends within a second or
  // two under Wine, and sooner where the machine is not busy).
  HANDLE check = nullptr;
  for (int look = 0; check == nullptr && look < 40; ++look) {
    const DWORD child = childOf(host.dwProcessId);
    HANDLE found =
        child == 0 ? nullptr : OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child);
    if (found != nullptr && WaitForSingleObject(found, 5000) == WAIT_TIMEOUT) {
      check = found;
    } else {
      if (found != nullptr) {
        CloseHandle(found);
      }
      Sleep(250);
    }
  }
  TerminateProcess(host.hProcess, 9);
  WaitForSingleObject(host.hProcess, INFINITE);
  CloseHandle(host.hThread);
  CloseHandle(host.hProcess);
  ASSERT_NE(check, nullptr) << "no check's process found";
  const bool ended = WaitForSingleObject(check, 10000) == WAIT_OBJECT_0;
  EXPECT_TRUE(ended) << "the check outlived its host";
  if (!ended) {
    TerminateProcess(check, 1);  // a failed test leaves no hanging process behind
  }
  CloseHandle(check);
}

}  // namespace
