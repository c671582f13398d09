/*
 * Tests how the plugin restores, stores and clears its all-time best in the record file, each test
 * building a TimerWorld that owns a plugin and the record and pending paths. Restore cases feed
 * raw bytes and check the parsed best, that the file is left as written and that the stream is
 * closed. Store cases check the exact text written, that a store never makes the record on disk
 * worse, and how leftover files at the pending names are handled. Tests that set a per-process
 * file-size limit or age files run their checks through runInChild, and ChildChecks gathers their
 * failures as text that EXPECT_CHILD_PASSES checks.
 */
#include <gtest/gtest.h>

#include "CaseName.h"
#include "ForeignLocale.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

#include "ChildChecks.h"
#include "ChildProcess.h"
#include "TimerWorld.h"

using namespace skydash;
using namespace std::string_literals;

namespace fs = std::filesystem;
using testing_support::kPendingPath;
using testing_support::kRecordPath;
using testing_support::TimerWorld;

namespace {

// --- restoring -------------------------------------------------------------------------------

struct RestoreCase {
  const char* name;
  std::optional<std::string> content;  // nothing: no record file
  // The plugin's allTimeBest after onLoad; -1 stands for no usable record, whether the file is
  // missing, blank or unreadable.
  float expected;
};
PRINT_CASE_AS(RestoreCase, name)

class RecordRestore : public testing::TestWithParam<RestoreCase> {};

// onLoad must only read. Comparing record() with the optional content shows that a missing file is
// not created and a present one is not rewritten, and the stream must be closed again afterwards.
TEST_P(RecordRestore, GivesTheBestLeavesTheFile) {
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
        RestoreCase{"SignOnly", "-", -1.0f},
        // As Notepad saves it: past UTF-8's mark; UTF-16 read as the text it holds.
        RestoreCase{"Utf8Mark",
                    "\xEF\xBB\xBF"
                    "2.25",
                    2.25f},
        RestoreCase{"Utf8MarkThenBlanks",
                    "\xEF\xBB\xBF"
                    " 2.25\r\n",
                    2.25f},
        RestoreCase{"BrokenUtf8Mark",
                    "\xEF\xBB"
                    "2.25",
                    -1.0f},
        RestoreCase{"Utf16Le",
                    "\xFF\xFE"
                    "2\0.\0"
                    "2\0"
                    "5\0"s,
                    2.25f},
        RestoreCase{"Utf16Be",
                    "\xFE\xFF\0"
                    "2\0.\0"
                    "2\0"
                    "5"s,
                    2.25f},
        RestoreCase{"Utf16LeBlanksAndText",
                    "\xFF\xFE \0"
                    "2\0.\0"
                    "5\0 \0x\0"s,
                    2.5f},
        RestoreCase{"Utf16LeLineEnd",
                    "\xFF\xFE"
                    "2\0.\0"
                    "5\0\r\0\n\0"s,
                    2.5f},
        RestoreCase{"Utf16BeyondAsciiEndsTheNumber",
                    "\xFF\xFE"
                    "2\0\x35\x01"
                    "5\0"s,
                    2.0f},
        RestoreCase{"Utf16OddLastByte",
                    "\xFF\xFE"
                    "3\0"
                    "5"s,
                    3.0f},
        RestoreCase{"Utf16ExponentWithoutDigits",
                    "\xFF\xFE"
                    "2\0e\0"s,
                    -1.0f},
        RestoreCase{"Utf16MarkOnly", "\xFF\xFE", -1.0f}),
    testing_support::ByName());

// "abc" restores as -1, so the first finished run (clock 10 to 13.5, so 3.5 s) counts as a new
// best and replaces the unreadable text with "3.5".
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
  // Passed straight to storeAllTimeBest.
  float best;
  // The whole expected file content, byte for byte.
  const char* bytes;
};
PRINT_CASE_AS(StoreCase, name)

class RecordStore : public testing::TestWithParam<StoreCase> {};

// The record starts out longer than any stored number, so an exact match shows the file is cut to
// the new text rather than overwritten at its start. No file may remain at the pending name.
TEST_P(RecordStore, WritesOneNumberWithSixSignificantDigitsAndNoLineEnd) {
  TimerWorld world;
  world.writeRecord("an older, longer text that holds no number");
  EXPECT_TRUE(world.plugin->storeAllTimeBest(GetParam().best));
  EXPECT_EQ(world.record(), GetParam().bytes);
  EXPECT_FALSE(fs::exists(kPendingPath));
  EXPECT_FALSE(world.plugin->dataFile.is_open());
}

