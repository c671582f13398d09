// A folder's hold on Windows: a handle to the folder that shares reading and writing but not
// deletion. While it is open no other process can open the folder for deletion, nor hold it so;
// the system closes it when the process ends, however it ends.
#include "common/FolderHold.h"

#include <utility>

#include "common/Utf8Path.h"
#include "common/WindowsApi.h"

namespace host {

namespace {

HANDLE openFolder(const std::filesystem::path& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether the handle is a folder, not a link or junction.
bool isPlainFolder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  return GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

bool FolderHold::holdMade(const std::filesystem::path& path, std::string& reason) {
  release();
  // Refused while another process has it open for deletion: one that took it for abandoned.
  const HANDLE handle = openFolder(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = utf8Of(path) + ": cannot be held (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool FolderHold::holdAbandoned(const std::filesystem::path& path) {
  release();
  // Opening it for deletion fails while its maker holds it (and for another user's folder, which
  // this user may not delete). Shared for deletion, so that this process can remove it.
  const HANDLE handle = openFolder(path, DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (!isPlainFolder(handle)) {
    CloseHandle(handle);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

void FolderHold::release() {
  if (handle_ != kNone) {
    CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNone)));
  }
}

}  // namespace host
