/*
 * Makes a FIFO with mkfifo or a symbolic link with create_symlink and reports any failure in
 * reason; notHere is never set here.
 */
#include "platform/HostileFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace host {

bool makeFifo(const std::filesystem::path& at, std::string&, std::string& reason) {
  // The mode 0644 is reduced by the process's umask.
  if (mkfifo(at.c_str(), 0644) != 0) {
    reason = "mkfifo: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

bool makeFileLink(const std::filesystem::path& at, const std::filesystem::path& target,
                  std::string&, std::string& reason) {
  std::error_code error;
  std::filesystem::create_symlink(target, at, error);
  if (error) {
    reason = "symlink: " + error.message();
    return false;
  }
  return true;
}

}  // namespace host
