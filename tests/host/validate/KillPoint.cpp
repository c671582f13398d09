// Preloaded into a validation's processes by KilledCheckTest.cpp: a check's process (one whose
// first argument is --run-check) counts itself in the file CORVANE_TEST_KILL_POINT_LOG names, a
// line each, and the one whose count is CORVANE_TEST_KILL_AT stops there for good, so that the
// test kills the validation while that check's child runs and its folders all exist. Raw
// system calls only: it runs before the program's own start, under valgrind too.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kChildFlag[] = "--run-check";

// Whether this process's first argument is the check child's flag.
bool isCheckProcess() {
  char line[4096] = {};
  const int file = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  const ssize_t read = ::read(file, line, sizeof line - 1);
  close(file);
  const std::size_t first = read > 0 ? std::strlen(line) + 1 : 0;
  return read > 0 && first < static_cast<std::size_t>(read) &&
         std::strcmp(line + first, kChildFlag) == 0;
}

// Appends a line to the log and gives how many lines it then holds.
long countedIn(const char* log) {
  const int file = open(log, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) {
    return 0;
  }
  long lines = 0;
  if (write(file, "\n", 1) == 1 && lseek(file, 0, SEEK_SET) == 0) {
    char buffer[256];
    for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) {
      for (ssize_t i = 0; i < got; ++i) {
        lines += buffer[i] == '\n' ? 1 : 0;
      }
    }
  }
  close(file);
  return lines;
}

__attribute__((constructor)) void stopAtTheKillPoint() {
  const char* log = std::getenv("CORVANE_TEST_KILL_POINT_LOG");
  const char* at = std::getenv("CORVANE_TEST_KILL_AT");
  if (log == nullptr || !isCheckProcess()) {
    return;
  }
  if (countedIn(log) == (at == nullptr ? 0 : std::atol(at))) {
    for (;;) {
      pause();
    }
  }
}

}  // namespace
