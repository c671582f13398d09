// The record under the faults a player's machine produces, for each thing the timer does with
// it: what the chat box shows, what the record holds afterwards, and that nothing else on disk
// changed. The record starts as "3" (a best of 3 s) unless the fault says otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "CaseName.h"
#include "ChildChecks.h"
#include "ChildProcess.h"
#include "TimerWorld.h"

#if defined(_WIN32)
#include <windows.h>
#include <winioctl.h>

#include "HeldByAnotherProgram.h"
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace skydash;
using namespace std::string_literals;
using namespace std::string_view_literals;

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
constexpr char kUnsaved[] = "All Time Best could not be saved where the record file's link leads";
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

#if defined(_WIN32)
bool linkIsThere(const fs::path& link) {
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
#endif

// The C++ library makes no links on Windows: the platform's own call does, where it may.
void makeLink(const fs::path& target, const fs::path& link) {
#if defined(_WIN32)
  const bool folder = fs::is_directory(target);
  const DWORD flags =
      (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  const bool made = CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
  skipUnless(made,
             "cannot make a symbolic link here (Windows needs developer mode or a privilege)");
  skipUnless(linkIsThere(link),
             "Wine makes no symbolic link: CreateSymbolicLinkW reports success and makes none");
#else
  std::error_code error;
  fs::create_symlink(target, link, error);
  skipUnless(!error, "cannot make a symbolic link here");
#endif
}

// A folder that leads to target: a junction on Windows (which needs no privilege), a symbolic
// link elsewhere.
void makeFolderLink(const fs::path& target, const fs::path& link) {
#if defined(_WIN32)
  fs::create_directory(link);
  const HANDLE folder =
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  skipUnless(folder != INVALID_HANDLE_VALUE, "cannot open a folder to make it a junction");
  // A mount-point reparse buffer: the NT path of the target, then an empty print name.
  const std::wstring ntPath = L"\\??\\" + fs::absolute(target).wstring();
  const WORD nameBytes = static_cast<WORD>(ntPath.size() * sizeof(wchar_t));
  std::vector<unsigned char> buffer(8 + 8 + nameBytes + 2 * sizeof(wchar_t));
  const WORD dataBytes = static_cast<WORD>(buffer.size() - 8);
  const WORD fields[] = {0, nameBytes, static_cast<WORD>(nameBytes + sizeof(wchar_t)), 0};
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  std::memcpy(buffer.data() + 4, &dataBytes, 2);
  std::memcpy(buffer.data() + 8, fields, sizeof fields);
  std::memcpy(buffer.data() + 16, ntPath.data(), nameBytes);
  DWORD returned = 0;
  const bool made =
      DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(folder);
  skipUnless(made, "Wine makes no junction (FSCTL_SET_REPARSE_POINT is not supported)");
#else
  makeLink(target, link);
#endif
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
  skipUnless(false,
             "Windows takes read and folder-write access away with access control lists, which "
             "Wine does not enforce");
#endif
}

// Another program holding the record open, as virus scanners, sync tools and backup programs
// do, from before the load until the action is done.
#if defined(_WIN32)
std::optional<testing_support::HeldByAnotherProgram> holder;
#endif
constexpr unsigned long kShareRead = 1, kShareWrite = 2, kShareDelete = 4;

template <unsigned long ShareMode>
void holdRecord() {
#if defined(_WIN32)
  holder.emplace(kRecordPath, ShareMode);
  if (const std::string failure = holder->failure(); !failure.empty()) {
    holder.reset();
    skipUnless(false, failure.c_str());
  }
#else
  skipUnless(false, "no share modes here: another program's open never refuses one");
#endif
}

void letGo() {
#if defined(_WIN32)
  holder.reset();
#endif
}

void hideRecord() {
#if defined(_WIN32)
  skipUnless(SetFileAttributesW(kRecordPath.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
             "cannot set the record's attributes");
#else
  skipUnless(false, "only Windows keeps hidden and system attributes");
#endif
}

// The data folder a link (a junction on Windows) to a folder elsewhere that holds the record.
constexpr char kLinkedFolderRecord[] = "elsewhere/data/skydash.data";
void linkDataFolderElsewhere() {
  const fs::path elsewhere = fs::path(kLinkedFolderRecord).parent_path();
  fs::create_directories(elsewhere);
  fs::rename(kRecordPath, kLinkedFolderRecord);
  fs::remove(kRecordPath.parent_path());
  makeFolderLink(fs::absolute(elsewhere), kRecordPath.parent_path());
}

// A pending file an earlier store left when it was cut off, last written an hour ago, holding
// what a store writes: a store removes it and takes its name. A newer one (LeftoverPendingFile)
// may be another game's store under way and stays; so does a file of the player's of that
// name, however old.
constexpr char kStaleLeftover[] = "2.5";
void age(const fs::path& file) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}
void leaveStalePendingFile() {
  testing_support::writeFile(kPendingPath, kStaleLeftover);
  age(kPendingPath);
}
constexpr char kPlayersFile[] = "lap 1: 2.5\n";  // the start of a best's text, then more
void leavePlayersFileAtPendingName() {
  testing_support::writeFile(kPendingPath, kPlayersFile);
}
void leaveOldPlayersFileAtPendingName() {
  leavePlayersFileAtPendingName();
  age(kPendingPath);
}

// The record with a second name beside it.
void linkRecordTwice() {
  std::error_code error;
  fs::create_hard_link(kRecordPath, "corvane/data/second name.data", error);
  skipUnless(!error, "cannot make a hard link here");
}

// The record owned by another user, who lets its group read it; written by root.
void giveRecordToAnotherUser() {
#if defined(_WIN32)
  skipUnless(false,
             "Wine reports every file as owned by the user that runs it: another owner cannot be "
             "made or seen");
#else
  skipUnless(geteuid() == 0, "only root can give the record another owner");
  constexpr uid_t kNobody = 65534;
  skipUnless(chown(kRecordPath.c_str(), kNobody, kNobody) == 0, "cannot change the owner here");
#endif
}

void giveRecordExtendedAttribute() {
#if defined(_WIN32)
  skipUnless(false, "no extended attributes on Windows that a program can set through Wine");
#else
  skipUnless(setxattr(kRecordPath.c_str(), "user.origin", "backup", 6, 0) == 0,
             "this file system keeps no extended attributes");
#endif
}

// A link that leads to a file not made yet, in a folder that is there.
void linkRecordIntoAnEmptyFolder() {
  fs::remove(kRecordPath);
  fs::create_directories(kElsewhere.parent_path());
  makeLink(fs::absolute(kElsewhere), kRecordPath);
}

// The record held with a longer text than the new best's: written in place, the rest cut off.
void holdLongerRecord() {
  testing_support::writeFile(kRecordPath, "3.25");
  holdRecord<kShareRead | kShareWrite>();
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
  std::string_view record;  // the record's bytes afterwards, kNone for no file
  bool unsaved = false;     // the run's result line is followed by kUnsaved
};

// The record's file afterwards, whenever an action leaves one: how many names it has and whose
// it is.
enum class Owner { Me, Other };
struct Identity {
  int links;
  Owner owner;
  bool operator==(const Identity&) const = default;
};
constexpr Identity kOneName = {1, Owner::Me};

struct Fault {
  const char* name;
  void (*beforeLoad)();
  void (*afterLoad)();
  bool unprivileged;  // needs permission bits to bind: run as an unprivileged user
  const char* recordFile;
  Identity identity;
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
  {"NoFault", nothing, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"NoDataFolder", [] { fs::remove_all("corvane"); }, nothing, false, kRecord, kOneName,
   {"none", kNone}, {"2.000", kNone}, {"4.000", kNone}, {kReset, kNone}},
  {"RecordReadOnly", [] { fs::permissions(kRecordPath, fs::perms::owner_read); }, nothing, true,
   kRecord, kOneName, {"3.000", "3"}, {"2.000", "3"}, {"3.000", "3"}, {kNotReset, "3"}},
  {"UnreadableAtLoadThenReadable", makeRecordUnreadable, makeRecordReadable, true, kRecord, kOneName,
   {"none", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"RecordNeitherReadableNorWritable", makeRecordUnreadable, nothing, true, kRecord, kOneName,
   {"none", "3"}, {"2.000", "3"}, {"4.000", "3"}, {kNotReset, "3"}},
  {"WrittenBetterMidSession", nothing, [] { testing_support::writeFile(kRecordPath, "1"); },
   false, kRecord, kOneName, {"3.000", "1"}, {"1.000", "1"}, {"3.000", "1"}, {kReset, ""}},
  {"RecordIsAFolder", [] { replaceRecord([] { fs::create_directory(kRecordPath); }); }, nothing,
   false, kRecord, kOneName, {"none", kNone}, {"2.000", kNone}, {"4.000", kNone}, {kReset, kNone}},
  {"RecordIsAFifo", [] { replaceRecord([] { makeFifo(kRecordPath); }); }, nothing, false,
   kRecord, kOneName, {"none", kNone}, {"2.000", kNone}, {"4.000", kNone}, {kReset, kNone}},
  {"RecordIsALink", linkRecordElsewhere, nothing, false, kElsewhereFile, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  // A link that leads nowhere: its file is made where its folder is there (not on Windows, where
  // the link's target is not read); else the player is told that the best was not saved.
  {"RecordIsADanglingLink", [] { replaceRecord([] { makeLink(fs::absolute(kElsewhere), kRecordPath); }); },
   nothing, false, kElsewhereFile, kOneName,
   {"none", kNone}, {"2.000", kNone, true}, {"4.000", kNone, true}, {kReset, kNone}},
#if defined(_WIN32)
  {"DanglingLinkIntoAFolder", linkRecordIntoAnEmptyFolder, nothing, false, kElsewhereFile, kOneName,
   {"none", kNone}, {"2.000", kNone, true}, {"4.000", kNone, true}, {kReset, kNone}},
#else
  {"DanglingLinkIntoAFolder", linkRecordIntoAnEmptyFolder, nothing, false, kElsewhereFile, kOneName,
   {"none", kNone}, {"2.000", "2"}, {"4.000", "4"}, {kReset, ""}},
#endif
  // What a new file would not be: written in place, so that the file keeps them.
  {"HardLinkedRecord", linkRecordTwice, nothing, false, kRecord, {2, Owner::Me},
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"RecordOfAnotherOwner", giveRecordToAnotherUser, nothing, false, kRecord, {1, Owner::Other},
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"RecordWithExtendedAttribute", giveRecordExtendedAttribute, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"LeftoverPendingFile", [] { testing_support::writeFile(kPendingPath, "junk"); }, nothing,
   false, kRecord, kOneName, {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"StaleLeftoverPendingFile", leaveStalePendingFile, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"PlayersFileAtPendingName", leavePlayersFileAtPendingName, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"PlayersOldFileAtPendingName", leaveOldPlayersFileAtPendingName, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"LeftoverPendingLink", plantPendingLink, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"LeftoverPendingFolder", [] { fs::create_directory(kPendingPath); }, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"LeftoverPendingFifo", [] { makeFifo(kPendingPath); }, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"FolderNotWritable", closeDataFolder, nothing, true, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"FullDisk", nothing, fullDisk, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "3"}, {"3.000", "3"}, {kReset, ""}},
  // As Notepad saves it: "UTF-8 with BOM", "Unicode" (UTF-16 LE) and UTF-16 BE.
  {"Utf8WithMark", [] { testing_support::writeFile(kRecordPath, "\xEF\xBB\xBF" "3"); }, nothing,
   false, kRecord, kOneName, {"3.000", "\xEF\xBB\xBF" "3"}, {"2.000", "2"}, {"3.000", "\xEF\xBB\xBF" "3"},
   {kReset, ""}},
  {"Utf16LeWithMark", [] { testing_support::writeFile(kRecordPath, "\xFF\xFE" "3\0"s); },
   nothing, false, kRecord, kOneName, {"3.000", "\xFF\xFE" "3\0"sv}, {"2.000", "2"},
   {"3.000", "\xFF\xFE" "3\0"sv}, {kReset, ""}},
  {"Utf16BeWithMark", [] { testing_support::writeFile(kRecordPath, "\xFE\xFF\0" "3"s); },
   nothing, false, kRecord, kOneName, {"3.000", "\xFE\xFF\0" "3"sv}, {"2.000", "2"},
   {"3.000", "\xFE\xFF\0" "3"sv}, {kReset, ""}},
  // Held by another program with each share mode: what cannot be written is left alone, what
  // can is written in place when it cannot be replaced.
  {"HeldSharingNothing", holdRecord<0>, nothing, false, kRecord, kOneName,
   {"none", "3"}, {"2.000", "3"}, {"4.000", "3"}, {kNotReset, "3"}},
  {"HeldSharingRead", holdRecord<kShareRead>, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "3"}, {"3.000", "3"}, {kNotReset, "3"}},
  {"HeldSharingReadWrite", holdRecord<kShareRead | kShareWrite>, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"HeldSharingAll", holdRecord<kShareRead | kShareWrite | kShareDelete>, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"HeldLongerSharingReadWrite", holdLongerRecord, nothing, false, kRecord, kOneName,
   {"3.250", "3.25"}, {"2.000", "2"}, {"3.250", "3.25"}, {kReset, ""}},
  {"HiddenSystemRecord", hideRecord, nothing, false, kRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
  {"DataFolderIsALink", linkDataFolderElsewhere, nothing, false, kLinkedFolderRecord, kOneName,
   {"3.000", "3"}, {"2.000", "2"}, {"3.000", "3"}, {kReset, ""}},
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

// A file's bytes, read even when its permission bits refuse this process (it owns the file):
// the bits come back as they were.
std::string bytesOf(const fs::path& file) {
  if (const auto bytes = testing_support::readFile(file)) {
    return *bytes;
  }
  std::error_code error;
  const fs::perms bits = fs::status(file, error).permissions();
  fs::permissions(file, fs::perms::owner_read, fs::perm_options::add, error);
  const std::string bytes = testing_support::readFile(file).value_or("<unreadable>");
  fs::permissions(file, bits, error);
  return bytes;
}

// A file's Windows attributes that a replaced record keeps; nothing elsewhere.
std::string attributes([[maybe_unused]] const fs::path& path) {
#if defined(_WIN32)
  constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE;
  return " attributes " + std::to_string(GetFileAttributesW(path.c_str()) & kShown);
#else
  return "";
#endif
}

#if defined(_WIN32)
std::optional<BY_HANDLE_FILE_INFORMATION> infoOf(const fs::path& file) {
  const HANDLE handle =
      CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool read = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return read ? std::optional(info) : std::nullopt;
}
#endif

// How many names a file has and whose it is (Wine shows every file as the user's own).
std::optional<Identity> identityOf(const fs::path& file) {
#if defined(_WIN32)
  const auto info = infoOf(file);
  if (!info) {
    return std::nullopt;
  }
  return Identity{static_cast<int>(info->nNumberOfLinks), Owner::Me};
#else
  struct stat entry;
  if (stat(file.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) {
    return std::nullopt;
  }
  return Identity{static_cast<int>(entry.st_nlink),
                  entry.st_uid == geteuid() ? Owner::Me : Owner::Other};
#endif
}

std::string identityText(const fs::path& file) {
  const std::optional<Identity> identity = identityOf(file);
  if (!identity) {
    return " identity unknown";
  }
  std::string text = " links " + std::to_string(identity->links) +
                     (identity->owner == Owner::Me ? " mine" : " another's");
#if !defined(_WIN32)  // and its extended attributes' names
  char names[256];
  const ssize_t size = listxattr(file.c_str(), names, sizeof names);
  text +=
      " attributes [" + (size > 0 ? std::string(names, static_cast<std::size_t>(size)) : "") + "]";
#endif
  return text;
}

// Whether two names are of one file.
bool sameFile(const fs::path& a, const fs::path& b) {
#if defined(_WIN32)
  const auto id = [](const fs::path& path) -> std::optional<std::tuple<DWORD, DWORD, DWORD>> {
    const auto info = infoOf(path);
    if (!info) {
      return std::nullopt;
    }
    return std::tuple{info->dwVolumeSerialNumber, info->nFileIndexHigh, info->nFileIndexLow};
  };
  const auto first = id(a);
  return first && first == id(b);
#else
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

EntryState describe(const fs::directory_entry& entry) {
  std::error_code error;
  const fs::file_status status = entry.symlink_status(error);
  const std::string perms = std::to_string(static_cast<unsigned>(status.permissions()));
  switch (status.type()) {
    case fs::file_type::regular:
      return {"file " + perms + attributes(entry.path()) + identityText(entry.path()),
              bytesOf(entry.path())};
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

// The snapshot with the record's file holding bytes under each of its names (or gone), or made
// (as after shows it), without a stale leftover when a store ran; the rest as it was.
Snapshot withRecord(Snapshot entries, const std::vector<std::string>& names,
                    const std::string& file, const std::string& bytes, bool stored,
                    const Snapshot& after) {
  if (stored) {
    std::erase_if(entries,
                  [](const auto& entry) { return entry.second.content == kStaleLeftover; });
  }
  const auto it = entries.find(file);
  if (it == entries.end()) {
    if (const auto made = after.find(file); bytes != kNone && made != after.end()) {
      entries[file] = {made->second.kind, bytes};
    }
    return entries;
  }
  if (!it->second.kind.starts_with("file")) {
    return entries;
  }
  if (bytes == kNone) {
    entries.erase(it);
    return entries;
  }
  for (const std::string& name : names) {
    entries[name].content = bytes;
  }
  return entries;
}

// Every name in a snapshot of the file at path.
std::vector<std::string> namesOf(const Snapshot& entries, const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& [name, what] : entries) {
    if (what.kind.starts_with("file") && sameFile(name, path)) {
      names.push_back(name);
    }
  }
  return names;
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
    if (outcome.unsaved) {
      chat.push_back(kUnsaved);
    }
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
  return bytesOf(path);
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
  struct LetGoAtTheEnd {
    ~LetGoAtTheEnd() { letGo(); }
  } letGoAtTheEnd;  // before the working directory goes, whatever happens
  fault.beforeLoad();
  const Snapshot beforeLoad = snapshot();
  world.plugin->onLoad();
  checks.check(snapshot() == beforeLoad, "the load changed the disk");
  const float restored = world.plugin->allTimeBest;
  fault.afterLoad();
  const Snapshot before = snapshot();
  const std::vector<std::string> names = namesOf(before, fault.recordFile);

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
  letGo();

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
  if (expected.record != kNone) {
    const std::optional<Identity> identity = identityOf(fault.recordFile);
    checks.check(identity == fault.identity,
                 "the record's file has " + identityText(fault.recordFile) + ", not " +
                     std::to_string(fault.identity.links) + " names and the owner it had");
  }
  const Snapshot after = snapshot();
  const Snapshot expectedAfter =
      withRecord(before, names, fault.recordFile, std::string(expected.record),
                 action == Action::NewBest, after);
  checks.check(after == expectedAfter, "the disk changed beyond the record; before:\n" +
                                           show(expectedAfter) + "after:\n" + show(after));
  return checks.failures();
}

using Row = std::tuple<Fault, Action>;

class RecordFault : public testing::TestWithParam<Row> {};

TEST_P(RecordFault, AsTheRowSays) {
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
