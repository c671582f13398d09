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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "ChildProcess.h"
#include "RecordCases.h"
#include "Skydash.h"
#include "WorkDir.h"
#include "platform/Subprocess.h"

namespace fs = std::filesystem;
using namespace record_cases;
using testing_support::ChildChecks;

namespace {

constexpr int kTimeoutSeconds = 30;

// --- the faults ------------------------------------------------------------------------------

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
  return std::string(info.param.scenario.name) + "_" + kindName(info.param.kind) +
         (info.param.unprivileged ? "_Unprivileged" : "_AsIs");
}

// --- running the driver ----------------------------------------------------------------------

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

// Every call of one scenario faulted with one kind of fault; a description of each case that
// broke a rule.
std::string sweep(const Tools& tools, const Scenario& scenario, FaultKind kind) {
  const fs::path trace = fs::absolute("trace");
  if (const std::string why = cannotMakeHere(scenario); !why.empty()) {
    testing_support::skipChild(why);
  }
  const World world = makeWorld(scenario);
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
      ChildChecks checks;
      const auto injections = injectionsFor(calls, at, kind, error, scenario.forceInPlace);
      judge(scenario, world, played(underStrace(tools, scenario, trace, injections)), kind, checks);
      judgeLeftovers(scenario, checks);
      const Driver driver = [&tools](const std::vector<std::string>& arguments) {
        return host::runSubprocess(tools.driver, arguments, driverOptions(tools));
      };
      laterStoreStores(driver, scenario, world, checks);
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
      for (const FaultKind kind : kFaultKinds) {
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
