#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Another program holding a file open with a Win32 share mode (FILE_SHARE_* bits) for as long
// as this object lives: the helper hold_file, started beside the running test executable. The
// constructor returns once the file is open; the destructor tells the helper to let go and
// waits until it has closed the file. Windows only. No sleeps: both sides wait on a pipe.
class HeldByAnotherProgram {
 public:
  HeldByAnotherProgram(const std::filesystem::path& file, unsigned long shareMode);
  ~HeldByAnotherProgram();
  HeldByAnotherProgram(const HeldByAnotherProgram&) = delete;
  HeldByAnotherProgram& operator=(const HeldByAnotherProgram&) = delete;

  // Empty when the helper holds the file; else why it does not.
  const std::string& failure() const { return failure_; }

 private:
  void* process_ = nullptr;
  void* toHelper_ = nullptr;
  std::string failure_;
};

}  // namespace testing_support
