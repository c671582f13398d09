// The scratch folder everyone uses: what it removes, where it leaves the working directory, and
// who owns it after a move.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "CaseName.h"
#include "WorkDir.h"
#include "common/Scratch.h"

using host::ScratchFolder;

namespace fs = std::filesystem;

namespace {

// Makes a folder named name in the current working directory. A failed make is recorded as a test
// failure with its reason, not an abort, so the caller still gets a folder back, which may then
// own nothing.
ScratchFolder madeHere(const char* name) {
  ScratchFolder folder;
  std::string reason;
  EXPECT_TRUE(folder.makeAt(name, reason)) << reason;
  return folder;
}

// What a user of the folder leaves in it before it goes.
struct LeftCase {
  const char* name;
  // Called with the folder's path after it is made and before it is removed, so that each case
  // leaves contents of a different shape: nothing, nested files, or entries whose permissions have
  // been narrowed.
  std::function<void(const fs::path&)> leave;
};

class ScratchFolderLeft : public testing::TestWithParam<LeftCase> {};

// Whatever the case left inside, the removal must succeed, take the folder off the disk and leave
// the object owning nothing.
TEST_P(ScratchFolderLeft, IsRemovedWithIt) {
  testing_support::ScopedWorkDir dir;
  ScratchFolder folder = madeHere("scratch");
  GetParam().leave(folder.path());
  std::string reason;
  EXPECT_TRUE(folder.remove(reason)) << reason;
  EXPECT_FALSE(fs::exists(dir.path() / "scratch"));
  EXPECT_FALSE(folder.owns());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScratchFolderLeft,
    testing::Values(LeftCase{"Nothing", [](const fs::path&) {}},
                    LeftCase{"NestedFiles",
                             [](const fs::path& at) {
                               fs::create_directories(at / "a" / "b");
                               std::ofstream(at / "a" / "b" / "file") << "x";
                             }},
                    LeftCase{"ReadOnlyFile",
                             [](const fs::path& at) {
                               std::ofstream(at / "file") << "x";
                               fs::permissions(at / "file", fs::perms::owner_read);
                             }},
                    LeftCase{"FolderWithoutRights",
                             [](const fs::path& at) {
                               fs::create_directories(at / "locked" / "inner");
                               std::ofstream(at / "locked" / "inner" / "file") << "x";
                               fs::permissions(at / "locked" / "inner", fs::perms::none);
                               // Narrowed last, because once locked lacks owner_exec its entries
                               // can no longer be reached by path, so inner could not have its
                               // rights changed afterwards.
                               fs::permissions(at / "locked", fs::perms::owner_read);
                             }},
                    LeftCase{"ItsOwnRightsTaken",
                             [](const fs::path& at) {
                               std::ofstream(at / "file") << "x";
                               // The folder loses owner_write, and a directory without write
                               // permission does not let its own entries be deleted.
                               fs::permissions(at, fs::perms::owner_read | fs::perms::owner_exec);
                             }}),
    testing_support::ByName());

TEST(ScratchFolder, RemovingAnEnteredFolderGoesBackFirst) {
  testing_support::ScopedWorkDir dir;
  ScratchFolder folder = madeHere("scratch");
  std::string reason;
  ASSERT_TRUE(folder.enter(reason)) << reason;
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder.path()));
  // The working directory is inside the folder here, and the next lines expect remove to go back
  // to dir before the folder goes.
  ASSERT_TRUE(folder.remove(reason)) << reason;
  EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));
  EXPECT_FALSE(fs::exists(dir.path() / "scratch"));
}

TEST(ScratchFolder, TheLastOwnerOfAMovedFolderRemovesIt) {
  testing_support::ScopedWorkDir dir;
  {
    ScratchFolder first = madeHere("scratch");
    // The move passes ownership on: first must own nothing afterwards, so it cannot remove scratch
    // when it is destroyed.
    ScratchFolder second = std::move(first);
    EXPECT_FALSE(first.owns());
    // A moved-from folder can be given a new folder to own, here other.
    first = madeHere("other");
    first = std::move(second);  // "other" goes as its owner takes "scratch"
    EXPECT_FALSE(fs::exists(dir.path() / "other"));
    EXPECT_TRUE(fs::exists(dir.path() / "scratch"));
  }
  // At the scope's end first is the only owner, and its destructor removes scratch; second was
  // emptied by the move and removes nothing.
  EXPECT_FALSE(fs::exists(dir.path() / "scratch"));
}

TEST(ScratchFolder, MakingWhatExistsOrOnAnOwnerFails) {
  testing_support::ScopedWorkDir dir;
  fs::create_directory("taken");
  ScratchFolder folder;
  std::string reason;
  // An existing name fails, the reason names it, and the folder stays unowned.
  EXPECT_FALSE(folder.makeAt("taken", reason));
  EXPECT_NE(reason.find("taken"), std::string::npos) << reason;
  EXPECT_FALSE(folder.owns());
  EXPECT_TRUE(fs::exists("taken"));  // not its to remove

  ScratchFolder owner = madeHere("mine");
  // A folder that already owns one refuses a second makeAt and keeps its path.
  EXPECT_FALSE(owner.makeAt("second", reason));
  EXPECT_FALSE(fs::exists("second"));
  EXPECT_TRUE(fs::equivalent(owner.path(), dir.path() / "mine"));
}

TEST(ScratchFolder, TemporaryFoldersAreNewAndUnderTheTemporaryFolder) {
  ScratchFolder first;
  ScratchFolder second;
  std::string reason;
  ASSERT_TRUE(first.make("skydash-scratch-test", reason)) << reason;
  // Both calls use the same prefix, so the distinct paths checked below show that each make gives
  // a new folder.
  ASSERT_TRUE(second.make("skydash-scratch-test", reason)) << reason;
  EXPECT_NE(first.path(), second.path());
  // Compared as made: the system may end its temporary folder with a separator (Windows).
  EXPECT_EQ(first.path(), fs::temp_directory_path() / first.path().filename());
  // A temporary folder that has just been made holds nothing.
  EXPECT_TRUE(fs::is_empty(first.path()));
}

}  // namespace