// Six significant digits with trailing zeros dropped: 2.3456789 becomes "2.34568", 2.0 becomes
// "2", 1234567 switches to exponent form "1.23457e+06", and 0.00001 becomes "1e-05".
INSTANTIATE_TEST_SUITE_P(Values, RecordStore,
                         testing::Values(StoreCase{"Fraction", 1.5f, "1.5"},
                                         StoreCase{"Whole", 2.0f, "2"},
                                         StoreCase{"Hundred", 100.0f, "100"},
                                         StoreCase{"Rounded", 2.3456789f, "2.34568"},
                                         StoreCase{"Large", 1234567.0f, "1.23457e+06"},
                                         StoreCase{"Small", 0.00001f, "1e-05"},
                                         StoreCase{"Zero", 0.0f, "0"}),
                         testing_support::ByName());

// A second, separate instance reads the same record, so the restored best is the six-digit text
// "2.34568" and not the run's full float.
TEST(RecordStore, StoreThenRestoreKeepsSixSignificantDigits) {
  TimerWorld world;
  EXPECT_TRUE(world.plugin->storeAllTimeBest(2.3456789f));
  Skydash fresh{};
  fresh.restoreAllTimeBest();
  EXPECT_EQ(fresh.allTimeBest, 2.34568f);
}

// No record is written first, so the file does not exist before the store.
TEST(RecordStore, CreatesAMissingRecord) {
  TimerWorld world;
  EXPECT_TRUE(world.plugin->storeAllTimeBest(4.0f));
  EXPECT_EQ(world.record(), "4");
}

// The record as it stands at the store decides: it is never made worse, compared at the six
// digits it keeps.
struct AgainstStoredCase {
  const char* name;
  // The record's text just before the store.
  const char* recordNow;
  // Set as the plugin's allTimeBest and also passed to the store.
  float best;
  const char* recordAfter;
  // The store updates the field too: a better stored record replaces the passed best, for example
  // "1" against 2.0 gives 1.0.
  float allTimeBestAfter;
};
PRINT_CASE_AS(AgainstStoredCase, name)

class RecordStoreAgainstStored : public testing::TestWithParam<AgainstStoredCase> {};

// The store returns true both when it keeps the record and when it replaces it.
TEST_P(RecordStoreAgainstStored, KeepsNoWorse) {
  const AgainstStoredCase& c = GetParam();
  TimerWorld world;
  world.writeRecord(c.recordNow);
  world.plugin->allTimeBest = c.best;
  EXPECT_TRUE(world.plugin->storeAllTimeBest(c.best));
  EXPECT_EQ(world.record(), c.recordAfter);
  EXPECT_EQ(world.plugin->allTimeBest, c.allTimeBestAfter);
}

// Worked cases: 2.345681 formats as "2.34568", the same as the stored text, so the record stays
// and the field takes the parsed 2.34568f. 1234568 also formats as the stored "1.23457e+06", but
// that text parses to 1234570, which is worse, so the field keeps 1234568. "2.34569" is worse than
// 2.34568 and is replaced. A negative record counts as none and is replaced, while "0" is kept.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordStoreAgainstStored,
    testing::Values(
        AgainstStoredCase{"BetterIsKept", "1", 2.0f, "1", 1.0f},
        AgainstStoredCase{"ZeroIsKept", "0", 2.0f, "0", 0.0f},
        AgainstStoredCase{"EqualIsKept", "2", 2.0f, "2", 2.0f},
        AgainstStoredCase{"SameSixDigitsIsKept", "2.34568", 2.345681f, "2.34568", 2.34568f},
        // The record keeps its text, but the timer shows the better of the two.
        AgainstStoredCase{"SameSixDigitsButWorseShowsTheRun", "1.23457e+06", 1234568.0f,
                          "1.23457e+06", 1234568.0f},
        AgainstStoredCase{"WorseIsReplaced", "5", 2.0f, "2", 2.0f},
        AgainstStoredCase{"NextSixDigitsIsReplaced", "2.34569", 2.34568f, "2.34568", 2.34568f},
        AgainstStoredCase{"NegativeIsReplaced", "-0.5", 2.0f, "2", 2.0f},
        AgainstStoredCase{"NoNumberIsReplaced", "abc", 2.0f, "2", 2.0f},
        AgainstStoredCase{"EmptyIsReplaced", "", 2.0f, "2", 2.0f}),
    testing_support::ByName());

