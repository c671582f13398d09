#include "RecordCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <locale>
#include <optional>
#include <sstream>

#include "ChildProcess.h"
#include "Skydash.h"
#include "WorkDir.h"

#if defined(_WIN32)
#include <windows.h>

#include "Win32Faults.h"
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using testing_support::ChildChecks;

namespace record_cases {

const fs::path kRecord = skydash::RECORD_PATH;

namespace {

const std::string kPendingBase = std::string(skydash::RECORD_PATH) + skydash::PENDING_RECORD_SUFFIX;
constexpr char kReset[] = "All Time Best has been reset";
constexpr char kNotReset[] = "All Time Best could not be reset";

constexpr fs::perms kUsual = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read;  // 0640, other than a new file's
constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read;

constexpr char kStaleLeftover[] = "stale";
constexpr char kYoungLeftover[] = "young";
const fs::path kVictim = "victim";  // what a pending link names

}  // namespace

std::string pendingName(int n) {
  return n == 0 ? kPendingBase : kPendingBase + "." + std::to_string(n);
}

// clang-format off
const std::vector<Scenario> kScenarios = {
  {"Load", "3.5", kUsual, {"load"}, nullptr, nullptr, Expect::Restored, false, false, false},
  {"NewBest", "3.5", kUsual, {"run", "2"}, "2", "2.000", Expect::Stored, false, false, false},
  {"SlowerRun", "3.5", kUsual, {"run", "4"}, nullptr, nullptr, Expect::Kept, false, false, false},
  {"Reset", "3.5", kUsual, {"reset"}, nullptr, nullptr, Expect::Reset, false, false, false},
  {"ResetReadOnly", "3.5", kReadOnly, {"reset"}, nullptr, nullptr, Expect::Reset, false, false, false},
  // In place: a new text shorter and longer than the old one.
  {"InPlaceShorter", "3.5", kUsual, {"run", "2"}, "2", "2.000", Expect::Stored, true, false, false},
  {"InPlaceLonger", "3", kUsual, {"run", "2.25"}, "2.25", "2.250", Expect::Stored, true, false, false},
  {"FolderNotWritable", "3.5", kUsual, {"run", "2"}, "2", "2.000", Expect::Stored, false, true, false},
  {"Cleanup", "3.5", kUsual, {"run", "2"}, "2", "2.000", Expect::Stored, false, false, true},
};
// clang-format on

const char* kindName(FaultKind kind) {
  const char* kinds[] = {"Kill", "FailOnce", "FailKindAfter", "FailAllAfter"};
  return kinds[static_cast<int>(kind)];
}

Played played(const host::SubprocessResult& result) {
  Played out;
#if defined(_WIN32)
  out.killed = result.started && !result.crashed && !result.timedOut &&
               static_cast<unsigned>(result.exitCode) == win32_faults::kKilledExitCode;
#else
  out.killed = result.crashed && result.crash.find("signal 9") != std::string::npos;
#endif
  out.ended = result.started && !result.crashed && !result.timedOut && result.exitCode == 0;
  if (!out.ended) {
    out.failure = "status " + std::to_string(result.exitCode) + " " + result.crash + " " +
                  (result.timedOut ? "timed out " : "") + result.errors;
  }
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.starts_with("best ")) {
      out.best = line.substr(5);
    } else {
      out.chat.push_back(line);
    }
  }
  return out;
}

