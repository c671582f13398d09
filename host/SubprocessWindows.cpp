// Running a child program on Windows. Its output is read on a thread of its own, so that a child
// that hangs without writing still meets the deadline; it runs in a job object, which ends it
// and whatever it started.
#include "Subprocess.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <thread>

namespace host {

namespace {

// The first call only measures the length in wide characters and the second fills the buffer;
// empty text never reaches either call.
std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Quotes one argument the way the C runtime splits a command line back into arguments.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  // An empty argument is quoted as "", so it survives as its own argument.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  // Backslashes are held until the next character is known. Before a quote they are doubled plus
  // one, so a\"b becomes "a\\\"b".
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  // Trailing backslashes are doubled so the closing quote stays a delimiter.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program comes first in the line, quoted like the rest, so the child's argument splitting
// sees it as argv[0].
std::wstring commandLineOf(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
  std::wstring line;
  appendQuoted(line, program.wstring());
  for (const auto& argument : arguments) {
    line += L' ';
    appendQuoted(line, widen(argument));
  }
  return line;
}

// The child's standard error and input: ours, or the files named.
struct ChildStreams {
  HANDLE errors;
  HANDLE input;
  // These flags record which handles this object opened, so the destructor never closes our own
  // standard handles.
  bool ownErrors;
  bool ownInput;

  ChildStreams(const std::filesystem::path& errorsPath, const std::filesystem::path& inputPath)
      : errors(GetStdHandle(STD_ERROR_HANDLE)),
        input(GetStdHandle(STD_INPUT_HANDLE)),
        ownErrors(!errorsPath.empty()),
        ownInput(!inputPath.empty()) {
    // Files are opened inheritable so the child can use them once CreateProcessW passes handles
    // on.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (ownErrors) {
      errors = CreateFileW(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (ownInput) {
      input = CreateFileW(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  ~ChildStreams() {
    if (ownErrors) {
      CloseHandle(errors);
    }
    if (ownInput) {
      CloseHandle(input);
    }
  }
  // A copy would close the same handles twice.
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;
};

// A job whose processes all end when it is closed or terminated.
HANDLE killingJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// Starts the program suspended inside the job, its output to writeEnd.
bool startInJob(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                HANDLE writeEnd, const ChildStreams& streams, HANDLE job,
                PROCESS_INFORMATION& process) {
  std::wstring commandLine = commandLineOf(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = streams.errors;
  startup.hStdInput = streams.input;
  // Handles are inherited, and the suspended start lets the job assignment below happen before the
  // child runs any code.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process)) {
    return false;
  }
  if (AssignProcessToJobObject(job, process.hProcess)) {
    return true;
  }
  // If the assignment fails, the suspended process is ended and its handles closed, so the caller
  // has nothing left to clean up.
  TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return false;
}

// Exception codes (access violation 0xC0000005 and the like) have the two top bits set.
void describeExit(DWORD code, SubprocessResult& result) {
  // exitCode is always set; after a timeout it holds the 1 from TerminateJobObject.
  result.exitCode = static_cast<int>(code);
  if (!result.timedOut && (code & 0xC0000000u) == 0xC0000000u) {
    char text[32];
    snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    result.crashed = true;
    result.crash = text;
  }
}

}  // namespace

SubprocessResult runSubprocess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments, int timeoutSeconds,
                               const std::filesystem::path& errorsPath,
                               const std::filesystem::path& inputPath) {
  SubprocessResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    return result;
  }
  // Only the write end should reach the child.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE job = killingJob();
  PROCESS_INFORMATION process{};
  bool started = false;
  {
    // The scope closes our copies of the files right after the start, since the child holds its
    // own.
    const ChildStreams streams(errorsPath, inputPath);
    started = startInJob(program, arguments, writeEnd, streams, job, process);
  }
  // Without this close the reader would never see the end of the pipe.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    CloseHandle(job);
    return result;
  }
  result.started = true;
  // Until join, only this thread touches result.output, while the waiting thread sets only
  // timedOut.
  std::thread reader([&result, readEnd] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      result.output.append(buffer, got);
    }
  });
  ResumeThread(process.hThread);
  // A timeout of 5 seconds becomes a 5000 ms wait.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) ==
      WAIT_TIMEOUT) {
    TerminateJobObject(job, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    result.timedOut = true;
  }
  TerminateJobObject(job, 1);  // what the child left running
  // The join must come before result is returned, because the reader writes into it.
  reader.join();
  CloseHandle(readEnd);
  CloseHandle(job);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  describeExit(code, result);
  return result;
}

}  // namespace host

#endif
