#pragma once

#include <string>
#include <string_view>

namespace host {

// What this process holds now: its threads and its open files (on Windows, its handles). A
// count that the platform does not give says why.
struct ProcessResources {
  bool threadsCounted = false;
  long threads = 0;
  std::string whyNotThreads;
  bool filesCounted = false;
  long files = 0;
  std::string whyNotFiles;
};

[[nodiscard]] ProcessResources countProcessResources();

// Read and write calls: on files, and on whatever else the system counts with them (pipes, the
// console; under Wine, its server's pipe).
struct IoOperations {
  unsigned long long reads = 0;
  unsigned long long writes = 0;
};

// Linux's I/O counters as /proc/.../io gives them ("rchar: N\nwchar: N\nsyscr: N\nsyscw: N\n..."),
// read on Linux and on Windows under Wine; false when either count is missing or no number.
[[nodiscard]] bool readProcIo(std::string_view text, IoOperations& now);

// The system's I/O counters of the thread that makes this object (on Windows: of the process),
// read without allocating, so that they can be read around a call into the plugin:
//   Linux    /proc/thread-self/io (syscr, syscw), kept open and read in place;
//   Windows  GetProcessIoCounters; under Wine, whose counters stay at 0, the Linux thread's
//            /proc/PID/task/PID/io through Wine's Unix file names when the object is made on
//            the process's first thread (its own readings show there), else the Linux
//            process's /proc/PID/io.
// Where reading the counters is itself counted (Linux counts the read of its own counters),
// the object measures what one reading costs when it is made and takes it off every reading
// after: what read() gives excludes its own readings. Used on one thread. Each platform's own
// in ProcessResourcesLinux.cpp and ProcessResourcesWindows.cpp.
class IoCounters {
 public:
  IoCounters();
  ~IoCounters();
  IoCounters(const IoCounters&) = delete;
  IoCounters& operator=(const IoCounters&) = delete;

  // Whether the counters can be read here; else whyNot() says why.
  bool available() const { return whyNot_.empty(); }
  // Whether they are the thread's own (Linux; under Wine where its Linux thread is found), not
  // the whole process's (Windows).
  bool perThread() const { return perThread_; }
  const std::string& whyNot() const { return whyNot_; }
  // The counts now, less the object's own readings; false when they cannot be read.
  [[nodiscard]] bool read(IoOperations& now);

 private:
  void calibrate();
  [[nodiscard]] bool readRaw(IoOperations& now) const;

  long long source_ = -1;  // the counters' open file (a descriptor, or a HANDLE), or -1
  bool perThread_ = false;
  std::string whyNot_;
  IoOperations costOfAReading_;
  unsigned long long readings_ = 0;
};

}  // namespace host
