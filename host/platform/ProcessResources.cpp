#include "platform/ProcessResources.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace host {

namespace {

// One field of Linux's I/O counters: "\nsyscr: N".
bool ioField(std::string_view text, std::string_view name, unsigned long long& value) {
  const std::size_t at = text.find(name);
  if (at == std::string_view::npos) {
    return false;
  }
  const char* begin = text.data() + at + name.size();
  return std::from_chars(begin, text.data() + text.size(), value).ec == std::errc();
}

// One reading's own cost, measured over a few readings in a row with nothing between: the
// least of them, for a process whose other threads may read meanwhile (Windows counts the
// whole process).
constexpr int kCalibrationReadings = 5;

}  // namespace

bool readProcIo(std::string_view text, IoOperations& now) {
  return ioField(text, "\nsyscr: ", now.reads) && ioField(text, "\nsyscw: ", now.writes);
}

bool IoCounters::read(IoOperations& now) {
  IoOperations raw;
  if (!available() || !readRaw(raw)) {
    return false;
  }
  // Every earlier reading is in the counts, this one perhaps too: only differences are used.
  now.reads = raw.reads - std::min(raw.reads, readings_ * costOfAReading_.reads);
  now.writes = raw.writes - std::min(raw.writes, readings_ * costOfAReading_.writes);
  ++readings_;
  return true;
}

// Run by the constructor once it can read: what one reading costs.
void IoCounters::calibrate() {
  IoOperations last;
  if (!readRaw(last)) {
    whyNot_ = "the I/O counters cannot be read";
    return;
  }
  costOfAReading_ = {~0ULL, ~0ULL};
  for (int i = 1; i < kCalibrationReadings; ++i) {
    IoOperations next;
    if (!readRaw(next)) {
      whyNot_ = "the I/O counters cannot be read";
      return;
    }
    costOfAReading_.reads = std::min(costOfAReading_.reads, next.reads - last.reads);
    costOfAReading_.writes = std::min(costOfAReading_.writes, next.writes - last.writes);
    last = next;
  }
  readings_ = kCalibrationReadings;
}

}  // namespace host
