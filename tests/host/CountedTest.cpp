// The count and its noun the host's texts give.
#include <gtest/gtest.h>

#include <string>

#include "CaseName.h"
#include "common/Counted.h"

namespace {

struct CountedCase {
  const char* name;
  long long n;
  std::string text;
};
PRINT_CASE_AS(CountedCase, name)

class Counted : public testing::TestWithParam<CountedCase> {};

TEST_P(Counted, IsSingularForOneOnly) {
  EXPECT_EQ(host::counted(GetParam().n, "check", "checks"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Counts, Counted,
                         testing::Values(CountedCase{"Zero", 0, "0 checks"},
                                         CountedCase{"One", 1, "1 check"},
                                         CountedCase{"Two", 2, "2 checks"},
                                         CountedCase{"Eleven", 11, "11 checks"},
                                         CountedCase{"Million", 1000000, "1000000 checks"},
                                         CountedCase{"MinusOne", -1, "-1 checks"}),
                         testing_support::ByName());

TEST(CountedNouns, AreTheGivenOnes) {
  EXPECT_EQ(host::counted(1, "child", "children"), "1 child");
  EXPECT_EQ(host::counted(3, "child", "children"), "3 children");
}

}  // namespace
