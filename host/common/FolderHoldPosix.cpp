// A folder's hold on POSIX systems: an exclusive flock on the folder, which the kernel drops
// when the last descriptor of it closes, as it does for a process that is killed.
#include "common/FolderHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace host {

namespace {

// The folder at path, opened without following a link and locked; -1 when it cannot be, or when
// what is at path now is not what was locked. With mine, only a folder of this user.
int lockedFolder(const std::filesystem::path& path, bool mine, int& failure) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    failure = errno;
    return -1;
  }
  struct stat opened {};
  struct stat named {};
  failure = 0;
  if (fstat(fd, &opened) != 0 || (mine && opened.st_uid != geteuid())) {
    failure = EPERM;
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failure = errno;
  } else if (lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
             named.st_ino != opened.st_ino) {
    failure = ENOENT;  // removed or replaced meanwhile
  }
  if (failure != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool FolderHold::holdMade(const std::filesystem::path& path, std::string& reason) {
  release();
  int failure = 0;
  handle_ = lockedFolder(path, false, failure);
  if (handle_ == kNone) {
    reason = path.string() + ": " + std::strerror(failure);
    return false;
  }
  return true;
}

bool FolderHold::holdAbandoned(const std::filesystem::path& path) {
  release();
  int failure = 0;
  handle_ = lockedFolder(path, true, failure);
  return handle_ != kNone;
}

void FolderHold::release() {
  if (handle_ != kNone) {
    close(static_cast<int>(std::exchange(handle_, kNone)));
  }
}

}  // namespace host
