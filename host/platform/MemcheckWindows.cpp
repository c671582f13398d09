/*
 * On Windows memcheck is never available; valgrind stays untouched.
 */
#include "platform/Memcheck.h"

namespace host {

std::string whyNoMemcheck(std::filesystem::path&) {
  return "valgrind's memcheck runs only Linux programs, and this host is a Windows program";
}

}  // namespace host
