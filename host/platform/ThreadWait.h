#pragma once

namespace host {

// How long one thread has waited, ready to run, for a processor: the time the system gave its
// processor to other work. A busy machine takes a thread away for milliseconds now and then;
// that time is the machine's, not the code's the thread was running. Linux reports it per
// thread (/proc/thread-self/schedstat, kept open and read in place: ThreadWaitLinux.cpp);
// Windows does not (ThreadWaitWindows.cpp).
//
// Made, read and destroyed on the thread it measures.
class ThreadWait {
 public:
  ThreadWait();
  ~ThreadWait();
  ThreadWait(const ThreadWait&) = delete;
  ThreadWait& operator=(const ThreadWait&) = delete;

  [[nodiscard]] bool known() const { return file_ >= 0; }
  // Microseconds this thread has waited for a processor since it started; 0 when not known.
  [[nodiscard]] double waitedMicroseconds() const;

 private:
  int file_ = -1;
};

}  // namespace host
