#pragma once

#include <filesystem>
#include <fstream>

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
// folder or device holds no best.
struct Site {
  enum class Kind { Missing, File, NotARecord } kind;
  std::filesystem::path path;  // where a store and a reset act: the named file for a link
};
[[nodiscard]] Site locate(const std::filesystem::path& path);

// Opens stream for writing on a new file at path, created exclusively: nothing that is already
// there, a link above all, is opened or written through. On failure the stream's fail flag is
// set and nothing is attached.
void openNew(std::fstream& stream, const std::filesystem::path& path);

// True when nothing at all, not even a dangling link, is at path.
[[nodiscard]] bool nothingAt(const std::filesystem::path& path);

// Moves the finished file from over the record at to in one step. When recordExists, the new
// record keeps the old one's permission bits (POSIX) or its attributes (Windows: hidden,
// system, archive, not indexed). False when the record could not be replaced (on Windows: it
// is held open by another program); from is then still there.
[[nodiscard]] bool replaceRecord(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool recordExists);

}  // namespace skydash::record_site
