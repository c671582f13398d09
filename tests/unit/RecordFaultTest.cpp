// The record under the faults a player's machine produces, for each thing the timer does with
// it: what the chat box shows, what the record holds afterwards, and that nothing else on disk
// changed. The record starts as "3" (a best of 3 s) unless the fault says otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "CaseName.h"
#include "ChildChecks.h"
#include "ChildProcess.h"
#include "TimerWorld.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace skydash;

namespace fs = std::filesystem;
using testing_support::ChildChecks;
using testing_support::kPendingPath;
using testing_support::kRecordPath;
using testing_support::TimerWorld;

namespace {

constexpr char kElsewhereFile[] = "elsewhere/best.data";  // what a linked record names
const fs::path kElsewhere = kElsewhereFile;
const fs::path kVictim = "elsewhere/victim";  // what a planted pending link names
constexpr char kReset[] = "All Time Best has been reset";
constexpr char kNotReset[] = "All Time Best could not be reset";
constexpr char kNone[] = "<none>";  // no file

// --- making the faults -----------------------------------------------------------------------

void skipUnless(bool possible, const char* why) {
  if (!possible) {
    testing_support::skipChild(why);
  }
}

void makeFifo(const fs::path& path) {
#if defined(_WIN32)
  static_cast<void>(path);
  skipUnless(false, "Windows has no FIFOs in the file system");
#else
  skipUnless(mkfifo(path.c_str(), 0644) == 0, "cannot make a FIFO here");
#endif
}

void makeLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  skipUnless(!error, "cannot make a symbolic link here (Windows needs a privilege for one)");
}