// Both leftovers were just written, so neither is old enough to be taken. The store must still
// succeed, leave both files as they were, and leave nothing at ".2".
TEST(RecordStore, LeftoverPendingFilesDoNotBlockTheStore) {
  TimerWorld world;
  world.writeRecord("5");
  testing_support::writeFile(kPendingPath, "left");
  testing_support::writeFile(kPendingPath.string() + ".1", "over");
  EXPECT_TRUE(world.plugin->storeAllTimeBest(2.0f));
  EXPECT_EQ(world.record(), "2");
  EXPECT_EQ(testing_support::readFile(kPendingPath), "left");
  EXPECT_EQ(testing_support::readFile(kPendingPath.string() + ".1"), "over");
  EXPECT_FALSE(fs::exists(kPendingPath.string() + ".2"));
}

// Runs whose times share their six digits: the result line's all-time best is never worse than
// the session best, however the record rounds them.
TEST(RecordStore, AFasterRunNeverShowsAWorseAllTimeBest) {
  // Both runs format as "1e+06", which parses to 1000000, worse than either run. The stored text
  // therefore never changes, yet the chat line shows the faster run as the all-time best.
  TimerWorld world;
  world.plugin->onLoad();
  for (const float run : {999999.875f, 999999.625f}) {
    world.startRunAt(0.0f);
    world.hitCeilingAt(run);
  }
  EXPECT_EQ(world.chatTexts().back(),
            "Time to ceiling: 999999.625 s. Best time (Session): 999999.625 s. All Time Best: "
            "999999.625 s");
  EXPECT_EQ(world.record(), "1e+06");
}

// Every pending name held by a leftover too new to be stale (another game's store may be under
// way): the store writes the record in place (no pending name was free), touches no leftover,
// and on a full disk leaves the old record whole.
std::string storeWithEveryPendingNameHeld(bool fullDisk) {
  // Every name from the base pending path up to PENDING_RECORD_NAMES - 1 gets a freshly written
  // file. In full-disk mode the file-size limit is 0, so an in-place write cannot add bytes, and
  // the record must still read "5.5". On Windows that mode is skipped.
  testing_support::ChildChecks checks;
  TimerWorld world;
  world.writeRecord("5.5");
  // Name n is the pending path itself for n = 0 and the path plus "." and n otherwise.
  for (int n = 0; n < PENDING_RECORD_NAMES; ++n) {
    testing_support::writeFile(kPendingPath.string() + (n == 0 ? "" : "." + std::to_string(n)),
                               "left");
  }
  if (fullDisk) {
#if defined(_WIN32)
    testing_support::skipChild("needs a per-process file-size limit");
#else
    testing_support::limitFileSize(0);
#endif
  }
  // The store reports true in both modes, even when the full disk keeps the old record.
  EXPECT_TRUE(world.plugin->storeAllTimeBest(2.0f));
  const std::string expected = fullDisk ? "5.5" : "2";
  checks.equal(world.record().value_or("<none>"), expected, "record");
  int entries = 0;
  // Exactly the record plus one file per pending name must remain: no file is added or deleted,
  // and every leftover still holds "left".
  for (const auto& entry : fs::directory_iterator(kRecordPath.parent_path())) {
    ++entries;
    if (entry.path() != kRecordPath) {
      checks.equal(testing_support::readFile(entry.path()).value_or("<unreadable>"),
                   std::string("left"), entry.path().string());
    }
  }
  checks.equal(entries, PENDING_RECORD_NAMES + 1, "entries in the data folder");
  return checks.failures();
}

// A stale file at the pending name, an hour old: taken for the store's own when it holds what a
// store leaves (nothing, or a best's whole text), and left alone, its name skipped, when it holds
// anything else; a young one is never taken.
struct LeftoverCase {
  // What the leftover at the pending name holds.
  std::string text;
  // Whether the text is exactly what a store could have left, and so may be taken once it is
  // stale.
  bool ours;
};

// Each listed best is taken as ours, along with the empty text. Its cut-off prefixes and decorated
// forms are not, nor are the other spellings and the forty-digit run.
std::vector<LeftoverCase> leftoverCases() {
  const std::vector<std::string> texts = {"0",           "2",     "1.5",         "2.34568",
                                          "59.99",       "1e-05", "1.23457e+06", "3.40282e+38",
                                          "0.000123457", "999999"};
  std::vector<LeftoverCase> cases = {{"", true}};
  for (const std::string& text : texts) {
    cases.push_back({text, true});
    // No store leaves a text cut off within (one that ends before a digit), or more than one.
    for (std::size_t size = 1; size < text.size(); ++size) {
      // Only prefixes ending in a non-digit are added. For "1.5", size 1 gives "1", which is
      // itself a valid best and is skipped, while size 2 gives "1." and is added as not ours.
      if (!std::isdigit(static_cast<unsigned char>(text[size - 1]))) {
        cases.push_back({text.substr(0, size), false});
      }
    }
    // Decorations no store writes: a line end, a leading blank, a unit suffix, a sign, an extra
    // ".0", a leading word, or a minus. For "0", the minus form gives "-0".
    for (const std::string& more : {text + "\n", " " + text, text + " s", "+" + text, text + ".0",
                                    "lap " + text, "-" + text}) {
      cases.push_back({more, false});
    }
  }
  for (const char* other : {"nan", "inf", "-1", "0x1p3", "2,5",
                            "\xEF\xBB\xBF"
                            "2"}) {
    cases.push_back({other, false});
  }
  // Forty digits is longer than any six-significant-digit text, so it is not ours even though it
  // is all digits.
  cases.push_back({std::string(40, '1'), false});
  return cases;
}

