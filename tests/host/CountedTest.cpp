// The count and its noun the host's texts give.
#include <gtest/gtest.h>

#include <string>

#include "CaseName.h"
#include "common/Counted.h"

namespace {

struct CountedCase {
  const char* name;
  long long n;
  const char* one;
  const char* many;
  const char* text;
};
PRINT_CASE_AS(CountedCase, name)

// One alone is in the singular, whatever the plural is made of.
const CountedCase kCounts[] = {
    {"Zero", 0, "check", "checks", "0 checks"},
    {"One", 1, "check", "checks", "1 check"},
    {"Two", 2, "line", "lines", "2 lines"},
    {"Million", 1000000, "call", "calls", "1000000 calls"},
    {"MinusOne", -1, "session", "sessions", "-1 sessions"},
    {"OneChild", 1, "child", "children", "1 child"},
    {"Children", 3, "child", "children", "3 children"},
};

class Counted : public testing::TestWithParam<CountedCase> {};

TEST_P(Counted, IsSingularForOneOnly) {
  const CountedCase& c = GetParam();
  EXPECT_EQ(host::counted(c.n, c.one, c.many), c.text);
}

INSTANTIATE_TEST_SUITE_P(Counts, Counted, testing::ValuesIn(kCounts), testing_support::ByName());

}  // namespace
