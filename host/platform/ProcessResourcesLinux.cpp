/*
 * Linux side of process readings. Thread and descriptor counts are the entries of /proc/self/task
 * and /proc/self/fd. IoCounters opens /proc/thread-self/io once, on the thread whose counters it
 * gives, and rereads it in place, so calibrate must run only after source_ is set.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/ProcessResources.h"

namespace host {

namespace {

// Entries of a /proc folder; -1 when it cannot be read.
long entriesOf(const char* folder) {
  std::error_code error;
  long count = 0;
  // The error_code forms never throw; an error at opening or mid-listing makes the whole count -1.
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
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
  counted.files = entriesOf("/proc/self/fd");
  counted.filesCounted = counted.files >= 0;
  if (!counted.filesCounted) {
    counted.whyNotFiles = "/proc/self/fd cannot be read";
  }
  return counted;
}

IoCounters::~IoCounters() {
  if (source_ >= 0) {
    close(static_cast<int>(source_));
  }
}

IoCounters::IoCounters() {
  perThread_ = true;  // the thread that opens it
  const int file = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    whyNot_ = std::string("/proc/thread-self/io cannot be opened: ") + std::strerror(errno);
    return;
  }
  source_ = file;
  calibrate();
}

bool IoCounters::readRaw(IoOperations& now) const {
  char text[512];
  // pread at offset 0 rereads from the start each time without moving a file position or
  // allocating; a result of 0 or -1 gives false.
  const ssize_t got = pread(static_cast<int>(source_), text, sizeof text, 0);
  return got > 0 && readProcIo(std::string_view(text, static_cast<std::size_t>(got)), now);
}

}  // namespace host
