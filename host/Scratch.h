#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace host {

// A scratch folder this object owns: made new and empty, optionally entered as the process's
// working directory, and removed with everything in it, whatever its contents did to their own
// permissions. One thread uses it; entering changes the whole process's working directory.
//
// Order: make (or makeAt), then enter as often as wanted, then remove. Removing, or destroying
// the object, first goes back to the working directory that enter left. The destructor removes
// what remove did not and reports a failure on standard error, as it can return none: code that
// can report a failure itself calls remove.
class ScratchFolder {
 public:
  ScratchFolder() = default;  // owns nothing yet
  ~ScratchFolder();
  ScratchFolder(ScratchFolder&& other) noexcept;
  ScratchFolder& operator=(ScratchFolder&& other) noexcept;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes a new folder named prefix-NUMBER under the system's temporary folder (TMPDIR; on
  // Windows TMP or TEMP). Both makes refuse on an object that already owns a folder.
  [[nodiscard]] bool make(const std::string& prefix, std::string& reason);
  // Makes the folder at path, which must not exist yet; its parent must.
  [[nodiscard]] bool makeAt(const std::filesystem::path& path, std::string& reason);
  // Makes the folder the working directory until it is removed.
  [[nodiscard]] bool enter(std::string& reason);
  // Leaves it when entered, then removes it; the object owns nothing afterwards, even when
  // something stayed (named in reason).
  [[nodiscard]] bool remove(std::string& reason);

  // Gives a folder that is not entered up: it stays, with what it holds, and the object owns
  // nothing afterwards. Gives its path.
  std::filesystem::path keep() { return std::exchange(path_, {}); }

  bool owns() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path left_;  // the working directory before enter; empty: not entered
};

// For tools that cannot go on without one (benchmarks, fuzzers): a folder made by make, holding
// the folders of inside (a relative path), and entered; or the reason on standard error and the
// process ended with status 1.
ScratchFolder enteredScratchOrAbort(const std::string& prefix, const std::filesystem::path& inside);

}  // namespace host
