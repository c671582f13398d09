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

struct GroupedCase {
  const char* name;
  unsigned long long n;
  const char* text;
};
PRINT_CASE_AS(GroupedCase, name)

// A comma before each group of three digits from the right, and none before the first digit.
const GroupedCase kGrouped[] = {
    {"Zero", 0, "0"},
    {"ThreeDigits", 999, "999"},
    {"FourDigits", 1000, "1,000"},
    {"SixDigits", 100000, "100,000"},
    {"SevenDigits", 1000008, "1,000,008"},
    {"Largest", 18446744073709551615ull, "18,446,744,073,709,551,615"},
};

class WithThousands : public testing::TestWithParam<GroupedCase> {};

TEST_P(WithThousands, GroupsTheDigitsInThrees) {
  EXPECT_EQ(host::withThousands(GetParam().n), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Counts, WithThousands, testing::ValuesIn(kGrouped),
                         testing_support::ByName());

}  // namespace
