// The record under a fault at every file call the timer makes: a load, a store (through the
// pending file, in place, with a stale leftover to clean up), a slower run and a reset, each
// played by record_driver under strace. A first run lists the calls on the record's files (the
// trace is filtered by path); then, for each call in turn, the action is played again with
// that call faulted: the process killed on entering it, the call failing once with each error
// it can return, or it and every later call on those files failing. Whatever the fault:
// - the record reads as the old best or the new one, and keeps its permission bits, its names
//   and its owner;
// - the chat says only what is true, and the session ends normally (unless killed);
// - a later ordinary store still stores.
// New calls in the timer are faulted without anyone listing them here.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ChildChecks.h"
#include "ChildProcess.h"
#include "Skydash.h"
#include "WorkDir.h"
#include "platform/Subprocess.h"

namespace fs = std::filesystem;
using testing_support::ChildChecks;

namespace {

const fs::path kRecord = skydash::RECORD_PATH;
constexpr char kReset[] = "All Time Best has been reset";
constexpr char kNotReset[] = "All Time Best could not be reset";
constexpr char kUnsaved[] = "All Time Best could not be saved where the record file's link leads";
const fs::path kElsewhere = "elsewhere/best.data";  // what a dangling record link names
constexpr int kTimeoutSeconds = 30;

std::string pendingName(const fs::path& record, int n) {
  const std::string base = record.string() + skydash::PENDING_RECORD_SUFFIX;
  return n == 0 ? base : base + "." + std::to_string(n);
}
std::string pendingName(int n) {
  return pendingName(kRecord, n);
}

// --- the scenarios ---------------------------------------------------------------------------

enum class Expect {
  Restored,  // a load: the old best restored, or none
  Stored,    // a new best: the record holds the old one or the new one
  Kept,      // a slower run: the record is never made worse
  Reset,     // "has been reset" with an empty record, or "could not" with the old best
};

// What stands at the record's path before, besides the record's text.
enum class Shape {
  Plain,
  HardLinked,    // a second name beside it (written in place)
  OtherOwner,    // owned by another user, written by root (in place)
  DanglingLink,  // a link to a file not made yet, in a folder that is there
};

struct Scenario {
  const char* name;
  Shape shape;
  const char* record;  // the record's text before ("" with no record)
  fs::perms mode;      // the record's permission bits, before and always after (a link's own)
  std::vector<std::string> action;
  const char* newRecord;  // what a store writes (Expect::Stored)
  const char* shown;      // the run's time as the result line shows it (Expect::Stored)
  Expect expect;
  bool forceInPlace;  // every rename fails (as a held record on Windows refuses)
  bool closeFolder;   // the data folder refuses new files (binds unprivileged)
  bool leftovers;     // an old file of the player's and a stale leftover at pending names, then a
                      // young one and a pending link
};
PRINT_CASE_AS(Scenario, name)

constexpr fs::perms kUsual = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read;  // 0640, other than a new file's
constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read;

constexpr auto P = Shape::Plain;
// clang-format off
const Scenario kScenarios[] = {
  {"Load", P, "3.5", kUsual, {"load"}, nullptr, nullptr, Expect::Restored, false, false, false},
  {"NewBest", P, "3.5", kUsual, {"run", "2"}, "2", "2.000", Expect::Stored, false, false, false},
  {"SlowerRun", P, "3.5", kUsual, {"run", "4"}, nullptr, nullptr, Expect::Kept, false, false, false},
  {"Reset", P, "3.5", kUsual, {"reset"}, nullptr, nullptr, Expect::Reset, false, false, false},
  {"ResetReadOnly", P, "3.5", kReadOnly, {"reset"}, nullptr, nullptr, Expect::Reset, false, false, false},
  // In place: a new text shorter and longer than the old one.
  {"InPlaceShorter", P, "3.5", kUsual, {"run", "2"}, "2", "2.000", Expect::Stored, true, false, false},
  {"InPlaceLonger", P, "3", kUsual, {"run", "2.25"}, "2.25", "2.250", Expect::Stored, true, false, false},
  {"FolderNotWritable", P, "3.5", kUsual, {"run", "2"}, "2", "2.000", Expect::Stored, false, true, false},
  {"Cleanup", P, "3.5", kUsual, {"run", "2"}, "2", "2.000", Expect::Stored, false, false, true},
  // In place because a new file would not be the record: its other name, its owner.
  {"HardLinked", Shape::HardLinked, "3", kUsual, {"run", "2.25"}, "2.25", "2.250", Expect::Stored, false, false, false},
  {"OtherOwner", Shape::OtherOwner, "3", kUsual, {"run", "2.25"}, "2.25", "2.250", Expect::Stored, false, false, false},
  // Its file made where the link leads, or the player told that the best was not saved.
  {"DanglingLink", Shape::DanglingLink, "", fs::perms::all, {"run", "2"}, "2", "2.000", Expect::Stored, false, false, false},
};
// clang-format on

// --- the faults ------------------------------------------------------------------------------

// Killed on entering the call; the call failing once; every later call of its name failing (a
// read that fails for good, as a bad sector's does); every later call on the files failing.
enum class FaultKind { Kill, Once, SameCallsFromThenOn, FromThenOn };

// What each call can return when it fails. EINTR is made once only: the C++ library tries an
// interrupted read or write again, and no real call is interrupted for ever. ENOENT is left
// out: it says that the file is not there, which is another world, not a fault.
std::vector<std::string> errorsOf(const std::string& call, FaultKind kind) {
  static const std::map<std::string, std::vector<std::string>> kErrors = {
      {"openat", {"EACCES", "EIO", "ENOSPC", "EINTR"}},
      {"read", {"EIO", "EINTR"}},
      {"write", {"EIO", "ENOSPC", "EINTR"}},
      {"close", {"EIO", "EINTR"}},
      {"newfstatat", {"EIO", "EACCES"}},
      {"statx", {"EIO", "EACCES"}},
      {"fstat", {"EIO"}},
      {"lseek", {"EINVAL"}},
      {"rename", {"EIO", "EACCES", "ENOSPC"}},
      {"chmod", {"EPERM", "EIO"}},
      {"fchmodat", {"EPERM", "EIO"}},
      {"truncate", {"EIO", "EACCES", "EINTR"}},
      {"unlink", {"EIO", "EACCES", "EBUSY"}},
      {"readlink", {"EIO"}},
  };
  const auto it = kErrors.find(call);
  std::vector<std::string> errors =
      it == kErrors.end() ? std::vector<std::string>{"EIO"} : it->second;
  if (kind == FaultKind::FromThenOn || kind == FaultKind::SameCallsFromThenOn) {
    std::erase(errors, "EINTR");
  }
  return errors;
}

struct Row {
  Scenario scenario;
  FaultKind kind;
  bool unprivileged;
};

std::string rowName(const testing::TestParamInfo<Row>& info) {
  // FailKindAfter: that call's kind fails from then on; FailAllAfter: every later call does.
  const char* kinds[] = {"Kill", "FailOnce", "FailKindAfter", "FailAllAfter"};
  return std::string(info.param.scenario.name) + "_" + kinds[static_cast<int>(info.param.kind)] +
         (info.param.unprivileged ? "_Unprivileged" : "_AsIs");
}

// --- running the driver ----------------------------------------------------------------------

struct Played {
  bool killed = false;
  bool ended = false;   // exit status 0
  std::string failure;  // how it ended otherwise
  std::vector<std::string> chat;
  std::string best;  // the all-time best it ended with
};

Played played(const host::SubprocessResult& result) {
  Played out;
  out.killed = result.crashed && result.crash.find("signal 9") != std::string::npos;
  out.ended = result.started && !result.crashed && !result.timedOut && result.exitCode == 0;
  if (!out.ended) {
    out.failure = "status " + std::to_string(result.exitCode) + " " + result.crash + " " +
                  (result.timedOut ? "timed out " : "") + result.errors;
  }
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("best ")) {
      out.best = line.substr(5);
    } else {
      out.chat.push_back(line);
    }
  }
  return out;
}

