/*
 * Gives an exception's dynamic type as readable text, for the messages that guarded builds.
 */
#include "hosting/PluginCalls.h"

#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>

#include <cstdlib>
#endif

namespace host {

std::string typeName(const std::exception& error) {
  const char* name = typeid(error).name();
#if defined(__GNUC__)
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // Demangling allocates with malloc, hence the free; when it fails, the raw typeid name is
  // returned instead.
  if (status == 0 && readable != nullptr) {
    std::string text = readable;
    std::free(readable);
    return text;
  }
#endif
  return name;
}

}  // namespace host
