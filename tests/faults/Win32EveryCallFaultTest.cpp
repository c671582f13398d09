// The record under a fault at every Win32 file call the timer makes, on Windows or under Wine:
// the Windows form of EveryCallFaultTest.cpp, with the same actions and the same rules
// (RecordCases.h). record_driver rewrites the import tables of every module it has loaded
// (Win32Faults.h): the timer's code, the C++ runtime and the C runtime beneath its file
// streams. A first run lists the file calls of the action; then, for each call in turn, the
// action is played again with that call faulted: the process ended at it, as a crash or a
// power cut ends it, the call failing once with each error Windows gives for it, or it and
// every later call of its name, or of the family, failing. An import of the family that the
// injector cannot fail fails the test, so that a new call is never passed unfaulted.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "RecordCases.h"
#include "WorkDir.h"
#include "platform/Subprocess.h"

namespace fs = std::filesystem;
using namespace record_cases;
using testing_support::ChildChecks;

namespace {

constexpr int kTimeoutSeconds = 60;
// A record held by another program refuses to be replaced: the store writes in place.
constexpr char kReplacingCalls[] = "MoveFileExW,MoveFileExA,MoveFileW,ReplaceFileW";

// The errors each call gives when it fails: a full disk, access refused (a folder's or file's
// access list), another program's open or lock, a failing device. A call not named here fails
// with ERROR_ACCESS_DENIED, which every file call may return. A call on a pending file's name
// that does not create it also finds, once, that another program removed it
// (ERROR_FILE_NOT_FOUND: the driver removes it, so that the error is true; from then on it would
// say that every file is gone, which is another world, not a fault).
std::vector<DWORD> errorsOf(const std::string& call, const std::string& target, FaultKind kind) {
  static const std::map<std::string, std::vector<DWORD>> kErrors = {
      {"CreateFileW", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}},
      {"ReadFile", {ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED}},
      {"WriteFile", {ERROR_DISK_FULL, ERROR_LOCK_VIOLATION, ERROR_WRITE_FAULT}},
      {"CloseHandle", {ERROR_WRITE_FAULT}},
      {"SetEndOfFile", {ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION}},
      {"FlushFileBuffers", {ERROR_DISK_FULL, ERROR_WRITE_FAULT}},
      {"MoveFileExW", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}},
      {"ReplaceFileW", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}},
      {"DeleteFileW", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
      {"SetFileAttributesW", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
  };
  const auto it = kErrors.find(call);
  std::vector<DWORD> errors =
      it == kErrors.end() ? std::vector<DWORD>{ERROR_ACCESS_DENIED} : it->second;
  if (kind == FaultKind::Once && target == "pending" && !call.starts_with("CreateFile")) {
    errors.push_back(ERROR_FILE_NOT_FOUND);
  }
  return errors;
}

struct Call {
  std::string name;
  std::string caller;  // the module it was made from
  std::string target;  // record, pending, other or handle
};

struct Listing {
  std::vector<Call> calls;
  std::vector<std::string> unknown;    // "NAME MODULE": no failure convention
  std::vector<std::string> unpatched;  // "MODULE WHY"
};

Listing listingIn(const fs::path& file) {
  Listing listing;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, rest;
    words >> kind;
    std::getline(words >> std::ws, rest);
    if (kind == "call") {
      std::istringstream parts(rest);
      Call call;
      parts >> call.name >> call.caller >> call.target;
      listing.calls.push_back(call);
    } else if (kind == "unknown") {
      listing.unknown.push_back(rest);
    } else if (kind == "unpatched") {
      listing.unpatched.push_back(rest);
    }
  }
  return listing;
}

struct Row {
  Scenario scenario;
  FaultKind kind;
};

std::string rowName(const testing::TestParamInfo<Row>& info) {
  return std::string(info.param.scenario.name) + "_" + kindName(info.param.kind);
}

