/*
 * Names the system-wide temporary folders this platform's programs share.
 */
#include "platform/UserFolders.h"

namespace host {

namespace {

constexpr const char* kSystemTemporaryFolders[] = {"/tmp", "/var/tmp", "/dev/shm"};

}  // namespace

std::span<const char* const> systemTemporaryFolders() {
  return kSystemTemporaryFolders;
}

}  // namespace host
