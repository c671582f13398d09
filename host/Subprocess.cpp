/*
 * Runs a program as a child process under a deadline and captures its standard output, with one
 * version for Windows and one for POSIX chosen at compile time. On Windows the arguments are
 * quoted into one command line, the child starts suspended inside a job that is set to kill on
 * close, and a separate thread drains the output pipe while the calling thread waits with the
 * timeout. On POSIX the child is forked and exec'd with its stdout on a pipe, which is read with
 * poll until end of file; then the child is polled with waitpid, and both steps share one
 * deadline. A timed-out child is killed and reaped, and a crash is reported from an exception code
 * or a signal.
 */
#include "Subprocess.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#endif

#if defined(_WIN32)

namespace {

// The first call only measures the length in wide characters and the second fills the buffer.
// Empty text returns early so that a zero length never reaches either call.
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
  // An argument with no space, tab, newline, vertical tab or quote is passed as it is. An empty
  // one falls through and becomes "", or else it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  // Backslashes are counted and held until the next character is known. Before a quote they are
  // doubled and one more is added, which escapes the quote; elsewhere they stay literal. For
  // example a\"b becomes "a\\\"b".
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

}  // namespace

SubprocessResult runSubprocess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments, int timeoutSeconds,
                               const std::filesystem::path& errorsPath,
                               const std::filesystem::path& inputPath) {
  SubprocessResult result;
  // Handles created with this attribute can be inherited, which is how the child receives the
  // error file, input file and pipe.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!errorsPath.empty()) {
    errors = CreateFileW(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (!inputPath.empty()) {
    input = CreateFileW(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    return result;
  }
  // Only the write end should pass to the child; the read end stays ours alone.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::wstring commandLine;
  appendQuoted(commandLine, program.wstring());
  for (const auto& argument : arguments) {
    commandLine += L' ';
    appendQuoted(commandLine, widen(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = errors;
  startup.hStdInput = input;
  PROCESS_INFORMATION process{};
  // The child is created suspended and put in the job before it runs, so nothing it starts can
  // escape the job.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &process) &&
                       AssignProcessToJobObject(job, process.hProcess);
  // Our copy of the write end must be closed, or ReadFile would never see the pipe end and the
  // reader would block for good. The error and input handles are closed only when this code opened
  // them.
  CloseHandle(writeEnd);
  if (!errorsPath.empty()) {
    CloseHandle(errors);
  }
  if (!inputPath.empty()) {
    CloseHandle(input);
  }
  // If creation succeeded but the job assignment failed, a suspended process exists and is
  // terminated here.
  if (!created) {
    if (process.hProcess != nullptr) {
      TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    CloseHandle(job);
    return result;
  }
  result.started = true;
  // The output is read on a thread of its own, so that a child that hangs without writing is
  // still ended at the deadline; the job takes any process it started down with it.
  std::thread reader([&result, readEnd] {
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once every write end is closed, which ends the loop.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      result.output.append(buffer, got);
    }
  });
  ResumeThread(process.hThread);
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) ==
      WAIT_TIMEOUT) {
    TerminateJobObject(job, 1);
    // After the job is terminated, this wait ensures the exit code read below is final.
    WaitForSingleObject(process.hProcess, INFINITE);
    result.timedOut = true;
  }
  // After a normal exit, descendants may still hold the write end; ending them lets reader.join
  // return.
  TerminateJobObject(job, 1);  // what the child left running
  reader.join();
  CloseHandle(readEnd);
  CloseHandle(job);
  DWORD code = 0;
  // After a timeout, the code is the 1 passed to TerminateJobObject, and it is not treated as a
  // crash.
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Exception codes (access violation 0xC0000005 and the like) have the two top bits set.
  if (!result.timedOut && (code & 0xC0000000u) == 0xC0000000u) {
    char text[32];
    snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    result.crashed = true;
    result.crash = text;
  }
  result.exitCode = static_cast<int>(code);
  return result;
}

#else

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Returns 0 once the deadline has passed, so callers can test for zero; 1500 ms left gives 1500.
int millisecondsUntil(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Reads fd to its end; false when the deadline came first.
bool readUntil(int fd, Deadline deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    // The time left is recomputed on each pass, so retries after EINTR still keep to the deadline.
    const int left = millisecondsUntil(deadline);
    if (left == 0) {
      return false;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, left);
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    // A zero from poll means time ran out, giving false (timed out). Any other failure gives true,
    // so waitUntil then decides the outcome.
    if (polled <= 0) {
      return polled < 0;  // a failed poll ends the reading, not the child
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return true;
    }
  }
}

// Waits for the child to end; false when the deadline came first.
bool waitUntil(pid_t pid, Deadline deadline, int& status) {
  for (;;) {
    // Polls every 5 ms without blocking. A waitpid failure other than EINTR counts as ended and
    // leaves status as the caller set it.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) {
      return true;
    }
    if (millisecondsUntil(deadline) == 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

SubprocessResult runSubprocess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments, int timeoutSeconds,
                               const std::filesystem::path& errorsPath,
                               const std::filesystem::path& inputPath) {
  SubprocessResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    return result;
  }
  // argv[0] is the program path, and execv uses it directly with no PATH search.
  std::vector<std::string> argv_storage{program.string()};
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  // The pointer array is built before fork, so the child only redirects, opens files and execs.
  std::vector<char*> argv;
  for (auto& argument : argv_storage) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    // Both pipe descriptors are closed after dup2, so only fd 1 holds the write end in the child.
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (!errorsPath.empty()) {
      const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errors < 0) {
        // 126 means a redirect file could not be opened and 127 means exec failed; the parent sees
        // both as ordinary exit codes.
        _exit(126);
      }
      dup2(errors, STDERR_FILENO);
      close(errors);
    }
    if (!inputPath.empty()) {
      const int input = open(inputPath.c_str(), O_RDONLY);
      if (input < 0) {
        _exit(126);
      }
      dup2(input, STDIN_FILENO);
      close(input);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Closing the parent's write end lets end of file arrive once the child and whatever inherited
  // its stdout close theirs.
  close(fds[1]);
  result.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Reading and waiting share one deadline: with 10 s, if the output ends at 7 s, waitpid has 3 s
  // left.
  result.timedOut = !readUntil(fds[0], deadline, result.output);
  close(fds[0]);
  int status = 0;
  if (!result.timedOut) {
    result.timedOut = !waitUntil(pid, deadline, status);
  }
  if (result.timedOut) {
    kill(pid, SIGKILL);  // what the child ignores or blocks, it cannot stop this
    // The killed child is reaped so no zombie remains; exitCode and crash stay at their defaults.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    result.crashed = true;
    // For signal 11 this gives "signal 11 (" followed by strsignal's text for it.
    result.crash = std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

#endif
