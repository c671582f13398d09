// The registry of checks, put together from the topics' rows, in-process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "validate/CheckRegistry.h"

using namespace host;

namespace {

// An empty body, so each row is complete without doing anything.
void body(CheckContext&) {}

// A row with every field filled; each case breaks one field at a time.
ValidationCheck row(const char* id, const char* title = "a title") {
  return {.id = id, .title = title, .needs = CheckNeeds::Opened, .run = body};
}

struct RegistryCase {
  const char* name;
  std::vector<ValidationCheck> rows;
  std::string fault;  // empty: none
};
PRINT_CASE_AS(RegistryCase, name)

class RegistryRows : public testing::TestWithParam<RegistryCase> {};

// registryFault describes the first fault found, numbering rows from 1, or returns an empty text
// when there is none.
TEST_P(RegistryRows, AreFaultedForTheirFirstFault) {
  EXPECT_EQ(registryFault(GetParam().rows), GetParam().fault);
}

ValidationCheck bodiless() {
  ValidationCheck check = row("idle");
  check.run = nullptr;
  return check;
}

// A repeated id is blamed on the later row. Only the first fault is given, so RepeatedTwice names
// row 2 and not row 4.
INSTANTIATE_TEST_SUITE_P(
    Tables, RegistryRows,
    testing::Values(
        RegistryCase{"None", {}, ""}, RegistryCase{"Distinct", {row("a"), row("b"), row("ab")}, ""},
        RegistryCase{
            "Repeated", {row("a"), row("b"), row("a")}, "row 3 ('a') repeats an earlier row's id"},
        RegistryCase{"RepeatedTwice",
                     {row("a"), row("a"), row("b"), row("b")},
                     "row 2 ('a') repeats an earlier row's id"},
        RegistryCase{"EmptyId", {row("a"), row("")}, "row 2 has no id"},
        RegistryCase{"NullId", {row(nullptr)}, "row 1 has no id"},
        RegistryCase{"EmptyTitle", {row("a", "")}, "row 1 ('a') has no title"},
        RegistryCase{"NullTitle", {row("a"), row("b", nullptr)}, "row 2 ('b') has no title"},
        RegistryCase{"NoBody", {row("a"), bodiless()}, "row 2 ('idle') has no body"}),
    testing_support::ByName());

TEST(CheckRegistry, HasNoFault) {
  // The real table from validationChecks must pass the same rules.
  EXPECT_EQ(registryFault(validationChecks()), "");
}

TEST(CheckRegistry, FindsEachCheckByItsId) {
  for (const ValidationCheck& check : validationChecks()) {
    // findCheck must return the address of the very row in the table, not a copy, and nullptr for
    // an unknown id.
    EXPECT_EQ(findCheck(check.id), &check) << check.id;
  }
  EXPECT_EQ(findCheck("no-such-check"), nullptr);
}

}  // namespace
