// Running a child program on Windows. Its output is read on a thread of its own, so that a child
// that hangs without writing still meets the deadline; it runs in a job object, which ends it
// and whatever it started.
#include "platform/Subprocess.h"

#include "common/WindowsApi.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace host {

namespace {

// How often the waiting thread looks at the interrupt flag while the child runs.
constexpr DWORD kSliceMilliseconds = 50;

// Why the call named failed, as SubprocessResult::notStarted says it: "CreatePipe: ...".
std::string failed(const char* call) {
  return std::string(call) + ": " +
         std::system_category().message(static_cast<int>(GetLastError()));
}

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
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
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
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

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

// The name of an environment entry NAME=VALUE; names such as "=C:" begin with their '='.
std::wstring_view entryName(std::wstring_view entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with the variables set over it, as CreateProcessW takes a wide
// block: NAME=VALUE entries, each ended by a null, sorted by name without regard to case, and
// one more null at the end.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& variables) {
  std::vector<std::wstring> entries;
  for (const auto& [name, value] : variables) {
    entries.push_back(widen(name) + L"=" + widen(value));
  }
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* entry = current; entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    const bool overridden = std::any_of(variables.begin(), variables.end(), [&](const auto& v) {
      return sameName(widen(v.first), entryName(entry));
    });
    if (!overridden) {
      entries.emplace_back(entry);
    }
  }
  FreeEnvironmentStringsW(current);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const std::wstring_view left = entryName(a);
    const std::wstring_view right = entryName(b);
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// The child's standard error and input: ours, or the files named.
struct ChildStreams {
  HANDLE errors;
  HANDLE input;
  bool ownErrors;
  bool ownInput;

  ChildStreams(const std::filesystem::path& errorsPath, const std::filesystem::path& inputPath)
      : errors(GetStdHandle(STD_ERROR_HANDLE)),
        input(GetStdHandle(STD_INPUT_HANDLE)),
        ownErrors(!errorsPath.empty()),
        ownInput(!inputPath.empty()) {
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
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;
};

// A job whose processes all end when it is closed or terminated: when this process ends,
// however it ends, the system closes the job and its processes die.
HANDLE killingJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// A list of one attribute that makes a new process a member of job as it is created: no moment
// in which it exists outside the job (where this process, killed then, would leave it suspended
// for ever). Empty where the system has no such attribute (before Windows 10).
class JobAttribute {
 public:
  explicit JobAttribute(HANDLE job) : job_(job) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      return;
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_,
                                   nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~JobAttribute() {
    if (list_ != nullptr) {
      DeleteProcThreadAttributeList(list_);
    }
  }
  JobAttribute(const JobAttribute&) = delete;
  JobAttribute& operator=(const JobAttribute&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  HANDLE job_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the program suspended inside the job, its output to writeEnd: a member of the job from
// its creation where the system allows, else assigned to it before it runs. A process group of
// its own: a Ctrl-C in the console is this process's to act on, not the child's. False, with
// the call that failed and why in notStarted, when it cannot.
bool startInJob(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const SubprocessOptions& options, HANDLE writeEnd, const ChildStreams& streams,
                HANDLE job, PROCESS_INFORMATION& process, std::string& notStarted) {
  std::wstring commandLine = commandLineOf(program, arguments);
  std::wstring environment =
      options.environment.empty() ? std::wstring() : environmentBlock(options.environment);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = writeEnd;
  startup.StartupInfo.hStdError = streams.errors;
  startup.StartupInfo.hStdInput = streams.input;
  const JobAttribute inJob(job);
  startup.lpAttributeList = inJob.list();
  const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  const auto create = [&](DWORD more) {
    return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags | more,
                          environment.empty() ? nullptr : environment.data(), nullptr,
                          &startup.StartupInfo, &process);
  };
  bool created = inJob.list() != nullptr && create(EXTENDED_STARTUPINFO_PRESENT);
  if (!created) {
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    created = create(0);
  }
  if (!created) {
    notStarted = failed("CreateProcess");
    return false;
  }
  BOOL member = FALSE;
  if ((IsProcessInJob(process.hProcess, job, &member) && member) ||
      AssignProcessToJobObject(job, process.hProcess)) {
    return true;
  }
  notStarted = failed("AssignProcessToJobObject");
  TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return false;
}

// Exception codes (access violation 0xC0000005 and the like) have the two top bits set.
void describeExit(DWORD code, SubprocessResult& result) {
  result.exitCode = static_cast<int>(code);
  if ((code & 0xC0000000u) == 0xC0000000u) {
    char text[32];
    snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    result.crashed = true;
    result.crash = text;
  }
}

// Reads a pipe to its end on a thread of its own, keeping up to limit bytes.
std::thread readingThread(HANDLE readEnd, std::string& text, std::size_t& cut, std::size_t limit) {
  return std::thread([readEnd, &text, &cut, limit] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      const std::size_t kept = std::min<std::size_t>(got, limit - text.size());
      text.append(buffer, kept);
      cut += got - kept;
    }
  });
}

// Waits, in slices, until the process ends, the deadline passes or the interrupt is set.
void waitForEnd(HANDLE process, const SubprocessOptions& options, SubprocessResult& result) {
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(options.timeoutSeconds) * 1000;
  for (;;) {
    if (options.interrupt != nullptr && options.interrupt->load()) {
      result.interrupted = true;
      return;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      result.timedOut = true;
      return;
    }
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kSliceMilliseconds));
    if (WaitForSingleObject(process, slice) != WAIT_TIMEOUT) {
      return;
    }
  }
}