// Each case gets a fresh world whose record "5e+06" is worse than 2, so the store always writes
// "2". The leftover's text decides only whether the pending name is taken or skipped, and either
// way no ".1" may be created.
std::string storeBesideStaleFiles(bool young) {
  testing_support::ChildChecks checks;
  for (const LeftoverCase& c : leftoverCases()) {
    TimerWorld world;
    world.writeRecord("5e+06");
    testing_support::writeFile(kPendingPath, c.text);
    if (!young) {
      // Ages the leftover by an hour so that it counts as stale; young cases keep their fresh
      // timestamp.
      fs::last_write_time(kPendingPath, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const bool taken = c.ours && !young;
    checks.check(world.plugin->storeAllTimeBest(2.0f), "the store says it kept nothing");
    const std::string what = "\"" + c.text + "\"";
    checks.equal(world.record().value_or("<none>"), std::string("2"), "record beside " + what);
    checks.equal(testing_support::readFile(kPendingPath).value_or("<none>"),
                 taken ? std::string("<none>") : c.text, "the pending name that held " + what);
    checks.check(!fs::exists(kPendingPath.string() + ".1"),
                 "a second pending file is left beside " + what);
  }
  return checks.failures();
}

TEST(RecordStore, OnlyAStaleLeftoverHoldingWhatAStoreWritesIsTaken) {
  EXPECT_CHILD_PASSES(testing_support::runInChild([] { return storeBesideStaleFiles(false); }));
}

TEST(RecordStore, AYoungFileAtThePendingNameIsNeverTaken) {
  EXPECT_CHILD_PASSES(testing_support::runInChild([] { return storeBesideStaleFiles(true); }));
}

TEST(RecordStore, EveryPendingNameHeldWritesInPlace) {
  EXPECT_CHILD_PASSES(
      testing_support::runInChild([] { return storeWithEveryPendingNameHeld(false); }));
}

TEST(RecordStore, EveryPendingNameHeldOnAFullDiskLeavesTheRecordWhole) {
  EXPECT_CHILD_PASSES(
      testing_support::runInChild([] { return storeWithEveryPendingNameHeld(true); }));
}

TEST(RecordLocale, TextIsTheSameWhateverTheUsersLocale) {
  // The foreign locale stays set until this scope ends, and the inner block makes sure the world
  // and its stream are gone before it is restored.
  const testing_support::ScopedForeignLocale foreign;
  {
    TimerWorld world;  // the instance and its stream are made under the foreign locale
    EXPECT_TRUE(world.plugin->storeAllTimeBest(1234.5f));
    // The text uses a '.' and no digit grouping whatever the locale, so 1234.5 is written as
    // "1234.5" and reads back as the same float.
    EXPECT_EQ(world.record(), "1234.5");
    world.plugin->restoreAllTimeBest();
    EXPECT_EQ(world.plugin->allTimeBest, 1234.5f);
    // 2.5 beats the stored 1234.5, so this store also shows that the comparison reads the stored
    // text correctly under the foreign locale.
    EXPECT_TRUE(world.plugin->storeAllTimeBest(2.5f));
    EXPECT_EQ(world.record(), "2.5");
  }
}

// --- clearing --------------------------------------------------------------------------------

TEST(RecordClear, EmptiesOrCreatesTheRecordAndChangesNoField) {
  // The same checks run with and without an existing record. Either way the file ends up present
  // and empty, the store reports true, and allTimeBest keeps 1.5.
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "record existed" : "no record");
    TimerWorld world;
    if (existed) {
      world.writeRecord("1.5");
    }
    world.plugin->allTimeBest = 1.5f;
    EXPECT_TRUE(world.plugin->clearStoredBest());
    EXPECT_EQ(world.record(), "");
    EXPECT_EQ(world.plugin->allTimeBest, 1.5f);
    EXPECT_FALSE(world.plugin->dataFile.is_open());
  }
}

}  // namespace
