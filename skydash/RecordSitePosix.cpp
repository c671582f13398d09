#include "RecordSite.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace skydash::record_site {

Site locate(const fs::path& path) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(path, error).type();
  if (type == fs::file_type::not_found) {
    return {Site::Kind::Missing, path};
  }
  if (type == fs::file_type::regular) {
    return {Site::Kind::File, path};
  }
  if (type == fs::file_type::symlink) {
    fs::path target = fs::canonical(path, error);
    if (!error && fs::status(target, error).type() == fs::file_type::regular) {
      return {Site::Kind::File, std::move(target)};
    }
  }
  return {Site::Kind::NotARecord, {}};
}

void openNew(std::fstream& stream, const fs::path& path) {
  stream.open(path, std::ios::out | std::ios::trunc | std::ios::noreplace);
}

bool nothingAt(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

bool replaceRecord(const fs::path& from, const fs::path& to, bool recordExists) {
  std::error_code error;
  if (recordExists) {
    fs::permissions(from, fs::status(to, error).permissions(), error);
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace skydash::record_site
