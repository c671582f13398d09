// What the process-state reading sees: each thing a plugin may leave changed, changed here in
// this process and put back, and how two readings are told apart.
#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

#include "CaseName.h"
#include "ForeignLocale.h"
#include "platform/ProcessState.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/stat.h>
#endif
#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

using namespace host;

namespace {

// Each ChangeCase alters one piece of this process's state, and the parameterised test reads the
// state with readProcessState before the change, after it and after the undo. It then checks with
// judgeProcessState that the first pair gives a failure containing the case's reason and that the
// second pair gives none. A change and its undo share the saved* globals below, so each change
// stores the old value before altering it. The other tests check that two readings of an unchanged
// process agree, how a vanished entry and a system-wide setting are judged, and how quotedValue
// escapes and cuts a value.
constexpr char kVariable[] = "PROCESS_STATE_TEST_VARIABLE";

// Sets the file-creation mask and returns the previous one, so a call with 0 both reads the mask
// and changes it.
int setUmask(int mask) {
#if defined(_WIN32)
  return _umask(mask);
#else
  return static_cast<int>(umask(static_cast<mode_t>(mask)));
#endif
}

void setVariable(const char* value) {
#if defined(_WIN32)
  _putenv_s(kVariable, value);  // "" removes it
#else
  // POSIX keeps a variable set to an empty value, so an empty string becomes unsetenv here to
  // match the Windows branch and let the undo remove the variable.
  if (*value == '\0') {
    unsetenv(kVariable);
  } else {
    setenv(kVariable, value, 1);
  }
#endif
}

// Does nothing. Installing it only makes SIGINT's disposition a handler address, which varies
// between runs, so that case's reason stops before the address.
void onSignal(int) {}

// A numpunct facet with a comma decimal point, used to build a global C++ locale from classic plus
// one custom facet.
struct Dots : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// One change: made, the reason it must give, then undone. skip says why it cannot be made here.
struct ChangeCase {
  const char* name;
  void (*change)();
  void (*undo)();
  const char* reason;
  // By default there is no reason to skip: an empty string means the case runs.
  std::string (*skip)() = [] { return std::string(); };
};
PRINT_CASE_AS(ChangeCase, name)

std::locale savedLocale;
// Written by a change and read back by its undo. savedCsr is shared by the three MXCSR cases,
// which works because each case runs its change and its undo before the next case starts.
std::string savedCLocale;
int savedMask = 0;
int savedRounding = FE_TONEAREST;
unsigned savedCsr = 0;
std::filesystem::path savedDirectory;

// Each reason is searched for as a substring of the joined failures, so it may stop where the text
// depends on the run, as with a handler's address, the C locale's name or the working directory.
const ChangeCase kChanges[] = {
    {"environment_set", [] { setVariable("a\tb"); }, [] { setVariable(""); },
     "left changed by the plugin: the environment variable PROCESS_STATE_TEST_VARIABLE: "
     "\"a\\x09b\", unset before the load"},
    {"umask",
     [] {
       // Reading the umask means setting it. The new mask is 077 when the old one was 027 and 027
       // otherwise, so it always differs from the old one, and the expected reason stops after
       // "00" so it does not name which mask was set.
       savedMask = setUmask(0);
       setUmask(savedMask == 027 ? 077 : 027);
     },
     [] { setUmask(savedMask); }, "left changed by the plugin: the umask: 00"},
    {"interrupt_handler", [] { std::signal(SIGINT, onSignal); },
     [] { std::signal(SIGINT, SIG_DFL); },
     "left changed by the plugin: the disposition of SIGINT: a handler at "},
    {"interrupt_ignored", [] { std::signal(SIGINT, SIG_IGN); },
     [] { std::signal(SIGINT, SIG_DFL); },
     "left changed by the plugin: the disposition of SIGINT: ignored, the default before the load"},
    {"rounding",
     [] {
       // Keeps whatever mode was active, so the undo restores that exact mode rather than assuming
       // to-nearest.
       savedRounding = std::fegetround();
       std::fesetround(FE_TOWARDZERO);
     },
     [] { std::fesetround(savedRounding); },
     "left changed by the plugin: the floating-point rounding mode: toward zero, to nearest "
     "before the load"},
    {"cpp_locale_of_facets",
     [] { savedLocale = std::locale::global(std::locale(std::locale::classic(), new Dots)); },
     [] { std::locale::global(savedLocale); },
     "left changed by the plugin: the C++ global locale: a locale made of facets"},
    {"c_locale",
     [] {
       // setlocale with a null name only queries the locale, and the result is copied because a
       // later setlocale may overwrite the returned text.
       savedCLocale = std::setlocale(LC_ALL, nullptr);
       // Tries the glibc spellings first, then the Windows names, and stops at the first one
       // installed. If none is installed the locale stays as it was, and the skip below keeps the
       // case from running.
       for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"}) {
         if (std::setlocale(LC_ALL, name) != nullptr) {
           break;
         }
       }
     },
     [] { std::setlocale(LC_ALL, savedCLocale.c_str()); },
     "left changed by the plugin: the C locale: ",
     [] {
       // Asks ScopedForeignLocale whether a comma-decimal C locale can be set here. An empty
       // string lets the case run.
       const testing_support::ScopedForeignLocale foreign;
       return foreign.cLocaleSet() ? std::string()
                                   : std::string(
                                         "no comma-decimal C locale is installed here "
                                         "(Debian: locales, de_DE.UTF-8)");
     }},
    {"working_directory",
     [] {
       savedDirectory = std::filesystem::current_path();
       // Moves to the root of the current path, e.g. "/" on POSIX.
       std::filesystem::current_path(savedDirectory.root_path());
     },
     [] { std::filesystem::current_path(savedDirectory); },
     "left changed by the plugin: the working directory: "},
#if defined(__x86_64__) || defined(_M_X64)
    {"flush_to_zero",
     [] {
       savedCsr = _mm_getcsr();
       _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
     },
     [] { _mm_setcsr(savedCsr); },
     "left changed by the plugin: flush-to-zero (MXCSR): on, off before the load"},
    {"denormals_are_zero",
     [] {
       savedCsr = _mm_getcsr();
       // Sets bit 0x0040 of MXCSR, the denormals-are-zero bit named in the expected reason, and
       // keeps every other bit.
       _mm_setcsr(savedCsr | 0x0040);
     },
     [] { _mm_setcsr(savedCsr); },
     "left changed by the plugin: denormals-are-zero (MXCSR): on, off before the load"},
    {"divide_by_zero_unmasked",
     [] {
       savedCsr = _mm_getcsr();
       // Clears bit 0x0200, the divide-by-zero mask bit, so that exception becomes unmasked while
       // the rest of MXCSR stays as it was.
       _mm_setcsr(savedCsr & ~0x0200u);
     },
     [] { _mm_setcsr(savedCsr); },
     "left changed by the plugin: the SSE exceptions unmasked (MXCSR): divide-by-zero, none "
     "before the load"},
#endif
};