struct Tools {
  fs::path driver;
  fs::path libraryFolder;  // where the driver's own shared library is
};

host::SubprocessOptions driverOptions(const Tools& tools) {
  host::SubprocessOptions options;
  options.timeoutSeconds = kTimeoutSeconds;
  options.captureErrors = true;
  options.environment = {{"LD_LIBRARY_PATH", tools.libraryFolder.string()}};
  return options;
}

// strace's options that aim it at the record's files: the names as the timer passes them, and
// as they resolve (for calls on a descriptor, which strace shows by the file's full path).
std::vector<std::string> aimedAtTheRecord() {
  std::vector<std::string> names;
  for (const fs::path& record : {kRecord, kElsewhere}) {
    names.push_back(record.string());
    for (int n = 0; n < skydash::PENDING_RECORD_NAMES; ++n) {
      names.push_back(pendingName(record, n));
    }
  }
  std::vector<std::string> arguments = {"-f", "-qq", "-y"};
  for (const std::string& name : names) {
    for (const fs::path& path : {fs::path(name), fs::absolute(name)}) {
      arguments.push_back("-P");
      arguments.push_back(path.string());
    }
  }
  return arguments;
}

host::SubprocessResult underStrace(const Tools& tools, const Scenario& scenario,
                                   const fs::path& trace,
                                   const std::vector<std::string>& injections) {
  std::vector<std::string> arguments = aimedAtTheRecord();
  arguments.insert(arguments.end(), {"-o", trace.string()});
  if (scenario.forceInPlace) {
    arguments.insert(arguments.end(), {"-e", "inject=rename:error=EBUSY"});
  }
  for (const std::string& injection : injections) {
    arguments.insert(arguments.end(), {"-e", injection});
  }
  arguments.push_back(tools.driver.string());
  arguments.insert(arguments.end(), scenario.action.begin(), scenario.action.end());
  return host::runSubprocess(STRACE_PROGRAM, arguments, driverOptions(tools));
}

