/*
 * Checks formatSeconds against a table of floats. Values outside a band of ±0.01f around zero,
 * with the band's ends counted inside it, render with three rounded decimals. Values inside the
 * band render as "0.0000" whatever their sign. A second test repeats two values under a
 * comma-decimal C locale set by ScopedForeignLocale, and skips when the machine has none.
 */
#include <gtest/gtest.h>

#include "CaseName.h"
#include "ForeignLocale.h"

#include <cmath>
#include <locale>

#include "Skydash.h"

using namespace skydash;

namespace {

struct FormatCase {
  float seconds;
  const char* text;
};
PRINT_CASE_AS(FormatCase, text)

class FormatSeconds : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatSeconds, RendersThreeDecimalsOrZeroNearZero) {
  EXPECT_EQ(formatSeconds(GetParam().seconds), GetParam().text)
      << "for " << static_cast<double>(GetParam().seconds);
}

// 0.0125f is stored a little above 0.0125, so it rounds up to "0.013". 1234567.0f is exact in a
// float and keeps all seven digits.
INSTANTIATE_TEST_SUITE_P(Values, FormatSeconds,
                         testing::Values(FormatCase{2.5f, "2.500"}, FormatCase{2.3456f, "2.346"},
                                         FormatCase{12.0f, "12.000"}, FormatCase{-0.5f, "-0.500"},
                                         FormatCase{0.0100001f, "0.010"},
                                         FormatCase{0.01f, "0.0000"}, FormatCase{-0.01f, "0.0000"},
                                         FormatCase{-0.004f, "0.0000"}, FormatCase{0.0f, "0.0000"},
                                         FormatCase{-0.0f, "0.0000"},
                                         // The float neighbours of the band's ends fall outside it.
                                         FormatCase{std::nextafter(0.01f, 1.0f), "0.010"},
                                         FormatCase{std::nextafter(-0.01f, -1.0f), "-0.010"},
                                         FormatCase{std::nextafter(0.01f, 0.0f), "0.0000"},
                                         FormatCase{1234567.0f, "1234567.000"},
                                         FormatCase{0.0125f, "0.013"}),
                         [](const auto& info) {
                           // Names from the value: "-0.5" becomes "minus0point500".
                           std::string name = std::to_string(info.index) + "_";
                           // std::to_string gives six decimals, so 0.01f and both its float
                           // neighbours all spell "0.010000"; the index prefix keeps their test
                           // names apart.
                           for (const char c : std::to_string(info.param.seconds)) {
                             name += c == '-'   ? std::string("minus")
                                     : c == '.' ? std::string("point")
                                                : std::string(1, c);
                           }
                           return name;
                         });

// The expected texts hold a point, and -1234.5 shows no digit grouping, so a comma-decimal locale
// leaking into the formatting fails here.
TEST(FormatSecondsLocale, UsesAPointWhateverTheUsersLocale) {
  const testing_support::ScopedForeignLocale foreign;
  if (!foreign.cLocaleSet()) {
    GTEST_SKIP() << "no comma-decimal C locale is installed here";
  }
  EXPECT_EQ(formatSeconds(2.5f), "2.500");
  EXPECT_EQ(formatSeconds(-1234.5f), "-1234.500");
}

}  // namespace
