#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace host {

// A hold on a folder that lasts while this process keeps it, and that the system gives up when
// the process ends, however it ends: how a scratch folder tells whether the process that made it
// is gone. POSIX: an exclusive flock on the folder itself; Windows: an open handle to it that
// shares no deletion. Neither depends on process ids, which come round again. One thread uses an
// object; the handle is not inherited by children a program starts.
class FolderHold {
 public:
  FolderHold() = default;  // holds nothing
  ~FolderHold() { release(); }
  FolderHold(FolderHold&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  FolderHold& operator=(FolderHold&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
  }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  // Holds the folder this process has just made at path; false, with why, when another process
  // holds it or it is no longer the folder made (another may have taken it for abandoned).
  [[nodiscard]] bool holdMade(const std::filesystem::path& path, std::string& reason);
  // Holds the folder at path when it is abandoned: a folder (not a link) of this user that no
  // live process holds. False when it is not, or cannot be told; the folder is then left alone.
  [[nodiscard]] bool holdAbandoned(const std::filesystem::path& path);
  void release();

  bool holds() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // a descriptor, or a HANDLE
};

}  // namespace host
