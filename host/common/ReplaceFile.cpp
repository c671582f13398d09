#include "common/ReplaceFile.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "common/Utf8Path.h"

namespace host {

bool replaceFile(const std::filesystem::path& path, const std::string& text, std::string& reason) {
  std::filesystem::path pending = path;
  pending += ".partial";
  {
    errno = 0;
    std::ofstream out(pending, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out.fail()) {
      // The stream keeps no reason; the call that failed left the system's in errno.
      const int why = errno;
      reason = utf8Of(path) + ": " +
               (why != 0 ? std::generic_category().message(why) : std::string("cannot be written"));
      std::error_code ignored;  // the write already failed; what is left is not a report
      std::filesystem::remove(pending, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(pending, path, error);
  if (error) {
    reason = utf8Of(path) + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace host