// Ends every process of the job and waits, boundedly, until none is left holding a file.
void endJob(HANDLE job) {
  TerminateJobObject(job, 1);
  const ULONGLONG until = GetTickCount64() + 5000;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  while (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr) &&
         accounting.ActiveProcesses > 0 && GetTickCount64() < until) {
    Sleep(10);
  }
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;

  bool open() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 0)) {
      return false;
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
  }
  void closeWrite() {
    if (write != nullptr) {
      CloseHandle(write);
      write = nullptr;
    }
  }
  ~Pipe() {
    closeWrite();
    if (read != nullptr) {
      CloseHandle(read);
    }
  }
};

}  // namespace

SubprocessResult runSubprocess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const SubprocessOptions& options) {
  SubprocessResult result;
  Pipe output;
  Pipe errors;
  if (!output.open() || (options.captureErrors && !errors.open())) {
    result.notStarted = failed("CreatePipe");
    return result;
  }
  HANDLE job = killingJob();
  PROCESS_INFORMATION process{};
  bool started = false;
  {
    ChildStreams streams(options.captureErrors ? std::filesystem::path() : options.errorsPath,
                         options.inputPath);
    if (options.captureErrors) {
      streams.errors = errors.write;
    }
    started = startInJob(program, arguments, options, output.write, streams, job, process,
                         result.notStarted);
  }
  output.closeWrite();
  errors.closeWrite();
  if (!started) {
    CloseHandle(job);
    return result;
  }
  result.started = true;
  std::thread outputReader =
      readingThread(output.read, result.output, result.outputCut, options.captureLimit);
  std::thread errorsReader;
  if (options.captureErrors) {
    errorsReader =
        readingThread(errors.read, result.errors, result.errorsCut, options.captureLimit);
  }
  ResumeThread(process.hThread);
  waitForEnd(process.hProcess, options, result);
  endJob(job);  // the child, when it is still running, and whatever it left running
  WaitForSingleObject(process.hProcess, INFINITE);
  outputReader.join();
  if (errorsReader.joinable()) {
    errorsReader.join();
  }
  CloseHandle(job);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!result.timedOut && !result.interrupted) {
    describeExit(code, result);
  }
  return result;
}

}  // namespace host
