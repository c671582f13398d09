/*
 * Snapshots process-wide settings a plugin could change as named text values: the C and C++
 * locales, the working directory, floating-point rounding and, on x86-64, MXCSR and x87 control
 * bits. readProcessState fills process with these and then lets readPlatformState add its own
 * entries. judgeProcessState compares two snapshots: differing process entries are failures,
 * differing system entries only warnings. A C++ global locale that changed while its description
 * did not is also a failure. Values pass through quotedValue so each stays one bounded line.
 */
#include "platform/ProcessState.h"

#include <cfenv>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <system_error>

#include "common/Utf8Path.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define CORVANE_HOST_X86_64 1
#else
#define CORVANE_HOST_X86_64 0
#endif

namespace host {

namespace {

constexpr std::size_t kLongestValue = 200;
constexpr char kCppLocale[] = "the C++ global locale";

std::string roundingName(int mode) {
  switch (mode) {
    case FE_TONEAREST:
      return "to nearest";
    case FE_DOWNWARD:
      return "downward";
    case FE_UPWARD:
      return "upward";
    case FE_TOWARDZERO:
      return "toward zero";
    default:
      return "unknown (" + std::to_string(mode) + ")";
  }
}

// A NUL means the facet has no such character, shown as none rather than as an invisible byte.
std::string character(char c) {
  return c == '\0' ? std::string("none") : quotedValue(std::string(1, c));
}

// A named locale's facets are the C++ library's own, and its number punctuation is what a game
// prints with. One made of facets ("*") is not asked anything: its facets may be code of the
// plugin's that is gone with its module.
std::string cppLocale(const std::locale& global) {
  if (global.name() == "*") {
    return "a locale made of facets (\"*\"), which may be the plugin's code";
  }
  const auto& punctuation = std::use_facet<std::numpunct<char>>(global);
  std::string grouping;
  for (const char group : punctuation.grouping()) {
    // Each byte of grouping is a group size, innermost first: "\3" gives "3", "\3\2" gives "3,2".
    grouping += (grouping.empty() ? "" : ",") + std::to_string(static_cast<int>(group));
  }
  return quotedValue(global.name()) + " (decimal point " + character(punctuation.decimal_point()) +
         ", thousands separator " + character(punctuation.thousands_sep()) + ", grouping " +
         (grouping.empty() ? std::string("none") : grouping) + ")";
}

std::string onOff(bool on) {
  return on ? "on" : "off";
}

#if CORVANE_HOST_X86_64
void readMxcsr(ProcessState& state) {
  const unsigned csr = _mm_getcsr();
  static constexpr int kSseRounding[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  // Bits 13-14 are MXCSR's rounding control, indexing the table in this order: csr 0x1F80 gives 0,
  // to nearest; 0x7F80 gives 3, toward zero.
  state.process["the SSE rounding mode (MXCSR)"] = roundingName(kSseRounding[(csr >> 13) & 3]);
  state.process["flush-to-zero (MXCSR)"] = onOff((csr & 0x8000) != 0);
  state.process["denormals-are-zero (MXCSR)"] = onOff((csr & 0x0040) != 0);
  // Bits 7 to 12 mask the invalid, denormal, divide-by-zero, overflow, underflow and precision
  // exceptions; one unmasked raises a hardware exception (SIGFPE) in the game's arithmetic.
  static constexpr const char* kExceptions[] = {"invalid",  "denormal",  "divide-by-zero",
                                                "overflow", "underflow", "precision"};
  std::string unmasked;
  for (int bit = 0; bit < 6; ++bit) {
    // A clear bit unmasks; with 0x1F80 all six are set and the value is "none".
    if ((csr & (1u << (7 + bit))) == 0) {
      unmasked += (unmasked.empty() ? "" : ", ") + std::string(kExceptions[bit]);
    }
  }
  state.process["the SSE exceptions unmasked (MXCSR)"] = unmasked.empty() ? "none" : unmasked;
#if defined(__GNUC__)
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  char text[8];
  // 0x0F3F keeps bits 0-5 (exception masks), 8-9 (precision) and 10-11 (rounding): a control word
  // of 0x037F shows as 0x033F.
  std::snprintf(text, sizeof text, "0x%04x", control & 0x0F3Fu);  // masks, precision, rounding
  state.process["the x87 control word"] = text;
#endif
}
#endif

}  // namespace

std::string quotedValue(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kLongestValue; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Control bytes, DEL and quotes become \xNN so the value stays on one line inside its quotes;
    // a newline shows as \x0A.
    if (byte < 0x20 || byte == 0x7F || byte == '"') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += text[i];
    }
  }
  // A 250-byte text shows its first 200 bytes, then "..." after the closing quote.
  out += text.size() > kLongestValue ? "\"..." : "\"";
  return out;
}

ProcessState readProcessState() {
  ProcessState state;
  const char* cLocale = std::setlocale(LC_ALL, nullptr);
  state.process["the C locale"] = cLocale == nullptr ? "unknown" : quotedValue(cLocale);
  state.process[kCppLocale] = cppLocale(state.cppGlobal);
  std::error_code error;
  // The error_code form does not throw when the working directory is gone; its reason is recorded
  // instead.
  const std::filesystem::path here = std::filesystem::current_path(error);
  state.process["the working directory"] =
      error ? "none (" + error.message() + ")" : quotedValue(utf8Of(here));
  state.process["the floating-point rounding mode"] = roundingName(std::fegetround());
#if CORVANE_HOST_X86_64
  readMxcsr(state);
#endif
  readPlatformState(state);
  return state;
}

ProcessStateChanges judgeProcessState(const ProcessState& before, const ProcessState& after) {
  ProcessStateChanges findings;
  auto compare = [](const std::map<std::string, std::string>& then,
                    const std::map<std::string, std::string>& now, auto report) {
    auto valueIn = [](const std::map<std::string, std::string>& entries, const std::string& what) {
      const auto found = entries.find(what);
      return found == entries.end() ? std::string("unset") : found->second;
    };
    // The union of both snapshots' names, so an entry present in only one compares against
    // "unset".
    std::map<std::string, bool> names;
    for (const auto& [what, value] : then) {
      names[what] = true;
    }
    for (const auto& [what, value] : now) {
      names[what] = true;
    }
    for (const auto& [what, seen] : names) {
      const std::string was = valueIn(then, what);
      const std::string is = valueIn(now, what);
      if (was != is) {
        // New value first: after the kStateChanged prefix, a move from /a to /b reads: the working
        // directory: "/b", "/a" before the load.
        report(std::string(kStateChanged) + what + ": " + is + ", " + was + " before the load");
      }
    }
  };
  compare(before.process, after.process,
          [&](std::string reason) { findings.failures.push_back(reason); });
  // Two locales with the same description can still be different objects (two "*" locales, say),
  // which the text comparison misses. at() needs kCppLocale in both snapshots, which
  // readProcessState sets.
  if (before.cppGlobal != after.cppGlobal &&
      before.process.at(kCppLocale) == after.process.at(kCppLocale)) {
    findings.failures.push_back(std::string(kStateChanged) + kCppLocale + ": another " +
                                after.process.at(kCppLocale) + " than before the load");
  }
  compare(before.system, after.system, [&](std::string reason) {
    findings.warnings.push_back(
        reason + " (a setting of the whole system: another program may have made it)");
  });
  return findings;
}

}  // namespace host