// The calls a trace lists, by name, in order (strace's own lines left out).
std::vector<std::string> callsIn(const fs::path& trace) {
  std::vector<std::string> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::size_t start = line.find_first_not_of("0123456789 ");  // -f's process id
    if (start == std::string::npos || line.compare(start, 4, "<...") == 0 || line[start] == '+' ||
        line[start] == '-') {
      continue;
    }
    const std::size_t open = line.find('(', start);
    if (open != std::string::npos) {
      calls.push_back(line.substr(start, open - start));
    }
  }
  return calls;
}

// The injections that fault call `at` of calls (as strace counts: the n-th call of that name on
// the filtered files), and for FromThenOn every later one too.
std::vector<std::string> injectionsFor(const std::vector<std::string>& calls, std::size_t at,
                                       FaultKind kind, const std::string& error,
                                       bool renameForced) {
  std::map<std::string, int> before;  // calls of each name before `at`
  for (std::size_t i = 0; i < at; ++i) {
    ++before[calls[i]];
  }
  const std::string& call = calls[at];
  const std::string when = std::to_string(before[call] + 1);
  if (kind == FaultKind::Kill) {
    return {"inject=" + call + ":signal=KILL:when=" + when};
  }
  if (kind == FaultKind::Once) {
    return {"inject=" + call + ":error=" + error + ":when=" + when};
  }
  if (kind == FaultKind::SameCallsFromThenOn) {
    return {"inject=" + call + ":error=" + error + ":when=" + when + "+"};
  }
  std::vector<std::string> injections;
  std::string named;
  before[call];  // the faulted call's own name counts from it on
  if (renameForced) {
    before["rename"];
  }
  for (const auto& [name, count] : before) {
    named += (named.empty() ? "" : ",") + name;
    if (name == "rename" && renameForced) {
      continue;  // fails already, every time
    }
    injections.push_back("inject=" + name + ":error=" + error +
                         ":when=" + std::to_string(count + 1) + "+");
  }
  injections.push_back("inject=!" + named + ":error=" + error + ":when=1+");
  return injections;
}

// --- the world a case plays in ---------------------------------------------------------------

constexpr char kPlayersFile[] = "lap 2.5";  // not what a store writes
constexpr char kStaleLeftover[] = "2.5";    // what a store cut off leaves
constexpr char kYoungLeftover[] = "young";
const fs::path kVictim = "victim";  // what a pending link names
const fs::path kSecondName = "corvane/data/second name";
constexpr uid_t kNobody = 65534;

void age(const fs::path& file) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

