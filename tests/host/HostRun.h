#pragma once

// corvane-host run as a user runs it, for the tests of the program: the built modules and the
// test data, the environment and the temporary folder a run sees, and one run's outcome.

#include <filesystem>
#include <string>
#include <vector>

#include "common/Scratch.h"
#include "platform/Subprocess.h"

namespace testing_support {

// The built module of that target ("pluginsdk": the stand-in SDK library).
std::filesystem::path module(const std::string& name);
// testdata/NAME beside the test programs: the session scripts, their transcripts, the README.
std::filesystem::path testData(const std::string& name);

// Characters outside every ANSI code page, and Windows-1252 punctuation that a code page would
// quietly turn into other characters.
inline const std::string kUnicodeName = "テスト Ελληνικά ’€";

// Each check's deadline in the validations of broken modules: short, so that a hanging module's
// run ends soon.
constexpr int kShortTimeout = 2;

// An environment variable set while this object lives, for this process and the children it
// starts meanwhile.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const std::string& name, const std::filesystem::path& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
};

// A fresh folder, here, that is the system's temporary folder while this object lives.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::filesystem::path& name);
  const std::filesystem::path& path() const { return folder_.path(); }

  // What is left in it, one name a line, but for a name that the text holds.
  std::string leftovers(const std::string& allowed = {}) const;

 private:
  host::ScratchFolder folder_;
#if defined(_WIN32)
  ScopedEnvironment tmp_;
  ScopedEnvironment temp_;
#else
  ScopedEnvironment tmpdir_;
#endif
};

// One run of the host program in the current (scratch) directory.
struct HostRun {
  host::SubprocessResult result;
  std::string errors;
};

HostRun runHost(const std::vector<std::string>& arguments, const std::filesystem::path& input = {});

// Why a check's process gets no namespaces of its own here, as a validation notes it; empty
// where it gets them (and on Windows, which has none to give).
const std::string& whyNoNamespaces();

}  // namespace testing_support