// Joins the failures one per line, so a reason can be found in any of them and a failed
// expectation prints them all. No failures give an empty string.
std::string joinedFailures(const ProcessStateChanges& findings) {
  std::string text;
  for (const auto& failure : findings.failures) {
    text += failure + "\n";
  }
  return text;
}

class ProcessStateChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(ProcessStateChange, IsNamedAndGoneOnceUndone) {
  const ChangeCase& c = GetParam();
  if (const std::string why = c.skip(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const ProcessState before = readProcessState();
  c.change();
  const ProcessState changed = readProcessState();
  // The undo runs before the third reading, so comparing before with undone shows whether the
  // reading returns to its first values once the change is reversed.
  c.undo();
  const ProcessState undone = readProcessState();

  const ProcessStateChanges seen = judgeProcessState(before, changed);
  EXPECT_NE(joinedFailures(seen).find(c.reason), std::string::npos) << joinedFailures(seen);
  const ProcessStateChanges restored = judgeProcessState(before, undone);
  EXPECT_EQ(joinedFailures(restored), "");
}

INSTANTIATE_TEST_SUITE_P(Changes, ProcessStateChange, testing::ValuesIn(kChanges),
                         testing_support::ByName());

TEST(ProcessStateReading, TwoReadingsOfAnUnchangedProcessAgree) {
  const ProcessState first = readProcessState();
  const ProcessState second = readProcessState();
  const ProcessStateChanges findings = judgeProcessState(first, second);
  EXPECT_TRUE(findings.failures.empty()) << joinedFailures(findings);
  EXPECT_TRUE(findings.warnings.empty());
  // Each reading must hold exactly one entry under each of these three keys.
  EXPECT_TRUE(first.process.count("the working directory") == 1 &&
              first.process.count("the umask") == 1 &&
              first.process.count("the disposition of SIGSEGV") == 1)
      << "every platform reads these";
}

// An entry in before with no counterpart in after is reported as unset, and a change in the system
// map goes to warnings, not failures.
TEST(ProcessStateJudging, ASystemSettingWarnsAndAnEntryGoneIsUnset) {
  ProcessState before;
  ProcessState after;
  before.process["the environment variable X"] = "\"1\"";
  before.system["the system's timer resolution"] = "15.6250 ms";
  after.system["the system's timer resolution"] = "1.0000 ms";
  const ProcessStateChanges findings = judgeProcessState(before, after);
  ASSERT_EQ(findings.failures.size(), 1u);
  EXPECT_EQ(findings.failures[0],
            "left changed by the plugin: the environment variable X: unset, \"1\" before the load");
  ASSERT_EQ(findings.warnings.size(), 1u);
  EXPECT_TRUE(findings.warnings[0].starts_with(
      "left changed by the plugin: the system's timer resolution: 1.0000 ms, 15.6250 ms before "
      "the load (a setting of the whole system"))
      << findings.warnings[0];
}

TEST(ProcessStateJudging, AValueIsQuotedWithItsControlBytesShownAndCut) {
  // The double quote becomes \x22 and the newline becomes \x0A, while the backslash is kept as it
  // is.
  EXPECT_EQ(quotedValue("a\"b\\c\n"), "\"a\\x22b\\c\\x0A\"");
  // A 300-character value keeps its first 200 characters, and the "..." comes after the closing
  // quote.
  EXPECT_EQ(quotedValue(std::string(300, 'x')), "\"" + std::string(200, 'x') + "\"...");
}

}  // namespace