// The plan Win32Faults reads, for one call and error.
std::string planFor(FaultKind kind, std::size_t at, DWORD error) {
  const char* kinds[] = {"kill", "once", "same", "all"};
  std::string plan = std::string(kinds[static_cast<int>(kind)]) + " " + std::to_string(at);
  return kind == FaultKind::Kill ? plan : plan + " " + std::to_string(error);
}

class Runner {
 public:
  Runner(const Scenario& scenario, const fs::path& list) : scenario_(scenario), list_(list) {}

  host::SubprocessResult play(const std::vector<std::string>& arguments,
                              const std::string& plan) const {
    host::SubprocessOptions options;
    options.timeoutSeconds = kTimeoutSeconds;
    options.captureErrors = true;
    options.environment = {{"SKYDASH_WIN32_FAULT", plan}, {"SKYDASH_WIN32_CALLS", list_.string()}};
    if (scenario_.forceInPlace && plan != "none") {
      options.environment.push_back(
          {"SKYDASH_WIN32_REFUSE",
           std::string(kReplacingCalls) + ":" + std::to_string(ERROR_SHARING_VIOLATION)});
    }
    return host::runSubprocess(RECORD_DRIVER, arguments, options);
  }

 private:
  const Scenario& scenario_;
  fs::path list_;
};

// Calls that change nothing on the disk: a process ended after one leaves the disk as one ended
// before it, so ending it there again is the same case.
bool changesNoFile(const std::string& call) {
  static const std::set<std::string> kQueries = {"GetFileAttributesW",
                                                 "GetFileAttributesExW",
                                                 "GetFileType",
                                                 "ReadFile",
                                                 "GetFileSize",
                                                 "GetFileSizeEx",
                                                 "SetFilePointer",
                                                 "SetFilePointerEx",
                                                 "GetFileInformationByHandle",
                                                 "GetFileInformationByHandleEx",
                                                 "GetFinalPathNameByHandleW",
                                                 "NtQueryInformationFile",
                                                 "GetFileTime"};
  return kQueries.contains(call);
}

bool isReplacing(const std::string& call) {
  return ("," + std::string(kReplacingCalls) + ",").find("," + call + ",") != std::string::npos;
}

// What the data folder holds: names, bytes and attributes. A later store's outcome follows
// from it alone, so a state already followed by one is not played again.
std::string snapshot() {
  std::ostringstream state;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kRecord.parent_path(), error)) {
    state << entry.path().filename().string() << ' ' << GetFileAttributesW(entry.path().c_str())
          << ' ' << testing_support::readFile(entry.path()).value_or("<unreadable>") << '\n';
  }
  return state.str();
}

struct Sweep {
  std::string failures;
  std::string skipped;  // why the sweep could not see every call
};

