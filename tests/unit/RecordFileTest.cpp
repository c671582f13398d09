#include <gtest/gtest.h>

#include "CaseName.h"

#include <cmath>
#include <filesystem>
#include <locale>

#include "ChildProcess.h"
#include "TimerWorld.h"

namespace fs = std::filesystem;
using testing_support::ChildChecks;
using testing_support::kRecordPath;
using testing_support::runInChild;
using testing_support::TimerWorld;

namespace {

// --- restoring -------------------------------------------------------------------------------

struct RestoreCase {
  const char* name;
  std::optional<std::string> content;  // nothing: no record file
  float expected;
};
PRINT_CASE_AS(RestoreCase, name)

class RecordRestore : public testing::TestWithParam<RestoreCase> {};

TEST_P(RecordRestore, GivesTheAllTimeBestAndLeavesTheFileAlone) {
  const RestoreCase& c = GetParam();
  TimerWorld world;
  if (c.content) {
    world.writeRecord(*c.content);
  }
  world.plugin->onLoad();
  EXPECT_EQ(world.plugin->allTimeBest, c.expected);
  EXPECT_EQ(world.record(), c.content);
  EXPECT_FALSE(world.plugin->dataFile.is_open());
}

INSTANTIATE_TEST_SUITE_P(
    Contents, RecordRestore,
    testing::Values(
        RestoreCase{"Missing", std::nullopt, -1.0f}, RestoreCase{"Empty", "", -1.0f},
        RestoreCase{"WhitespaceOnly", " \t\n\r\v\f", -1.0f}, RestoreCase{"Plain", "1.5", 1.5f},
        RestoreCase{"LineEnd", "1.5\n", 1.5f}, RestoreCase{"LeadingBlanks", "  1.5", 1.5f},
        RestoreCase{"TrailingText", "2.25 abc", 2.25f},
        RestoreCase{"SixDigits", "2.34568", 2.34568f},
        RestoreCase{"Exponent", "1.23457e+06", 1234570.0f}, RestoreCase{"MinusOne", "-1", -1.0f},
        RestoreCase{"NegativeBest", "-0.5", -0.5f}, RestoreCase{"Zero", "0", 0.0f},
        // Unreadable records count as none rather than as an unbeatable 0.
        RestoreCase{"ExponentWithoutDigits", "2.25end", -1.0f},
        RestoreCase{"Letters", "abc", -1.0f}, RestoreCase{"TooLargeForAFloat", "1e39", -1.0f},
        RestoreCase{"SignOnly", "-", -1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordRestore, MissingDataFolderRestoresNothingAndCreatesNothing) {
  TimerWorld world(/*withDataFolder=*/false);
  world.plugin->onLoad();
  EXPECT_EQ(world.plugin->allTimeBest, -1.0f);
  EXPECT_FALSE(fs::exists("corvane"));
}

TEST(RecordRestore, UnreadableRecordIsReplacedByTheNextBest) {
  TimerWorld world;
  world.writeRecord("abc");
  world.plugin->onLoad();
  world.startRunAt(10.0f);
  world.hitCeilingAt(13.5f);
  EXPECT_EQ(world.plugin->allTimeBest, 3.5f);
  EXPECT_EQ(world.record(), "3.5");
}

// --- storing ---------------------------------------------------------------------------------

struct StoreCase {
  const char* name;
  float best;
  const char* bytes;
};
PRINT_CASE_AS(StoreCase, name)

class RecordStore : public testing::TestWithParam<StoreCase> {};

TEST_P(RecordStore, WritesOneNumberWithSixSignificantDigitsAndNoLineEnd) {
  TimerWorld world;
  world.writeRecord("99.5 and an older, longer text");
  world.plugin->storeAllTimeBest(GetParam().best);
  EXPECT_EQ(world.record(), GetParam().bytes);
  EXPECT_FALSE(fs::exists("corvane/data/skydash.data.tmp"));
  EXPECT_FALSE(world.plugin->dataFile.is_open());
}

INSTANTIATE_TEST_SUITE_P(Values, RecordStore,
                         testing::Values(StoreCase{"Fraction", 1.5f, "1.5"},
                                         StoreCase{"Whole", 2.0f, "2"},
                                         StoreCase{"Hundred", 100.0f, "100"},
                                         StoreCase{"Rounded", 2.3456789f, "2.34568"},
                                         StoreCase{"Large", 1234567.0f, "1.23457e+06"},
                                         StoreCase{"Small", 0.00001f, "1e-05"},
                                         StoreCase{"Zero", 0.0f, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordStore, StoreThenRestoreKeepsSixSignificantDigits) {
  TimerWorld world;
  world.plugin->storeAllTimeBest(2.3456789f);
  Skydash fresh{};
  fresh.restoreAllTimeBest();
  EXPECT_EQ(fresh.allTimeBest, 2.34568f);
}

TEST(RecordStore, CreatesAMissingRecordButNotAMissingFolder) {
  {
    TimerWorld world;
    world.plugin->storeAllTimeBest(4.0f);
    EXPECT_EQ(world.record(), "4");
  }
  {
    TimerWorld world(/*withDataFolder=*/false);
    world.plugin->storeAllTimeBest(4.0f);
    EXPECT_FALSE(fs::exists("corvane"));
  }
}

TEST(RecordStore, RecordReplacedByAFolderIsLeftAlone) {
  TimerWorld world;
  fs::create_directory(kRecordPath);
  world.plugin->storeAllTimeBest(4.0f);
  EXPECT_TRUE(fs::is_directory(kRecordPath));
  EXPECT_FALSE(fs::exists("corvane/data/skydash.data.tmp"));
  world.plugin->restoreAllTimeBest();
  EXPECT_EQ(world.plugin->allTimeBest, -1.0f);
}

// A comma as the decimal point and '.' grouping in threes, as some user locales have.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(RecordLocale, TextIsTheSameWhateverTheGlobalLocale) {
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  {
    TimerWorld world;  // the instance and its stream are made under the foreign locale
    world.plugin->storeAllTimeBest(2.5f);
    EXPECT_EQ(world.record(), "2.5");
    world.plugin->storeAllTimeBest(1234.5f);
    EXPECT_EQ(world.record(), "1234.5");
    world.plugin->restoreAllTimeBest();
    EXPECT_EQ(world.plugin->allTimeBest, 1234.5f);
  }
  std::locale::global(previous);
}

// --- clearing --------------------------------------------------------------------------------

TEST(RecordClear, EmptiesOrCreatesTheRecordAndChangesNoField) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "record existed" : "no record");
    TimerWorld world;
    if (existed) {
      world.writeRecord("1.5");
    }
    world.plugin->allTimeBest = 1.5f;
    world.plugin->clearStoredBest();
    EXPECT_EQ(world.record(), "");
    EXPECT_EQ(world.plugin->allTimeBest, 1.5f);
    EXPECT_FALSE(world.plugin->dataFile.is_open());
  }
}

// --- injected faults -------------------------------------------------------------------------

// Permission bits do not stop root, so these run as an unprivileged user in a child process.
std::string readOnlyRecordScenario(void (*act)(TimerWorld&), const std::string& expectedRecord,
                                   float expectedAllTimeBest) {
  ChildChecks checks;
  TimerWorld world;
  world.writeRecord("3");
  fs::permissions(kRecordPath,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  act(world);
  checks.equal(world.record().value_or("<missing>"), expectedRecord, "record");
  checks.equal(world.plugin->allTimeBest, expectedAllTimeBest, "allTimeBest");
  checks.check(!fs::exists("corvane/data/skydash.data.tmp"), "no temporary file is left");
  return checks.failures();
}

TEST(RecordFaults, ReadOnlyRecordIsNotRestored) {
  EXPECT_CHILD_PASSES(testing_support::runUnprivilegedInChild([] {
    return readOnlyRecordScenario([](TimerWorld& world) { world.plugin->onLoad(); }, "3", -1.0f);
  }));
}

TEST(RecordFaults, ReadOnlyRecordKeepsItsContentWhenANewBestComes) {
  EXPECT_CHILD_PASSES(testing_support::runUnprivilegedInChild([] {
    return readOnlyRecordScenario(
        [](TimerWorld& world) {
          world.startRunAt(10.0f);
          world.hitCeilingAt(12.0f);
        },
        "3", 2.0f);
  }));
}

TEST(RecordFaults, ReadOnlyRecordSurvivesAReset) {
  EXPECT_CHILD_PASSES(testing_support::runUnprivilegedInChild([] {
    return readOnlyRecordScenario([](TimerWorld& world) { world.plugin->resetAllTimeBest(); }, "3",
                                  -1.0f);
  }));
}

TEST(RecordFaults, FullDiskAtTheStoreKeepsTheOldRecord) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a per-process file-size limit";
#else
  EXPECT_CHILD_PASSES(runInChild([] {
    ChildChecks checks;
    TimerWorld world;
    world.writeRecord("3");
    world.plugin->onLoad();
    testing_support::limitFileSize(1);
    world.startRunAt(10.0f);
    world.hitCeilingAt(12.3456789f);
    checks.equal(world.record().value_or("<missing>"), std::string("3"), "record");
    checks.check(!fs::exists("corvane/data/skydash.data.tmp"), "no temporary file is left");
    checks.check(world.plugin->dataFile.fail(), "the failure stays in the stream's state");
    checks.equal(world.chatTexts().back(),
                 std::string("Time to ceiling: 2.346 s. Best time (Session): 2.346 s. All Time "
                             "Best: 2.346 s"),
                 "result line");
    // The plugin goes on working once the disk has room again.
    testing_support::limitFileSize(testing_support::unlimitedFileSize());
    world.startRunAt(20.0f);
    world.hitCeilingAt(21.5f);
    checks.equal(world.record().value_or("<missing>"), std::string("1.5"), "record after");
    return checks.failures();
  }));
#endif
}

}  // namespace
