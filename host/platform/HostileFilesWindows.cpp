/*
 * Reports that no FIFO can be made, and makes a symbolic link with unprivileged creation
 * requested. Every outcome returns true. A refusal, or a link reported as made but not found
 * afterwards, goes into notHere, and reason is never set.
 */
#include "platform/HostileFiles.h"

#include "common/WindowsApi.h"

#include <system_error>

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
// Defined here for headers that lack the flag.
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

namespace host {

bool makeFifo(const std::filesystem::path&, std::string& notHere, std::string&) {
  notHere = "a Windows file system has no FIFO";
  return true;
}

bool makeFileLink(const std::filesystem::path& at, const std::filesystem::path& target,
                  std::string& notHere, std::string&) {
  // Without developer mode or the privilege, Windows refuses; Wine 8 reports success and makes
  // nothing.
  if (!CreateSymbolicLinkW(at.c_str(), target.c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    notHere = "a symbolic link cannot be made here: " +
              std::system_category().message(static_cast<int>(GetLastError()));
    return true;
  }
  std::error_code error;
  // symlink_status does not follow the link, so a link whose target is missing still counts as
  // made.
  if (std::filesystem::symlink_status(at, error).type() != std::filesystem::file_type::symlink) {
    notHere =
        "a symbolic link cannot be made here: the system reported one made, and none is there";
  }
  return true;
}

}  // namespace host
