// A list of texts as the host's messages give it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "common/Joined.h"

namespace {

struct JoinedCase {
  const char* name;
  std::vector<std::string> texts;
  const char* separator;
  const char* text;
};
PRINT_CASE_AS(JoinedCase, name)

// A separator between each two texts, however empty either is, and none at the ends.
const JoinedCase kJoined[] = {
    {"None", {}, ", ", ""},
    {"One", {"a"}, ", ", "a"},
    {"Two", {"a", "b"}, ", ", "a, b"},
    {"Three", {"a", "b", "c"}, "; ", "a; b; c"},
    {"EmptyFirst", {"", "b"}, ", ", ", b"},
    {"EmptyLast", {"a", ""}, ", ", "a, "},
    {"EmptyMiddle", {"a", "", "c"}, ", ", "a, , c"},
    {"OnlyEmpty", {""}, ", ", ""},
    {"TwoEmpty", {"", ""}, "; ", "; "},
    {"EmptySeparator", {"a", "b"}, "", "ab"},
};

class Joined : public testing::TestWithParam<JoinedCase> {};

TEST_P(Joined, PutsTheSeparatorBetweenEachTwo) {
  const JoinedCase& c = GetParam();
  EXPECT_EQ(host::joined(c.texts, c.separator), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, Joined, testing::ValuesIn(kJoined), testing_support::ByName());

}  // namespace
