// Faults of the file system injected under a running timer: each must leave the old record as
// it was, post nothing but the usual lines, and leave the timer working once the fault is gone.
#include <gtest/gtest.h>

#include <filesystem>

#include "CaseName.h"
#include "ChildProcess.h"
#include "TimerWorld.h"

namespace fs = std::filesystem;
using testing_support::ChildChecks;
using testing_support::kRecordPath;
using testing_support::TimerWorld;

namespace {

struct FaultCase {
  const char* name;
  void (*inject)();
  void (*clear)();
  const char* recordDuringFault;  // "<none>": no record file; "<folder>": a folder in its place
  bool needsPermissionsToBind;    // run as an unprivileged user (root ignores permission bits)
};
PRINT_CASE_AS(FaultCase, name)

const FaultCase kFaults[] = {
    {"DataFolderMissing", [] { fs::remove_all("corvane/data"); },
     [] { fs::create_directories("corvane/data"); }, "<none>", false},
    {"RecordReadOnly",
     [] { fs::permissions(kRecordPath, fs::perms::owner_read | fs::perms::others_read); },
     [] { fs::permissions(kRecordPath, fs::perms::owner_read | fs::perms::owner_write); }, "3",
     true},
    {"RecordReplacedByAFolder",
     [] {
       fs::remove(kRecordPath);
       fs::create_directory(kRecordPath);
     },
     [] { fs::remove(kRecordPath); }, "<folder>", false},
#if !defined(_WIN32)
    {"DiskFullAtTheStore", [] { testing_support::limitFileSize(0); },
     [] { testing_support::limitFileSize(testing_support::unlimitedFileSize()); }, "3", false},
#endif
};

class InjectedFault : public testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFault, KeepsTheRecordAndTheTimerWorkingSilently) {
  const FaultCase& fault = GetParam();
  const auto run = fault.needsPermissionsToBind ? testing_support::runUnprivilegedInChild
                                                : testing_support::runInChild;
  EXPECT_CHILD_PASSES(run([&fault] {
    ChildChecks checks;
    TimerWorld world;
    world.writeRecord("3");
    world.plugin->onLoad();
    world.plugin->toggleTimer();
    world.game.clearChat();

    auto record = [&world] {
      return fs::is_directory(kRecordPath) ? std::string("<folder>")
                                           : world.record().value_or("<none>");
    };
    fault.inject();
    world.startRunAt(10.0f);  // a new best, which cannot be stored
    world.hitCeilingAt(12.0f);
    world.startRunAt(20.0f);
    world.hitCeilingAt(22.5f);
    checks.equal(record(), std::string(fault.recordDuringFault), "record during the fault");
    fault.clear();

    world.startRunAt(30.0f);
    world.hitCeilingAt(31.5f);
    checks.equal(record(), std::string("1.5"), "record afterwards");
    const std::vector<std::string> expected = {
        "Skydash Started...hurry!",
        "Time to ceiling: 2.000 s. Best time (Session): 2.000 s. All Time Best: 2.000 s",
        "Skydash Started...hurry!",
        "Time to ceiling: 2.500 s. Best time (Session): 2.000 s. All Time Best: 2.000 s",
        "Skydash Started...hurry!",
        "Time to ceiling: 1.500 s. Best time (Session): 1.500 s. All Time Best: 1.500 s",
    };
    checks.check(world.chatTexts() == expected, "the chat box shows only the usual lines");
    checks.check(!fs::exists("corvane/data/skydash.data.tmp"), "no temporary file is left");
    return checks.failures();
  }));
}

INSTANTIATE_TEST_SUITE_P(Faults, InjectedFault, testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
