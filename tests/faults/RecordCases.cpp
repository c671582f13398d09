/*
 * Builds the starting files for each fault scenario, reads what a driver run printed, and judges
 * what the run left behind. cannotMakeHere says whether a scenario's shape can be made on this
 * machine. makeWorld then wipes and rebuilds the record's folders and returns the record's mode
 * and identity as the baseline. After a run, played splits its output into the restored best and
 * the chat lines. judge compares the session's end, the record's bytes, mode, identity and chat
 * against the scenario's expectation. judgeLeftovers and laterStoreStores then check the pending
 * names and that an ordinary store still works. All paths are relative, so everything acts inside
 * the caller's current directory. makeWorld must run before each run, because the judges compare
 * against the World it returned.
 */
#include "RecordCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "ChildProcess.h"
#include "Skydash.h"
#include "WorkDir.h"

#if defined(_WIN32)
#include <windows.h>

#include "Win32Faults.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using testing_support::ChildChecks;

namespace record_cases {

// kElsewhere is where the DanglingLink record's link points; its folder exists but the file does
// not.
const fs::path kRecord = skydash::RECORD_PATH;
const fs::path kElsewhere = "elsewhere/best.data";

namespace {

// Each is compared as a whole chat line in judge.
constexpr char kReset[] = "All Time Best has been reset";
constexpr char kNotReset[] = "All Time Best could not be reset";
constexpr char kUnsaved[] = "All Time Best could not be saved where the record file's link leads";

// Mode comparisons in judge and laterStoreStores catch a store that replaces the record without
// carrying these bits over.
constexpr fs::perms kUsual = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read;  // 0640, other than a new file's
constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read;

// judgeLeftovers requires the player's file and the young leftover to stay as written.
// laterStoreStores requires the stale text gone from every pending name.
constexpr char kPlayersFile[] = "lap 2.5";  // not what a store writes
constexpr char kStaleLeftover[] = "2.5";    // what a store cut off leaves
constexpr char kYoungLeftover[] = "young";
const fs::path kVictim = "victim";  // what a pending link names
const fs::path kSecondName = "corvane/data/second name";

}  // namespace

// n of 0 gives the record's name plus the suffix; n of 2 gives that plus ".2".
std::string pendingName(const fs::path& record, int n) {
  const std::string base = record.string() + skydash::PENDING_RECORD_SUFFIX;
  return n == 0 ? base : base + "." + std::to_string(n);
}

std::string pendingName(int n) {
  return pendingName(kRecord, n);
}

// clang-format off
const std::vector<Scenario> kScenarios = {
  {.name = "Load", .record = "3.5", .mode = kUsual, .action = {"load"}, .expect = Expect::Restored},
  {.name = "NewBest", .record = "3.5", .mode = kUsual, .action = {"run", "2"}, .newRecord = "2",
   .shown = "2.000", .expect = Expect::Stored},
  {.name = "SlowerRun", .record = "3.5", .mode = kUsual, .action = {"run", "4"},
   .expect = Expect::Kept},
  {.name = "Reset", .record = "3.5", .mode = kUsual, .action = {"reset"}, .expect = Expect::Reset},
  {.name = "ResetReadOnly", .record = "3.5", .mode = kReadOnly, .action = {"reset"},
   .expect = Expect::Reset},
  // In place: a new text shorter and longer than the old one.
  {.name = "InPlaceShorter", .record = "3.5", .mode = kUsual, .action = {"run", "2"},
   .newRecord = "2", .shown = "2.000", .expect = Expect::Stored, .forceInPlace = true},
  {.name = "InPlaceLonger", .record = "3", .mode = kUsual, .action = {"run", "2.25"},
   .newRecord = "2.25", .shown = "2.250", .expect = Expect::Stored, .forceInPlace = true},
  {.name = "FolderNotWritable", .record = "3.5", .mode = kUsual, .action = {"run", "2"},
   .newRecord = "2", .shown = "2.000", .expect = Expect::Stored, .closeFolder = true},
  {.name = "Cleanup", .record = "3.5", .mode = kUsual, .action = {"run", "2"}, .newRecord = "2",
   .shown = "2.000", .expect = Expect::Stored, .leftovers = true},
  // In place because a new file would not be the record: its other name, its owner.
  {.name = "HardLinked", .shape = Shape::HardLinked, .record = "3", .mode = kUsual,
   .action = {"run", "2.25"}, .newRecord = "2.25", .shown = "2.250", .expect = Expect::Stored},
  {.name = "OtherOwner", .shape = Shape::OtherOwner, .record = "3", .mode = kUsual,
   .action = {"run", "2.25"}, .newRecord = "2.25", .shown = "2.250", .expect = Expect::Stored},
  // Its file made where the link leads, or the player told that the best was not saved.
  {.name = "DanglingLink", .shape = Shape::DanglingLink, .record = "", .mode = fs::perms::all,
   .action = {"run", "2"}, .newRecord = "2", .shown = "2.000", .expect = Expect::Stored},
};
// clang-format on

const char* kindName(FaultKind kind) {
  // Indexed by the enum's value, so the order must follow FaultKind's enumerators, and there are
  // only four entries.
  const char* kinds[] = {"Kill", "FailOnce", "FailKindAfter", "FailAllAfter"};
  return kinds[static_cast<int>(kind)];
}

// killed, ended and failure describe how the process stopped. The output lines become best and
// chat.
Played played(const host::SubprocessResult& result) {
  Played out;
#if defined(_WIN32)
  // On Windows a kill shows up as a normal exit with kKilledExitCode.
  out.killed = result.started && !result.crashed && !result.timedOut &&
               static_cast<unsigned>(result.exitCode) == win32_faults::kKilledExitCode;
#else
  // On POSIX a kill is a crash whose text names signal 9.
  out.killed = result.crashed && result.crash.find("signal 9") != std::string::npos;
#endif
  // Only a zero exit status counts as ending normally; a timeout never does.
  out.ended = result.started && !result.crashed && !result.timedOut && result.exitCode == 0;
  if (!out.ended) {
    out.failure = "status " + std::to_string(result.exitCode) + " " + result.crash + " " +
                  (result.timedOut ? "timed out " : "") + result.errors;
  }
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // A trailing carriage return is dropped so Windows output compares equal to the expected
    // lines.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // "best 3.5" gives best "3.5". Every other line is chat, kept in order.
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

// Whether a store may write the record: a dangling link's target is made on POSIX only (the
// Windows timer does not read where a link leads).
bool recordWritable(const Scenario& scenario) {
#if defined(_WIN32)
  // On Windows a read-only record counts as writable unless read-only files bind here. A dangling
  // link never counts, since the Windows timer does not follow it.
  const DWORD attributes = GetFileAttributesW(kRecord.c_str());
  return scenario.shape != Shape::DanglingLink && attributes != INVALID_FILE_ATTRIBUTES &&
         ((attributes & FILE_ATTRIBUTE_READONLY) == 0 || !testing_support::readOnlyFilesBindHere());
#else
  // access follows the link, and fails for a dangling one, whose target a POSIX store still makes;
  // hence the second test.
  return access(kRecord.c_str(), W_OK) == 0 || scenario.shape == Shape::DanglingLink;
#endif
}

// Returns nullopt when the record cannot be opened. The POSIX stat follows links and gives names,
// owner and group; Windows fills in the name count only.
std::optional<Identity> recordIdentity() {
#if defined(_WIN32)
  const HANDLE file =
      CreateFileW(kRecord.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) {
    return std::nullopt;
  }
  return Identity{.links = info.nNumberOfLinks};
#else
  struct stat entry;
  if (stat(kRecord.c_str(), &entry) != 0) {
    return std::nullopt;
  }
  return Identity{.links = entry.st_nlink, .owner = entry.st_uid, .group = entry.st_gid};
#endif
}

// Two names owned by 1000:1000 read "2 names, owner 1000:1000".
std::string described(const std::optional<Identity>& identity) {
  if (!identity) {
    return "no file";
  }
  return std::to_string(identity->links) + " names, owner " + std::to_string(identity->owner) +
         ":" + std::to_string(identity->group);
}

// The record's names and owner as they were, and both names holding the same text.
void judgeIdentity(const Scenario& scenario, const World& world, ChildChecks& checks) {
  // For a dangling link the baseline holds no file, since stat fails on it. So only the new target
  // is checked: either absent or with a single name.
  const std::optional<Identity> now = recordIdentity();
  if (scenario.shape == Shape::DanglingLink) {
    checks.check(!now || now->links == 1, "the file made where the link leads has other names");
    return;
  }
  checks.check(now == world.identity,
               "the record has " + described(now) + ", had " + described(world.identity));
  // A store that replaced the record instead of writing in place would leave the second name with
  // the old text.
  if (scenario.shape == Shape::HardLinked) {
    checks.check(testing_support::readFile(kSecondName) == testing_support::readFile(kRecord),
                 "the record's second name holds another text");
  }
}

// Dates the file an hour back so it passes as old. The young leftover is not aged.
void age(const fs::path& file) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

#if defined(_WIN32)
// The C++ library makes no links on Windows: the platform's own call does, where it may.
bool madeLink(const fs::path& target, const fs::path& link) {
  // Creation alone is not taken as success: the new entry must also carry the reparse-point
  // attribute.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
#else
// The error-code form reports failure instead of throwing.
bool madeLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}
#endif

// The classic locale makes "2.25" parse with a dot whatever the global locale is. Leading numeric
// text is enough: "2.25x" reads as 2.25, while "" and "lap 2.5" read as nullopt.
std::optional<float> readsAs(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  float value = 0.0f;
  if (in >> value) {
    return value;
  }
  return std::nullopt;
}

// The placeholder can never equal a scenario's record text, so a missing file fails the byte
// comparisons.
std::string recordBytes() {
  return testing_support::readFile(kRecord).value_or("<unreadable or missing>");
}

// resultLine("4.000", "3.500") gives "Time to ceiling: 4.000 s. Best time (Session): 4.000 s. All
// Time Best: 3.500 s".
std::string resultLine(const char* run, const std::string& allTimeBest) {
  return std::string("Time to ceiling: ") + run + " s. Best time (Session): " + run +
         " s. All Time Best: " + allTimeBest + " s";
}

}  // namespace

// symlink_status does not follow links, so a link's own bits are shown. A 0640 file gives "640".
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

// An empty string means the shape can be made; any other text is the reason to skip.
std::string cannotMakeHere(const Scenario& scenario) {
  switch (scenario.shape) {
    case Shape::Plain:
    case Shape::HardLinked:
      return "";
    case Shape::OtherOwner:
#if defined(_WIN32)
      return "Wine reports every file as owned by the user that runs it: another owner cannot be "
             "made or seen";
#else
      return geteuid() == 0 ? "" : "only root can give the record another owner";
#endif
    // The probe really makes and removes a link in the current directory, since link support
    // depends on the platform and privilege.
    case Shape::DanglingLink: {
      const fs::path probe = fs::absolute("link probe");
      const bool made = madeLink(fs::absolute(kElsewhere), probe);
      std::error_code ignored;
      fs::remove(probe, ignored);
      return made ? ""
                  : "cannot make a symbolic link here (Wine makes none; Windows needs developer "
                    "mode or a privilege)";
    }
  }
  return "an unknown shape";
}

World makeWorld(const Scenario& scenario) {
  std::error_code ignored;
  // Restores the folder's write bit first. A closeFolder run leaves it read and execute only,
  // which would stop remove_all below.
  fs::permissions(kRecord.parent_path(), fs::perms::owner_all, ignored);
#if defined(_WIN32)
  SetFileAttributesW(kRecord.c_str(), FILE_ATTRIBUTE_NORMAL);  // else it cannot be removed
#endif
  // Removing the record's grandparent also takes the hard link's second name, which lies in the
  // same folder.
  fs::remove_all(kRecord.parent_path().parent_path(), ignored);
  fs::remove_all(kElsewhere.parent_path(), ignored);
  fs::remove(kVictim, ignored);
  fs::create_directories(kRecord.parent_path());
  if (scenario.shape == Shape::DanglingLink) {
    fs::create_directories(kElsewhere.parent_path());
    // The link is absolute, so it resolves the same whatever the current directory is.
    if (!madeLink(fs::absolute(kElsewhere), kRecord)) {
      throw std::runtime_error("cannot make the record a link");
    }
  } else {
    testing_support::writeFile(kRecord, scenario.record);
#if defined(_WIN32)
    // Hidden: an attribute that a file replacing the record must carry over.
    const bool readOnly = (scenario.mode & fs::perms::owner_write) == fs::perms::none;
    SetFileAttributesW(kRecord.c_str(),
                       FILE_ATTRIBUTE_HIDDEN | (readOnly ? FILE_ATTRIBUTE_READONLY : 0));
#else
    // Set after the write, so a read-only mode cannot block the write.
    fs::permissions(kRecord, scenario.mode);
#endif
  }
  if (scenario.shape == Shape::HardLinked) {
    // Made after the mode is set, so both names share it.
    fs::create_hard_link(kRecord, kSecondName);
  }
#if !defined(_WIN32)
  constexpr uid_t kNobody = 65534;
  // Giving the file away needs root; cannotMakeHere skips this shape for other users.
  if (scenario.shape == Shape::OtherOwner && chown(kRecord.c_str(), kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot give the record to another user");
  }
#endif
  // Leftovers at pending names 0 to 3: the player's file and the stale leftover are aged, the
  // young one is not, and name 3 is a link to kVictim.
  if (scenario.leftovers) {
    testing_support::writeFile(pendingName(0), kPlayersFile);
    age(pendingName(0));
    testing_support::writeFile(pendingName(1), kStaleLeftover);
    age(pendingName(1));
    testing_support::writeFile(pendingName(2), kYoungLeftover);
    testing_support::writeFile(kVictim, "victim");
    if (!madeLink(fs::absolute(kVictim), pendingName(3))) {
      throw std::runtime_error("cannot make a pending link");
    }
  }
  // Closed last, after every file in the folder has been made.
  if (scenario.closeFolder) {
    fs::permissions(kRecord.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  // The baseline every later mode and identity check compares against.
  return {recordMode(), recordIdentity()};
}

void judge(const Scenario& scenario, const World& world, const Played& run, FaultKind kind,
           ChildChecks& checks) {
  // A Kill case must end by the signal; every other kind must end normally.
  if (kind == FaultKind::Kill) {
    checks.check(run.killed, "the kill did not end the session: " + run.failure);
  } else {
    checks.check(run.ended, "the session did not end normally: " + run.failure);
  }
  const std::string bytes = recordBytes();
  const std::optional<float> reads = readsAs(bytes);
  const std::optional<float> old = readsAs(scenario.record);
  checks.check(recordMode() == world.mode,
               "the record's mode is " + recordMode() + ", was " + world.mode);
  judgeIdentity(scenario, world, checks);
  // Compares parsed values, so an empty old record and an unreadable one both read as nullopt and
  // count as the old.
  const bool readsOld = reads == old;
  const bool readsNew = scenario.newRecord && reads == readsAs(scenario.newRecord);
  const std::string record = "record \"" + bytes + "\"";
  switch (scenario.expect) {
    case Expect::Restored:
    case Expect::Kept:
      // A load or a slower run must leave the exact bytes.
      checks.check(bytes == scenario.record, record + " changed");
      break;
    case Expect::Stored:
      checks.check(readsOld || readsNew, record + " reads as neither the old nor the new best");
      break;
    case Expect::Reset:
      // A reset may leave the old text or an empty file, and nothing in between.
      checks.check(bytes == scenario.record || bytes.empty(),
                   record + " is neither the old one nor empty");
      break;
  }
  // A killed session's chat is cut short, so only the files are judged.
  if (run.killed) {
    return;
  }
  std::vector<std::vector<std::string>> chats;
  const std::vector<std::string> started = {"Skydash Loaded", "Skydash Started...hurry!"};
  switch (scenario.expect) {
    case Expect::Restored:
      chats = {{"Skydash Loaded"}};
      // "-1" is accepted as the best a load reports when it could not read the record.
      checks.check(run.best == "3.5" || run.best == "-1", "restored " + run.best);
      break;
    case Expect::Stored:
      chats = {{started[0], started[1], resultLine(scenario.shown, scenario.shown)}};
      // Told only where the link leads to no file still: a best the next load will not find.
      // (A fault at the record's own look-up hides that it is a link: then nothing is said.)
      if (scenario.shape == Shape::DanglingLink && !fs::exists(kRecord)) {
        chats.push_back(chats[0]);
        chats[1].push_back(kUnsaved);
      }
      break;
    case Expect::Kept:
      // The run's own time only while the record could not be read (kept in memory).
      chats = {{started[0], started[1], resultLine("4.000", "3.500")},
               {started[0], started[1], resultLine("4.000", "4.000")}};
      break;
    case Expect::Reset:
      // The chat must match the file: the reset message only when the record is empty.
      chats = {{"Skydash Loaded", bytes.empty() ? kReset : kNotReset}};
      if (bytes.empty() && kind == FaultKind::FromThenOn) {
        // Emptied by a call that then reported failure (the C runtime's truncation on
        // Windows is several calls), and every look since failed: nothing can tell the timer
        // whether the best is gone, and it claims no success that it cannot see.
        chats.push_back({"Skydash Loaded", kNotReset});
      }
      break;
  }
  // The chat must equal one of the accepted sequences exactly, line for line.
  bool matched = false;
  for (const auto& chat : chats) {
    matched = matched || run.chat == chat;
  }
  checks.check(matched, "chat: " + testing::PrintToString(run.chat) + " after " + record);
}

// Only scenarios that made leftovers are checked.
void judgeLeftovers(const Scenario& scenario, ChildChecks& checks) {
  if (!scenario.leftovers) {
    return;
  }
  checks.check(testing_support::readFile(pendingName(0)) == kPlayersFile,
               "the player's file at a pending name was touched");
  checks.check(testing_support::readFile(pendingName(2)) == kYoungLeftover,
               "a young leftover (another game's store under way) was touched");
  checks.check(fs::is_symlink(pendingName(3)), "a pending link was removed");
  checks.check(testing_support::readFile(kVictim) == "victim",
               "the file a pending link names was written");
}

// Runs an ordinary "run 1" on whatever the faulted run left.
void laterStoreStores(const Driver& driver, const Scenario& scenario, const World& world,
                      ChildChecks& checks) {
  const bool writable = recordWritable(scenario);
  const std::string before = recordBytes();
  const Played later = played(driver({"run", "1"}));
  checks.check(later.ended, "the later store did not end normally: " + later.failure);
  // A writable record must then hold exactly "1"; an unwritable one must keep its bytes.
  checks.equal(recordBytes(), writable ? std::string("1") : before, "record after a later store");
  checks.check(recordMode() == world.mode, "the later store left mode " + recordMode());
  judgeIdentity(scenario, world, checks);
  if (scenario.leftovers) {
    for (int n = 0; n < skydash::PENDING_RECORD_NAMES; ++n) {
      // Every pending name is checked, so the stale text must be gone wherever it was.
      checks.check(testing_support::readFile(pendingName(n)) != kStaleLeftover,
                   "the stale leftover is still there after a later store");
    }
  }
}

}  // namespace record_cases