void makeWorld(const Scenario& scenario) {
  std::error_code ignored;
  fs::permissions(kRecord.parent_path(), fs::perms::owner_all, ignored);
  fs::remove_all(kRecord.parent_path().parent_path(), ignored);
  fs::remove_all(kElsewhere.parent_path(), ignored);
  fs::remove(kVictim, ignored);
  fs::create_directories(kRecord.parent_path());
  if (scenario.shape == Shape::DanglingLink) {
    fs::create_directories(kElsewhere.parent_path());
    fs::create_symlink(fs::absolute(kElsewhere), kRecord);
  } else {
    testing_support::writeFile(kRecord, scenario.record);
    fs::permissions(kRecord, scenario.mode);
  }
  if (scenario.shape == Shape::HardLinked) {
    fs::create_hard_link(kRecord, kSecondName);
  }
  if (scenario.shape == Shape::OtherOwner && chown(kRecord.c_str(), kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot give the record to another user");
  }
  if (scenario.leftovers) {
    testing_support::writeFile(pendingName(0), kPlayersFile);
    age(pendingName(0));
    testing_support::writeFile(pendingName(1), kStaleLeftover);
    age(pendingName(1));
    testing_support::writeFile(pendingName(2), kYoungLeftover);
    testing_support::writeFile(kVictim, "victim");
    fs::create_symlink(fs::absolute(kVictim), pendingName(3));
  }
  if (scenario.closeFolder) {
    fs::permissions(kRecord.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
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

fs::perms recordMode() {
  std::error_code error;
  return fs::symlink_status(kRecord, error).permissions();
}

// What a file that replaced the record would not keep: its names and its owner.
struct Identity {
  nlink_t links = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const Identity&) const = default;
};
std::optional<Identity> recordIdentity() {
  struct stat entry;
  if (stat(kRecord.c_str(), &entry) != 0) {
    return std::nullopt;
  }
  return Identity{entry.st_nlink, entry.st_uid, entry.st_gid};
}

std::string described(const std::optional<Identity>& identity) {
  if (!identity) {
    return "no file";
  }
  return std::to_string(identity->links) + " names, owner " + std::to_string(identity->owner) +
         ":" + std::to_string(identity->group);
}

// The record's names and owner as they were, and both names holding the same text.
void judgeIdentity(const Scenario& scenario, const std::optional<Identity>& before,
                   ChildChecks& checks) {
  const std::optional<Identity> now = recordIdentity();
  if (scenario.shape == Shape::DanglingLink) {
    checks.check(!now || now->links == 1, "the file made where the link leads has other names");
    return;
  }
  checks.check(now == before, "the record has " + described(now) + ", had " + described(before));
  if (scenario.shape == Shape::HardLinked) {
    checks.check(testing_support::readFile(kSecondName) == testing_support::readFile(kRecord),
                 "the record's second name holds another text");
  }
}

std::string octal(fs::perms mode) {
  std::ostringstream text;
  text << std::oct << static_cast<unsigned>(mode);
  return text.str();
}

std::string resultLine(const char* run, const std::string& allTimeBest) {
  return std::string("Time to ceiling: ") + run + " s. Best time (Session): " + run +
         " s. All Time Best: " + allTimeBest + " s";
}

// What a faulted run left, against the rules.
void judge(const Scenario& scenario, const Played& run, FaultKind kind,
           const std::optional<Identity>& identity, ChildChecks& checks) {
  if (kind == FaultKind::Kill) {
    checks.check(run.killed, "the kill did not end the session: " + run.failure);
  } else {
    checks.check(run.ended, "the session did not end normally: " + run.failure);
  }
  const std::string bytes = recordBytes();
  const std::optional<float> reads = readsAs(bytes);
  const std::optional<float> old = readsAs(scenario.record);
  checks.check(recordMode() == scenario.mode,
               "the record's mode is " + octal(recordMode()) + ", was " + octal(scenario.mode));
  judgeIdentity(scenario, identity, checks);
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
      chats = {{"Skydash Loaded", bytes.empty() ? kReset : kNotReset}};
      break;
  }
  bool matched = false;
  for (const auto& chat : chats) {
    matched = matched || run.chat == chat;
  }
  checks.check(matched, "chat: " + testing::PrintToString(run.chat) + " after " + record);
}

// After a faulted run: an ordinary store of a better best than any stores it, wherever this
// user may write the record.
void laterStoreStores(const Tools& tools, const Scenario& scenario,
                      const std::optional<Identity>& identity, ChildChecks& checks) {
  const bool writable = access(kRecord.c_str(), W_OK) == 0 || scenario.shape == Shape::DanglingLink;
  const std::string before = recordBytes();
  const Played later =
      played(host::runSubprocess(tools.driver, {"run", "1"}, driverOptions(tools)));
  checks.check(later.ended, "the later store did not end normally: " + later.failure);
  checks.equal(recordBytes(), writable ? std::string("1") : before, "record after a later store");
  checks.check(recordMode() == scenario.mode, "the later store left mode " + octal(recordMode()));
  judgeIdentity(scenario, identity, checks);
  if (scenario.leftovers) {
    for (int n = 0; n < skydash::PENDING_RECORD_NAMES; ++n) {
      checks.check(testing_support::readFile(pendingName(n)) != kStaleLeftover,
                   "the stale leftover is still there after a later store");
    }
  }
}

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

// Every call of one scenario faulted with one kind of fault; a description of each case that
// broke a rule.
std::string sweep(const Tools& tools, const Scenario& scenario, FaultKind kind) {
  const fs::path trace = fs::absolute("trace");
  if (scenario.shape == Shape::OtherOwner && geteuid() != 0) {
    testing_support::skipChild("only root can give the record another owner");
  }
  makeWorld(scenario);
  const host::SubprocessResult first = underStrace(tools, scenario, trace, {});
  if (!first.started || first.crashed || first.exitCode != 0) {
    return "the traced run failed: " + first.errors;
  }
  const std::vector<std::string> calls = callsIn(trace);
  if (calls.empty()) {
    return "the trace lists no call on the record's files";
  }
  std::string failures;
  int cases = 0;
  for (std::size_t at = 0; at < calls.size(); ++at) {
    if (scenario.forceInPlace && calls[at] == "rename") {
      continue;  // made to fail in every run of this scenario
    }
    const std::vector<std::string> errors =
        kind == FaultKind::Kill ? std::vector<std::string>{"KILL"} : errorsOf(calls[at], kind);
    for (const std::string& error : errors) {
      makeWorld(scenario);
      const std::optional<Identity> identity = recordIdentity();
      ChildChecks checks;
      const auto injections = injectionsFor(calls, at, kind, error, scenario.forceInPlace);
      judge(scenario, played(underStrace(tools, scenario, trace, injections)), kind, identity,
            checks);
      judgeLeftovers(scenario, checks);
      laterStoreStores(tools, scenario, identity, checks);
      ++cases;
      if (!checks.failures().empty()) {
        failures += "call " + std::to_string(at + 1) + " of " + std::to_string(calls.size()) +
                    " (" + calls[at] + ") " + error + ":\n" + checks.failures();
      }
    }
  }
  std::cerr << scenario.name << ": " << calls.size() << " calls, " << cases << " cases\n";
  return failures;
}

// The driver and its library copied where an unprivileged user may run them (the build tree
// may lie where that user cannot go), owned by the user that runs the sweep.
Tools copiedTools(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path driver = folder / fs::path(RECORD_DRIVER).filename();
  fs::copy_file(RECORD_DRIVER, driver, fs::copy_options::overwrite_existing);
  fs::copy_file(PLUGINSDK_LIBRARY, folder / fs::path(PLUGINSDK_LIBRARY).filename(),
                fs::copy_options::overwrite_existing);
  return {driver, folder};
}

void handOver(const fs::path& folder, uid_t user, gid_t group) {
  if (chown(folder.c_str(), user, group) != 0) {
    throw std::runtime_error("cannot hand " + folder.string() + " over");
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (lchown(entry.path().c_str(), user, group) != 0) {
      throw std::runtime_error("cannot hand " + entry.path().string() + " over");
    }
  }
}

class EveryCallFault : public testing::TestWithParam<Row> {};

// The record reads as the old best or the new one, keeps its mode, and the chat tells the truth.
TEST_P(EveryCallFault, HoldsOldOrNew) {
  const Row row = GetParam();
  if (fs::path(STRACE_PROGRAM).empty()) {
    // CI installs it: there a missing strace is a fault of the machine, not a reason to skip.
    const char* ci = std::getenv("CI");
    ASSERT_FALSE(ci && std::string(ci) == "true") << "strace is not installed (Debian: strace)";
    GTEST_SKIP() << "strace is not installed (Debian: strace)";
  }
  EXPECT_CHILD_PASSES(testing_support::runInChild([&row]() -> std::string {
    host::ScratchFolder scratch = testing_support::madeScratch("skydash-every-call");
    const Tools tools = copiedTools(scratch.path() / "bin");
    fs::create_directories(scratch.path() / "world");
    if (row.unprivileged && geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      handOver(scratch.path(), kNobody, kNobody);
      std::string reason;
      if (!testing_support::dropRootPrivileges(reason)) {
        testing_support::skipChild(reason);
      }
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a change of user disarms it
    }
    fs::current_path(scratch.path() / "world");
    std::string failures = sweep(tools, row.scenario, row.kind);
    fs::current_path(scratch.path());
    std::error_code ignored;
    fs::permissions("world/corvane/data", fs::perms::owner_all, ignored);
    return failures;
  }));
}

std::vector<Row> allRows() {
  std::vector<Row> rows;
  for (const bool unprivileged : {false, true}) {
    for (const Scenario& scenario : kScenarios) {
      for (const FaultKind kind : {FaultKind::Kill, FaultKind::Once, FaultKind::SameCallsFromThenOn,
                                   FaultKind::FromThenOn}) {
        rows.push_back({scenario, kind, unprivileged});
      }
    }
  }
  return rows;
}

[[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) {
  *os << row.scenario.name;
}

INSTANTIATE_TEST_SUITE_P(Record, EveryCallFault, testing::ValuesIn(allRows()), rowName);

}  // namespace
