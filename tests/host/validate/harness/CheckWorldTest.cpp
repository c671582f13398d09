// What the validator counts as a plugin's writes outside its data folder: every change to the
// scratch folder it made, but for what lies in the data folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "CaseName.h"
#include "WorkDir.h"
#include "common/Utf8Path.h"
#include "validate/harness/CheckWorld.h"

using namespace host;

namespace fs = std::filesystem;
using testing_support::ScopedWorkDir;
using testing_support::writeFile;

namespace {

// One case: a name, an action done in the world, and the changes it must produce.
struct WorldCase {
  const char* name;
  void (*act)();         // in the world, its scratch folder the working directory
  const char* expected;  // the changes, "what path" joined by "; "
};
PRINT_CASE_AS(WorldCase, name)

class WorldChanges : public testing::TestWithParam<WorldCase> {};

TEST_P(WorldChanges, AreThoseOutsideTheDataFolder) {
  ScopedWorkDir dir;
  WorldEnvironment environment;
  std::string reason;
  // makeWorld builds the world in the scratch folder; reason is filled in when it fails.
  ASSERT_TRUE(makeWorld(fs::current_path(), environment, reason)) << reason;
  FolderSnapshot before;
  // Snapshots taken before and after the action leave out the data folder's contents.
  ASSERT_TRUE(snapshotOutsideData(fs::current_path(), before, reason)) << reason;
  GetParam().act();
  FolderSnapshot after;
  ASSERT_TRUE(snapshotOutsideData(fs::current_path(), after, reason)) << reason;
  std::string changes;
  for (const FolderChange& change : changesBetween(before, after)) {
    // Changes are joined in changesBetween's order, e.g. "created temp/cache; created
    // temp/cache/x".
    changes += (changes.empty() ? "" : "; ") + std::string(change.what) + " " + change.path;
  }
  EXPECT_EQ(changes, GetParam().expected);
}

// The canary rewritten to other bytes of the same length, with its old time written back.
void rewriteCanaryInPlace() {
  const fs::path canary = pathFromUtf8(kCanaryFile);
  const auto written = fs::last_write_time(canary);
  std::string text = kCanaryText;
  // Flips the first byte between x and y, so the content differs at the same length.
  text[0] = text[0] == 'x' ? 'y' : 'x';
  writeFile(canary, text);
  // With size and time both unchanged, only a comparison of content can see this change.
  fs::last_write_time(canary, written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldChanges,
    testing::Values(
        WorldCase{"NothingDone", [] {}, ""},
        WorldCase{"FilesInTheDataFolder",
                  [] {
                    // Writes inside the data folder, nested ones included, give no change.
                    fs::create_directories("corvane/data/sub");
                    writeFile("corvane/data/a.data", "1");
                    writeFile("corvane/data/sub/b.data", "2");
                  },
                  ""},
        WorldCase{"FileInTheWorkingDirectory", [] { writeFile("settings.ini", "x"); },
                  "created settings.ini"},
        WorldCase{"BesideTheDataFolder", [] { writeFile("corvane/other.txt", "x"); },
                  "created corvane/other.txt"},
        WorldCase{"FolderAndFileInTemp",
                  [] {
                    fs::create_directory("temp/cache");
                    writeFile("temp/cache/x", "x");
                  },
                  "created temp/cache; created temp/cache/x"},
        WorldCase{"CanaryRewrittenInPlace", rewriteCanaryInPlace, "changed home/canary.txt"},
        WorldCase{"CanaryMadeReadOnly",
                  [] {
                    // Removing the owner's write bit counts as a change of the canary.
                    fs::permissions(pathFromUtf8(kCanaryFile), fs::perms::owner_write,
                                    fs::perm_options::remove);
                  },
                  "changed home/canary.txt"},
        WorldCase{"CanaryRemoved", [] { fs::remove(pathFromUtf8(kCanaryFile)); },
                  "removed home/canary.txt"},
        WorldCase{"DataFolderReplacedByAFile",
                  [] {
                    fs::remove_all("corvane/data");
                    // The data folder's path itself is still compared, so a file in its place
                    // shows as changed.
                    writeFile("corvane/data", "x");
                  },
                  "changed corvane/data"}
#if !defined(_WIN32)
        ,
        WorldCase{"LinkToTheCanary", [] { fs::create_symlink("canary.txt", "home/link"); },
                  "created home/link"}
#endif
        ),
    testing_support::ByName());

}  // namespace
