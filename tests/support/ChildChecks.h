#pragma once

#include <sstream>
#include <string>

namespace testing_support {

// Collects failed checks inside a child process, where GoogleTest assertions cannot report.
class ChildChecks {
 public:
  template <typename Actual, typename Expected>
  void equal(const Actual& actual, const Expected& expected, const std::string& what) {
    if (!(actual == expected)) {
      std::ostringstream line;
      line << what << ": got " << actual << ", expected " << expected << "\n";
      failures_ += line.str();
    }
  }
  void check(bool holds, const std::string& what) {
    if (!holds) {
      failures_ += what + "\n";
    }
  }
  const std::string& failures() const { return failures_; }

 private:
  std::string failures_;
};

}  // namespace testing_support
