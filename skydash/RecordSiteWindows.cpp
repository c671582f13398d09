#include "RecordSite.h"

#include <string>

#include <windows.h>

namespace fs = std::filesystem;

namespace skydash::record_site {

namespace {

// The attributes a replaced record keeps; read-only never applies (such a record is not
// replaced) and the rest belong to how the file is stored.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) {
      CloseHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The full path of the file that path's links and junctions lead to, or nothing when they lead
// nowhere or to something that is not a file. Opened for no access at all (attributes only),
// which no other program's sharing mode can refuse and which never blocks.
Site followLinks(const fs::path& path) {
  const Handle file(CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    // A link that leads nowhere: its target is in the link's reparse data, which is not read
    // here, so a new best has nowhere to go. One that cannot be followed may lead to a record.
    Site site{isMissing(GetLastError()) ? Site::Kind::Unreachable : Site::Kind::Unknown, {}};
    site.throughLink = site.kind == Site::Kind::Unknown;
    return site;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) {
    return {Site::Kind::Unknown, {}};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      GetFileType(file.get()) != FILE_TYPE_DISK) {
    return {Site::Kind::NotARecord, {}};
  }
  std::wstring target(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      return {Site::Kind::Unknown, {}};
    }
    if (length < target.size()) {
      target.resize(length);
      Site site{Site::Kind::File, fs::path(target), info.dwFileAttributes & kKeptAttributes};
      site.inPlaceOnly = info.nNumberOfLinks > 1;
      return site;
    }
    target.resize(length);  // too small: length is the size needed, so the second call fits
  }
}

// Whether the file at path has other names (hard links), which a file moved over it would not
// have. Opened for no access, as above; when that fails, it may have.
bool hasOtherNames(const fs::path& path) {
  const Handle file(CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  return !file.valid() || !GetFileInformationByHandle(file.get(), &info) || info.nNumberOfLinks > 1;
}

}  // namespace

Site locate(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (isMissing(GetLastError())) {
      return {Site::Kind::Missing, path};
    }
    return {Site::Kind::Unknown, {}};  // the look-up failed: there may be a record
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return followLinks(path);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return {Site::Kind::NotARecord, {}};
  }
  Site site{Site::Kind::File, path, attributes & kKeptAttributes};
  site.inPlaceOnly = hasOtherNames(path);
  return site;
}

void openNew(std::fstream& stream, const fs::path& path) {
  // The C++ library's exclusive open does not take a wide path here. Created with the
  // platform's call instead, and held, sharing no delete, until the stream has it open: it
  // cannot be swapped for a link in between.
  const Handle created(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!created.valid()) {
    stream.setstate(std::ios::failbit);
    return;
  }
  stream.open(path, std::ios::out | std::ios::trunc);
}

Leftover leftoverAt(const fs::path& path) {
  // Does not follow a link in the last component: a dangling link is something.
  WIN32_FILE_ATTRIBUTE_DATA entry;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &entry)) {
    return isMissing(GetLastError()) ? Leftover::None : Leftover::Other;
  }
  constexpr DWORD kNotAFile =
      FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if ((entry.dwFileAttributes & kNotAFile) != 0) {
    return Leftover::Other;
  }
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& time) {  // 100 ns each
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<long long>(value.QuadPart);
  };
  const long long age = ticks(now) - ticks(entry.ftLastWriteTime);
  const long long staleTicks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kStaleLeftoverAge).count() / 100;
  return age >= staleTicks ? Leftover::Stale : Leftover::Other;
}

std::optional<std::string> smallFileText(const fs::path& path, std::size_t limit) {
  // Not through a link there; a handle to anything but a file on disk is not read.
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::nullopt;
  }
  std::string text(limit + 1, '\0');
  DWORD size = 0;
  if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &size, nullptr) ||
      size > limit) {
    return std::nullopt;
  }
  text.resize(size);
  return text;
}

bool removeName(const fs::path& path) {
  return DeleteFileW(path.c_str()) != 0;  // a link itself, never what it names; never a folder
}

bool replaceRecord(const fs::path& from, const fs::path& to, bool recordExists,
                   std::uint32_t keeps) {
  // Set before the move, so that the record is never seen without them; a file that cannot
  // take them does not replace it.
  if (recordExists && keeps != 0 && !SetFileAttributesW(from.c_str(), keeps)) {
    return false;
  }
  // The C library's rename does not replace an existing file here.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace skydash::record_site
