#include "RecordSite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace skydash::record_site {

namespace {

Site recordFile(fs::path path, const fs::file_status& status) {
  return {Site::Kind::File, std::move(path),
          static_cast<std::uint32_t>(status.permissions() & fs::perms::mask)};
}

}  // namespace

Site locate(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  switch (status.type()) {
    case fs::file_type::not_found:
      return {Site::Kind::Missing, path};
    case fs::file_type::none:  // the look-up failed
      return {Site::Kind::Unknown, {}};
    case fs::file_type::regular:
      return recordFile(path, status);
    case fs::file_type::symlink:
      break;
    default:
      return {Site::Kind::NotARecord, {}};
  }
  fs::path target = fs::canonical(path, error);
  if (error) {
    // A link that leads nowhere is no record; one whose way cannot be read may lead to one.
    const bool dangling = error == std::errc::no_such_file_or_directory;
    return {dangling ? Site::Kind::NotARecord : Site::Kind::Unknown, {}};
  }
  const fs::file_status targetStatus = fs::status(target, error);
  switch (targetStatus.type()) {
    case fs::file_type::regular:
      return recordFile(std::move(target), targetStatus);
    case fs::file_type::none:
      return {Site::Kind::Unknown, {}};
    default:
      return {Site::Kind::NotARecord, {}};
  }
}

void openNew(std::fstream& stream, const fs::path& path) {
  stream.open(path, std::ios::out | std::ios::trunc | std::ios::noreplace);
}

Leftover leftoverAt(const fs::path& path) {
  struct stat entry;
  if (lstat(path.c_str(), &entry) != 0) {
    return errno == ENOENT ? Leftover::None : Leftover::Other;
  }
  if (!S_ISREG(entry.st_mode)) {
    return Leftover::Other;
  }
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(entry.st_mtim.tv_sec) +
          std::chrono::nanoseconds(entry.st_mtim.tv_nsec)));
  return std::chrono::system_clock::now() - written >= kStaleLeftoverAge ? Leftover::Stale
                                                                         : Leftover::Other;
}

bool removeName(const fs::path& path) {
  return unlink(path.c_str()) == 0;  // never a folder, never through a link
}

bool replaceRecord(const fs::path& from, const fs::path& to, bool recordExists,
                   std::uint32_t keeps) {
  if (recordExists) {
    std::error_code error;
    fs::permissions(from, static_cast<fs::perms>(keeps), fs::perm_options::replace, error);
    if (error) {
      return false;
    }
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace skydash::record_site