void writeRecordElsewhere() {
  fs::create_directories(kElsewhere.parent_path());
  testing_support::writeFile(kElsewhere, "3");
  fs::permissions(kElsewhere,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

void plantPendingLink() {
  fs::create_directories(kVictim.parent_path());
  testing_support::writeFile(kVictim, "victim");
  makeLink(fs::absolute(kVictim), kPendingPath);
}

void noPermissionBitsOnWindows() {
#if defined(_WIN32)
  skipUnless(false, "Windows keeps no read or folder-write permission bits to take away");
#endif
}

void fullDisk() {
#if defined(_WIN32)
  skipUnless(false, "needs a per-process file-size limit");
#else
  testing_support::limitFileSize(0);
#endif
}

// What the timer shows after an action: for a load, the all-time best it restored ("none" for
// no time); for a run, the all-time best of its result line; for the reset, its message.
struct Outcome {
  const char* shown;
  const char* record;  // the record's bytes afterwards, kNone for no file
};

struct Fault {
  const char* name;
  void (*beforeLoad)();
  void (*afterLoad)();
  bool unprivileged;  // needs permission bits to bind: run as an unprivileged user
  const char* recordFile;
  Outcome load, newBest, slowerRun, reset;
};
PRINT_CASE_AS(Fault, name)

void nothing() {}

// The record replaced by what make puts at its path.
template <typename Make>
void replaceRecord(Make make) {
  fs::remove(kRecordPath);
  make();
}

void linkRecordElsewhere() {
  fs::remove(kRecordPath);
  writeRecordElsewhere();
  makeLink(fs::absolute(kElsewhere), kRecordPath);
}

void makeRecordUnreadable() {
  noPermissionBitsOnWindows();
  fs::permissions(kRecordPath, fs::perms::none);
}

void makeRecordReadable() {
  fs::permissions(kRecordPath, fs::perms::owner_read | fs::perms::owner_write);
}

void closeDataFolder() {
  noPermissionBitsOnWindows();
  fs::permissions(kRecordPath.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
}

const char* const kRecord = RECORD_PATH;

// One fault a row; its outcomes in the columns load, new best, slower run, reset.
// clang-format off
const Fault kFaults[] = {
  {"NoFault", nothing, nothing, false, kRecord,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"NoDataFolder", [] { fs::remove_all("corvane"); }, nothing, false, kRecord,
   {"none", kNone}, {"2.000", kNone}, {"4.000", kNone}, {kReset, kNone}},
  {"RecordReadOnly", [] { fs::permissions(kRecordPath, fs::perms::owner_read); }, nothing, true,
   kRecord, {"3.000", "3"}, {"2.000", "3"}, {"3.000", "3"}, {kNotReset, "3"}},
  {"UnreadableAtLoadThenReadable", makeRecordUnreadable, makeRecordReadable, true, kRecord,
   {"none", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"WrittenBetterMidSession", nothing, [] { testing_support::writeFile(kRecordPath, "1"); },
   false, kRecord, {"3.000", "1"}, {"1.000", "1"}, {"3.000", "1"}, {kReset, ""}},
  {"RecordIsAFolder", [] { replaceRecord([] { fs::create_directory(kRecordPath); }); }, nothing,
   false, kRecord, {"none", kNone}, {"2.000", kNone}, {"4.000", kNone}, {kReset, kNone}},
  {"RecordIsAFifo", [] { replaceRecord([] { makeFifo(kRecordPath); }); }, nothing, false,
   kRecord, {"none", kNone}, {"2.000", kNone}, {"4.000", kNone}, {kReset, kNone}},
  {"RecordIsALink", linkRecordElsewhere, nothing, false, kElsewhereFile,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"RecordIsADanglingLink", [] { replaceRecord([] { makeLink(fs::absolute(kElsewhere), kRecordPath); }); },
   nothing, false, kElsewhereFile,
   {"none", kNone}, {"2.000", kNone}, {"4.000", kNone}, {kReset, kNone}},
  {"LeftoverPendingFile", [] { testing_support::writeFile(kPendingPath, "junk"); }, nothing,
   false, kRecord, {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"LeftoverPendingLink", plantPendingLink, nothing, false, kRecord,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"LeftoverPendingFolder", [] { fs::create_directory(kPendingPath); }, nothing, false, kRecord,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"LeftoverPendingFifo", [] { makeFifo(kPendingPath); }, nothing, false, kRecord,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"FolderNotWritable", closeDataFolder, nothing, true, kRecord,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"FullDisk", nothing, fullDisk, false, kRecord,
   {"3.000", "3"}, {"2.000", "3"}, {"3.000", "3"}, {kReset, ""}},
};
// clang-format on

// --- what is on disk -------------------------------------------------------------------------

// Every entry below the working directory: its type and permission bits, and its content (a
// file's bytes, a link's target). Links are not followed and FIFOs not opened.
struct EntryState {
  std::string kind;
  std::string content;
  bool operator==(const EntryState&) const = default;
};
using Snapshot = std::map<std::string, EntryState>;

EntryState describe(const fs::directory_entry& entry) {
  std::error_code error;
  const fs::file_status status = entry.symlink_status(error);
  const std::string perms = std::to_string(static_cast<unsigned>(status.permissions()));
  switch (status.type()) {
    case fs::file_type::regular:
      return {"file " + perms, testing_support::readFile(entry.path()).value_or("<unreadable>")};
    case fs::file_type::directory:
      return {"folder " + perms, ""};
    case fs::file_type::symlink:
      return {"link", fs::read_symlink(entry.path(), error).string()};
    case fs::file_type::fifo:
      return {"fifo " + perms, ""};
    default:
      return {"other", ""};
  }
}

Snapshot snapshot() {
  Snapshot entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(".", error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    entries[it->path().lexically_normal().generic_string()] = describe(*it);
  }
  return entries;
}

// The snapshot with the record's file holding bytes (or gone); the rest as it was.
Snapshot withRecord(Snapshot entries, const std::string& file, const std::string& bytes) {
  const auto it = entries.find(file);
  if (it == entries.end() || !it->second.kind.starts_with("file")) {
    return entries;
  }
  if (bytes == kNone) {
    entries.erase(it);
  } else {
    it->second.content = bytes;
  }
  return entries;
}

std::string show(const Snapshot& entries) {
  std::string text;
  for (const auto& [path, what] : entries) {
    text += "  " + path + ": " + what.kind + " \"" + what.content + "\"\n";
  }
  return text;
}

// --- the table -------------------------------------------------------------------------------

enum class Action { Load, NewBest, SlowerRun, Reset };
std::string actionName(Action action);
[[maybe_unused]] void PrintTo(Action action, std::ostream* os) {
  *os << actionName(action);
}

std::string actionName(Action action) {
  switch (action) {
    case Action::Load:
      return "Load";
    case Action::NewBest:
      return "NewBest";
    case Action::SlowerRun:
      return "SlowerRun";
    case Action::Reset:
      return "Reset";
  }
  return "?";
}

const Outcome& expectedOutcome(const Fault& fault, Action action) {
  switch (action) {
    case Action::Load:
      return fault.load;
    case Action::NewBest:
      return fault.newBest;
    case Action::SlowerRun:
      return fault.slowerRun;
    case Action::Reset:
      break;
  }
  return fault.reset;
}

std::vector<std::string> expectedChat(Action action, const Outcome& outcome) {
  std::vector<std::string> chat = {"Skydash Loaded"};
  const auto result = [&](const char* run) {
    chat.push_back("Skydash Started...hurry!");
    chat.push_back(std::string("Time to ceiling: ") + run + " s. Best time (Session): " + run +
                   " s. All Time Best: " + outcome.shown + " s");
  };
  switch (action) {
    case Action::Load:
      break;
    case Action::NewBest:
      result("2.000");
      break;
    case Action::SlowerRun:
      result("4.000");
      break;
    case Action::Reset:
      chat.push_back(outcome.shown);
      break;
  }
  return chat;
}

// A file's bytes, read only when it is a regular file: a FIFO would block the read.
std::string regularFileBytes(const fs::path& path) {
  std::error_code error;
  if (fs::status(path, error).type() != fs::file_type::regular) {
    return kNone;
  }
  return testing_support::readFile(path).value_or("<unreadable>");
}

std::string restoredBest(float best) {
  return best == -1.0f ? "none" : formatSeconds(best);
}

std::string playRow(const Fault& fault, Action action) {
  ChildChecks checks;
#if !defined(_WIN32)
  alarm(60);  // a file operation that blocks ends the child, not the suite
#endif
  TimerWorld world;
  world.writeRecord("3");
  fs::permissions(kRecordPath,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fault.beforeLoad();
  const Snapshot beforeLoad = snapshot();
  world.plugin->onLoad();
  checks.check(snapshot() == beforeLoad, "the load changed the disk");
  const float restored = world.plugin->allTimeBest;
  fault.afterLoad();
  const Snapshot before = snapshot();

  switch (action) {
    case Action::Load:
      break;
    case Action::NewBest:
      world.startRunAt(10.0f);
      world.hitCeilingAt(12.0f);
      break;
    case Action::SlowerRun:
      world.startRunAt(10.0f);
      world.hitCeilingAt(14.0f);
      break;
    case Action::Reset:
      world.plugin->resetAllTimeBest();
      break;
  }

  const Outcome& expected = expectedOutcome(fault, action);
  if (action == Action::Load) {
    checks.equal(restoredBest(restored), std::string(expected.shown), "restored best");
  }
  if (action == Action::Reset) {
    const float allTimeBest = world.plugin->allTimeBest;
    checks.equal(allTimeBest, std::string(expected.shown) == kReset ? -1.0f : restored,
                 "allTimeBest after the reset");
  }
  checks.check(world.chatTexts() == expectedChat(action, expected),
               "chat lines differ; got:\n  " + testing::PrintToString(world.chatTexts()));
  const std::string record = regularFileBytes(fault.recordFile);
  checks.equal(record, std::string(expected.record), "record");
  const Snapshot after = snapshot();
  const Snapshot expectedAfter = withRecord(before, fault.recordFile, expected.record);
  checks.check(after == expectedAfter, "the disk changed beyond the record; before:\n" +
                                           show(expectedAfter) + "after:\n" + show(after));
  return checks.failures();
}

using Row = std::tuple<Fault, Action>;

class RecordFault : public testing::TestWithParam<Row> {};

TEST_P(RecordFault, ShowsKeepsAndLeavesTheDiskAsTheRowSays) {
  const auto& [fault, action] = GetParam();
  const auto run =
      fault.unprivileged ? testing_support::runUnprivilegedInChild : testing_support::runInChild;
  EXPECT_CHILD_PASSES(run([&fault = fault, action = action] { return playRow(fault, action); }));
}

INSTANTIATE_TEST_SUITE_P(Table, RecordFault,
                         testing::Combine(testing::ValuesIn(kFaults),
                                          testing::Values(Action::Load, Action::NewBest,
                                                          Action::SlowerRun, Action::Reset)),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  actionName(std::get<1>(info.param));
                         });

}  // namespace
