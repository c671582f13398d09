#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// What stands at the record's path and how a finished file takes its place: the parts of the
// record's handling that the standard library cannot do the same way on every platform. One
// implementation a platform (RecordSitePosix.cpp, RecordSiteWindows.cpp).
//
// Called by the timer on the host's thread, inside a handler or command; nothing here waits,
// retries or keeps state between calls.
namespace skydash::record_site {

// The record: its own path, or the file that a link there names (a symbolic link, or a folder
// on the way that is a link or a junction); the link stays a link. What is neither a regular
// file nor a link to one is no record and is never opened: a FIFO could block an open, and a
// folder or device holds no best. Unknown: the look-up itself failed, so there may be a record
// (it is neither missing nor something else).
//
// A link that leads nowhere is Missing, with the file it names as path, where that file's
// folder is there to take it (POSIX); Unreachable where it is not, or where its target cannot
// be read (Windows, which keeps it in reparse data): a new best has nowhere to go.
struct Site {
  enum class Kind { Missing, File, NotARecord, Unknown, Unreachable } kind;
  std::filesystem::path path;  // where a store and a reset act: the named file for a link
  // For a File, what a file that replaces it must keep: its permission bits (POSIX) or its
  // hidden, system, archive and not-indexed attributes (Windows), as the look-up found them.
  std::uint32_t kept = 0;
  // For a File, that a file replacing it would lose what the record is, and so it is written
  // in place: it has other names (hard links), another owner or group than this process's
  // (POSIX), or extended attributes (POSIX; also when they could not be listed).
  bool inPlaceOnly = false;
  // The record's path is a link that leads to no file: Missing (path is where it leads) or
  // Unknown (it could not be followed). A store that does not make the file there has kept
  // the best nowhere a load finds it.
  bool throughLink = false;
};
[[nodiscard]] Site locate(const std::filesystem::path& path);

// Opens stream for writing on a new file at path, created exclusively: nothing that is already
// there, a link above all, is opened or written through. On failure the stream's fail flag is
// set and nothing is attached.
void openNew(std::fstream& stream, const std::filesystem::path& path);

// What is at a pending file's name that could not be created.
enum class Leftover {
  None,   // nothing at all, not even a dangling link
  Stale,  // a regular file last written at least kStaleLeftoverAge ago: a store cut off there
  Other,  // anything else: a newer file (another game's store may be under way), a link, ...
};
// A store takes a few milliseconds between creating its pending file and moving it, so a file
// this old is no store in progress, even on a machine that was busy or asleep for a while.
inline constexpr auto kStaleLeftoverAge = std::chrono::minutes(10);
[[nodiscard]] Leftover leftoverAt(const std::filesystem::path& path);

// The bytes of the regular file at path, opened without following a link there and without
// waiting (a FIFO put there in between is not read); nothing when it cannot be read or holds
// more than limit bytes.
[[nodiscard]] std::optional<std::string> smallFileText(const std::filesystem::path& path,
                                                       std::size_t limit);

// Removes the name at path (a link is removed, never followed). False when it stays.
[[nodiscard]] bool removeName(const std::filesystem::path& path);

// Moves the finished file from over the record at to in one step, the new record with
// keeps (from the record's Site) when recordExists. False when the record could not be
// replaced (on Windows: another program holds it open) or what it keeps could not be carried
// over to from: the record is then as it was, and from is still there.
[[nodiscard]] bool replaceRecord(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool recordExists, std::uint32_t keeps);

}  // namespace skydash::record_site
