#pragma once

#include <ostream>

// Shows a table case by one of its fields in test listings and failure messages, instead of
// GoogleTest's dump of the case's bytes.
#define PRINT_CASE_AS(CaseType, field)                                        \
  [[maybe_unused]] inline void PrintTo(const CaseType& c, std::ostream* os) { \
    *os << c.field;                                                           \
  }

#include <string>

namespace testing_support {

// Names a table's cases in test listings by their name field:
// INSTANTIATE_TEST_SUITE_P(Cases, Suite, testing::Values(...), testing_support::ByName()).
struct ByName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace testing_support
