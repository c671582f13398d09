/*
 * Starts hold_file beside the test executable with its standard input and output on two pipes,
 * then blocks until the helper's first output line arrives. The write end of the helper's input
 * pipe is kept for the destructor, which closes it to end the helper's wait and then waits for the
 * process to exit. Setup failures go into failure_ instead of being thrown.
 */
#include "HeldByAnotherProgram.h"

#include <windows.h>

#include <vector>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

fs::path besideThisExecutable(const wchar_t* name) {
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return fs::path(std::wstring(path.data(), length)).parent_path() / name;
}

std::string readLine(HANDLE pipe) {
  std::string line;
  char c;
  DWORD read = 0;
  // Reads one byte at a time so nothing past the line end is taken from the pipe; '\r' is dropped
  // so a CRLF line compares equal to "held". A failed read or end of pipe (read is 0 once the
  // helper has exited) ends the line early.
  while (ReadFile(pipe, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
    if (c != '\r') {
      line += c;
    }
  }
  return line;
}

}  // namespace

HeldByAnotherProgram::HeldByAnotherProgram(const fs::path& file, unsigned long shareMode) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE fromHelper = nullptr, helperOut = nullptr, helperIn = nullptr, toHelper = nullptr;
  if (!CreatePipe(&fromHelper, &helperOut, &inherit, 0) ||
      !CreatePipe(&helperIn, &toHelper, &inherit, 0)) {
    failure_ = "cannot make the pipes to hold_file";
    return;
  }
  // The parent's ends must not be inherited: if the helper held a copy of toHelper, closing ours
  // would never bring its standard input to an end, and the destructor would wait forever.
  SetHandleInformation(fromHelper, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(toHelper, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = L"\"" + besideThisExecutable(L"hold_file.exe").wstring() + L"\" \"" +
                         fs::absolute(file).wstring() + L"\" " + std::to_wstring(shareMode);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = helperIn;
  startup.hStdOutput = helperOut;
  startup.hStdError = helperOut;
  PROCESS_INFORMATION started{};
  const bool ran = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &started);
  // Closing the parent's copies of the helper's ends lets readLine see end of pipe if the helper
  // exits without writing a line, instead of blocking.
  CloseHandle(helperOut);
  CloseHandle(helperIn);
  toHelper_ = toHelper;
  if (!ran) {
    CloseHandle(fromHelper);
    failure_ = "cannot start hold_file: error " + std::to_string(GetLastError());
    return;
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  const std::string line = readLine(fromHelper);
  CloseHandle(fromHelper);
  // The helper's error text, such as "cannot open: error N", ends up in failure_; process_ is
  // still kept, so the destructor waits for that exited helper.
  if (line != "held") {
    failure_ = "hold_file does not hold the file: " + line;
  }
}

HeldByAnotherProgram::~HeldByAnotherProgram() {
  if (toHelper_ != nullptr) {
    CloseHandle(toHelper_);  // the helper's read ends: it lets go
  }
  if (process_ != nullptr) {
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }
}

}  // namespace testing_support
