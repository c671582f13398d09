#include "RecordSite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace skydash::record_site {

namespace {

// Extended attributes other than the security label, which the system gives every new file
// by its own rules; an ACL is one too. When they cannot be listed, the record may have some.
bool hasExtendedAttributes(const fs::path& path) {
  const ssize_t size = listxattr(path.c_str(), nullptr, 0);
  if (size <= 0) {
    return size < 0 && errno != ENOTSUP;
  }
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t listed = listxattr(path.c_str(), names.data(), names.size());
  if (listed < 0) {
    return true;  // changed in between, or failed: there are some
  }
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const std::string_view name(names.data() + at);
    if (name != "security.selinux") {
      return true;
    }
    at += name.size() + 1;
  }
  return false;
}

Site recordFile(fs::path path, const fs::file_status& status) {
  Site site{Site::Kind::File, std::move(path),
            static_cast<std::uint32_t>(status.permissions() & fs::perms::mask)};
  struct stat entry;
  site.inPlaceOnly = stat(site.path.c_str(), &entry) != 0 || entry.st_nlink > 1 ||
                     entry.st_uid != geteuid() || entry.st_gid != getegid() ||
                     hasExtendedAttributes(site.path);
  return site;
}

// A link there that could not be followed: it may lead to a record, or nowhere.
Site unfollowedLink() {
  Site site{Site::Kind::Unknown, {}};
  site.throughLink = true;
  return site;
}

// Links in a chain that leads nowhere followed to its end; the system refuses longer ones.
constexpr int kMaxLinks = 40;

// Where a link that leads nowhere would have its file: the name its last link names, when the
// folder that name is in is there.
Site danglingLink(const fs::path& link) {
  std::error_code error;
  fs::path at = link;
  for (int links = 0; links < kMaxLinks; ++links) {
    fs::path target = fs::read_symlink(at, error);
    if (error) {
      return unfollowedLink();
    }
    if (target.is_relative()) {
      target = at.parent_path() / target;
    }
    switch (fs::symlink_status(target, error).type()) {
      case fs::file_type::symlink:
        at = std::move(target);
        continue;
      case fs::file_type::not_found: {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
        if (!fs::is_directory(folder, error)) {
          return error && error != std::errc::no_such_file_or_directory
                     ? unfollowedLink()
                     : Site{Site::Kind::Unreachable, {}};
        }
        Site site{Site::Kind::Missing, std::move(target)};
        site.throughLink = true;
        return site;
      }
      default:  // something is there after all (made in between), or the look-up failed
        return unfollowedLink();
    }
  }
  return {Site::Kind::Unreachable, {}};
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
    // A link whose way cannot be read may lead to a record.
    return error == std::errc::no_such_file_or_directory ? danglingLink(path) : unfollowedLink();
  }
  const fs::file_status targetStatus = fs::status(target, error);
  switch (targetStatus.type()) {
    case fs::file_type::regular:
      return recordFile(std::move(target), targetStatus);
    case fs::file_type::none:
      return unfollowedLink();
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

std::optional<std::string> smallFileText(const fs::path& path, std::size_t limit) {
  const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    return std::nullopt;
  }
  // One read: a regular file gives all it has up to the size asked for. A read that fails or
  // is interrupted gives nothing.
  struct stat entry;
  std::string text(limit + 1, '\0');
  ssize_t size = -1;
  if (fstat(file, &entry) == 0 && S_ISREG(entry.st_mode)) {
    size = ::read(file, text.data(), text.size());
  }
  // Closing a file that was only read cannot change what the read gave.
  static_cast<void>(close(file));
  if (size < 0 || static_cast<std::size_t>(size) > limit) {
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(size));
  return text;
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