Sweep sweep(const Scenario& scenario, FaultKind kind) {
  Sweep out;
  const fs::path list = fs::absolute("calls.txt");
  const Runner runner(scenario, list);
  out.skipped = cannotMakeHere(scenario);
  if (!out.skipped.empty()) {
    return out;
  }
  const World world = makeWorld(scenario);
  const host::SubprocessResult first = runner.play(scenario.action, "list");
  if (!first.started || first.crashed || first.exitCode != 0) {
    out.failures = "the listing run failed: " + first.errors;
    return out;
  }
  const Listing listing = listingIn(list);
  for (const std::string& unknown : listing.unknown) {
    out.failures +=
        "an import of the file family without a failure convention (add its "
        "failure convention to Win32Faults.cpp): " +
        unknown + "\n";
  }
  for (const std::string& module : listing.unpatched) {
    out.skipped += "calls of " + module + " are not faulted; ";
  }
  if (listing.calls.empty()) {
    out.failures += "the listing run saw no file call\n";
  }
  bool runtimeSeen = false;
  bool refusedSeen = false;
  for (const Call& call : listing.calls) {
    runtimeSeen = runtimeSeen || call.caller == "msvcrt.dll" || call.caller == "ucrtbase.dll";
    refusedSeen = refusedSeen || isReplacing(call.name);
  }
  if (!runtimeSeen) {
    out.skipped += "no call of the C runtime was seen through its import table; ";
  }
  if (scenario.forceInPlace && !refusedSeen) {
    out.failures += "no replacing call was refused: the store was not made to write in place\n";
  }
  if (!out.failures.empty()) {
    return out;
  }
  const Driver ordinary = [&runner](const std::vector<std::string>& arguments) {
    return runner.play(arguments, "none");
  };
  std::set<std::string> storedAfter;  // states a later store was played from
  int cases = 0;
  for (std::size_t at = 0; at < listing.calls.size(); ++at) {
    const Call& call = listing.calls[at];
    if (scenario.forceInPlace && isReplacing(call.name)) {
      continue;  // made to fail in every run of this scenario
    }
    if (kind == FaultKind::Kill && at > 0 && changesNoFile(listing.calls[at - 1].name)) {
      continue;  // the disk as at the kill before
    }
    const std::vector<DWORD> errors =
        kind == FaultKind::Kill ? std::vector<DWORD>{0} : errorsOf(call.name, call.target, kind);
    for (const DWORD error : errors) {
      makeWorld(scenario);
      ChildChecks checks;
      judge(scenario, world, played(runner.play(scenario.action, planFor(kind, at, error))), kind,
            checks);
      if (storedAfter.insert(snapshot()).second) {
        laterStoreStores(ordinary, scenario, world, checks);
      }
      ++cases;
      if (!checks.failures().empty()) {
        out.failures += "call " + std::to_string(at + 1) + " of " +
                        std::to_string(listing.calls.size()) + " (" + call.name + " from " +
                        call.caller + ") error " + std::to_string(error) + ":\n" +
                        checks.failures();
      }
    }
  }
  std::cerr << scenario.name << ": " << listing.calls.size() << " calls, " << cases << " cases, "
            << storedAfter.size() << " later stores\n";
  return out;
}

class Win32EveryCallFault : public testing::TestWithParam<Row> {};

// The record reads as the old best or the new one, keeps its attributes, and the chat tells the
// truth, whichever Win32 call fails or ends the process.
TEST_P(Win32EveryCallFault, HoldsOldOrNew) {
  const Row row = GetParam();
  const testing_support::ScopedWorkDir world;
  const Sweep result = sweep(row.scenario, row.kind);
  EXPECT_EQ(result.failures, "");
  if (!result.skipped.empty()) {
    GTEST_SKIP() << result.skipped;
  }
}

// A load, a new best through the pending file and in place, over a hard-linked record, of
// another owner and through a link that leads nowhere, a slower run and a reset: each Windows
// call they make (the shapes that cannot be made here skip, saying why). Every Wine process
// costs a third of a second, so the rest stay the Linux test's and the fault table's: the other
// in-place and read-only cases take the same calls; Windows has no permission bits for a folder
// (FolderNotWritable) and makes no symbolic link without a privilege (Cleanup's pending link).
// A call failing for good while the others work is the Linux test's too (FailKindAfter).
std::vector<Row> allRows() {
  const std::set<std::string> kPlayed = {"Load",  "NewBest",    "InPlaceShorter", "SlowerRun",
                                         "Reset", "HardLinked", "OtherOwner",     "DanglingLink"};
  std::vector<Row> rows;
  for (const Scenario& scenario : kScenarios) {
    if (!kPlayed.contains(scenario.name)) {
      continue;
    }
    for (const FaultKind kind : {FaultKind::Kill, FaultKind::Once, FaultKind::FromThenOn}) {
      rows.push_back({scenario, kind});
    }
  }
  return rows;
}

[[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) {
  *os << row.scenario.name;
}

INSTANTIATE_TEST_SUITE_P(Record, Win32EveryCallFault, testing::ValuesIn(allRows()), rowName);

}  // namespace
