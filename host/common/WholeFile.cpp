#include "common/WholeFile.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/Utf8Path.h"

namespace host {

bool readWholeFile(const std::filesystem::path& path, std::string& text) {
  text.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    text.clear();
    return false;
  }
  return true;
}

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