namespace {

#if defined(_WIN32)
// The attributes a store must keep, and read-only, which it must leave alone.
constexpr DWORD kShownAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
#endif

bool recordWritable() {
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesW(kRecord.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ((attributes & FILE_ATTRIBUTE_READONLY) == 0 || !testing_support::readOnlyFilesBindHere());
#else
  return access(kRecord.c_str(), W_OK) == 0;
#endif
}

std::optional<float> readsAs(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  float value = 0.0f;
  if (in >> value) {
    return value;
  }
  return std::nullopt;
}

std::string recordBytes() {
  return testing_support::readFile(kRecord).value_or("<unreadable or missing>");
}

std::string resultLine(const char* run, const std::string& allTimeBest) {
  return std::string("Time to ceiling: ") + run + " s. Best time (Session): " + run +
         " s. All Time Best: " + allTimeBest + " s";
}

}  // namespace

std::string recordMode() {
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesW(kRecord.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return "missing";
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx",
                static_cast<unsigned long>(attributes & kShownAttributes));
  return text;
#else
  std::error_code error;
  std::ostringstream text;
  text << std::oct << static_cast<unsigned>(fs::symlink_status(kRecord, error).permissions());
  return text.str();
#endif
}

std::string makeWorld(const Scenario& scenario) {
  std::error_code ignored;
  fs::permissions(kRecord.parent_path(), fs::perms::owner_all, ignored);
#if defined(_WIN32)
  SetFileAttributesW(kRecord.c_str(), FILE_ATTRIBUTE_NORMAL);  // else it cannot be removed
#endif
  fs::remove_all(kRecord.parent_path().parent_path(), ignored);
  fs::remove(kVictim, ignored);
  fs::create_directories(kRecord.parent_path());
  testing_support::writeFile(kRecord, scenario.record);
#if defined(_WIN32)
  // Hidden: an attribute that a file replacing the record must carry over.
  const bool readOnly = (scenario.mode & fs::perms::owner_write) == fs::perms::none;
  SetFileAttributesW(kRecord.c_str(),
                     FILE_ATTRIBUTE_HIDDEN | (readOnly ? FILE_ATTRIBUTE_READONLY : 0));
#else
  fs::permissions(kRecord, scenario.mode);
#endif
  if (scenario.leftovers) {
    testing_support::writeFile(pendingName(0), kStaleLeftover);
    fs::last_write_time(pendingName(0), fs::file_time_type::clock::now() - std::chrono::hours(1));
    testing_support::writeFile(pendingName(1), kYoungLeftover);
    testing_support::writeFile(kVictim, "victim");
    fs::create_symlink(fs::absolute(kVictim), pendingName(2));
  }
  if (scenario.closeFolder) {
    fs::permissions(kRecord.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  return recordMode();
}

void judge(const Scenario& scenario, const std::string& mode, const Played& run, FaultKind kind,
           ChildChecks& checks) {
  if (kind == FaultKind::Kill) {
    checks.check(run.killed, "the kill did not end the session: " + run.failure);
  } else {
    checks.check(run.ended, "the session did not end normally: " + run.failure);
  }
  const std::string bytes = recordBytes();
  const std::optional<float> reads = readsAs(bytes);
  const std::optional<float> old = readsAs(scenario.record);
  checks.check(recordMode() == mode, "the record's mode is " + recordMode() + ", was " + mode);
  const bool readsOld = reads == old;
  const bool readsNew = scenario.newRecord && reads == readsAs(scenario.newRecord);
  const std::string record = "record \"" + bytes + "\"";
  switch (scenario.expect) {
    case Expect::Restored:
    case Expect::Kept:
      checks.check(bytes == scenario.record, record + " changed");
      break;
    case Expect::Stored:
      checks.check(readsOld || readsNew, record + " reads as neither the old nor the new best");
      break;
    case Expect::Reset:
      checks.check(bytes == scenario.record || bytes.empty(),
                   record + " is neither the old one nor empty");
      break;
  }
  if (run.killed) {
    return;
  }
  std::vector<std::vector<std::string>> chats;
  const std::vector<std::string> started = {"Skydash Loaded", "Skydash Started...hurry!"};
  switch (scenario.expect) {
    case Expect::Restored:
      chats = {{"Skydash Loaded"}};
      checks.check(run.best == "3.5" || run.best == "-1", "restored " + run.best);
      break;
    case Expect::Stored:
      chats = {{started[0], started[1], resultLine(scenario.shown, scenario.shown)}};
      break;
    case Expect::Kept:
      // The run's own time only while the record could not be read (kept in memory).
      chats = {{started[0], started[1], resultLine("4.000", "3.500")},
               {started[0], started[1], resultLine("4.000", "4.000")}};
      break;
    case Expect::Reset:
      chats = {{"Skydash Loaded", bytes.empty() ? kReset : kNotReset}};
      if (bytes.empty() && kind == FaultKind::FromThenOn) {
        // Emptied by a call that then reported failure (the C runtime's truncation on
        // Windows is several calls), and every look since failed: nothing can tell the timer
        // whether the best is gone, and it claims no success that it cannot see.
        chats.push_back({"Skydash Loaded", kNotReset});
      }
      break;
  }
  bool matched = false;
  for (const auto& chat : chats) {
    matched = matched || run.chat == chat;
  }
  checks.check(matched, "chat: " + testing::PrintToString(run.chat) + " after " + record);
}

void judgeLeftovers(const Scenario& scenario, ChildChecks& checks) {
  if (!scenario.leftovers) {
    return;
  }
  checks.check(testing_support::readFile(pendingName(1)) == kYoungLeftover,
               "a young leftover (another game's store under way) was touched");
  checks.check(fs::is_symlink(pendingName(2)), "a pending link was removed");
  checks.check(testing_support::readFile(kVictim) == "victim",
               "the file a pending link names was written");
}

void laterStoreStores(const Driver& driver, const Scenario& scenario, const std::string& mode,
                      ChildChecks& checks) {
  const bool writable = recordWritable();
  const std::string before = recordBytes();
  const Played later = played(driver({"run", "1"}));
  checks.check(later.ended, "the later store did not end normally: " + later.failure);
  checks.equal(recordBytes(), writable ? std::string("1") : before, "record after a later store");
  checks.check(recordMode() == mode, "the later store left mode " + recordMode());
  if (scenario.leftovers) {
    for (int n = 0; n < skydash::PENDING_RECORD_NAMES; ++n) {
      checks.check(testing_support::readFile(pendingName(n)) != kStaleLeftover,
                   "the stale leftover is still there after a later store");
    }
  }
}

}  // namespace record_cases
