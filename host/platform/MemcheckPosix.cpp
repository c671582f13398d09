/*
 * Finds valgrind for the memory-errors check on POSIX hosts. A sanitizer build always returns a
 * reason and leaves valgrind untouched. Otherwise onPath walks PATH, and whyNoMemcheck sets
 * valgrind to what it found, returning an empty reason when something was found.
 */
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/Memcheck.h"

namespace host {

namespace fs = std::filesystem;

#if defined(SKYDASH_SANITIZED)

std::string whyNoMemcheck(fs::path&) {
  return "this host is a sanitizer build, which memcheck cannot run (the sanitizer owns the heap "
         "and its own shadow memory)";
}

#else

namespace {

// The program named so in a folder of PATH; empty when none is.
fs::path onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) {
    return {};
  }
  const std::string_view folders(path);
  // The `<=` means a trailing ':' still yields its empty last folder; "/usr/bin::/bin" tries
  // /usr/bin, then ".", then /bin.
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string_view::npos) {
      end = folders.size();
    }
    const std::string folder(folders.substr(start, end - start));
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      // Absolute, so a match found through "." comes back as a full path.
      return fs::absolute(candidate, error);
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string whyNoMemcheck(fs::path& valgrind) {
  valgrind = onPath("valgrind");
  return valgrind.empty() ? "valgrind is not installed here (no valgrind on PATH)" : "";
}

#endif

}  // namespace host
