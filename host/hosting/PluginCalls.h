#pragma once

#include <exception>
#include <string>

namespace host {

// Calls into a plugin, for the session and the validation checks alike: an exception that
// escapes is described where it escapes, while the module that threw it is still loaded (on
// Windows an unloaded module takes the means to destroy its exception with it).

// The exception's type, demangled where the compiler allows.
std::string typeName(const std::exception& error);

// An exception from the plugin, already described.
struct PluginThrew {
  std::string description;  // "std::invalid_argument escaped the handler of 'E': bad car"
  std::string escaped;      // the same without what(): its type and where it escaped
};

// Calls call(); an exception that escapes becomes a PluginThrew. step() names the call, and is
// only made then: the time-per-event check measures these calls.
template <typename Step, typename Call>
void guarded(Step step, Call call) {
  try {
    call();
  } catch (const std::exception& error) {
    std::string escaped = typeName(error) + " escaped " + step();
    throw PluginThrew{escaped + ": " + error.what(), escaped};
  } catch (...) {
    std::string escaped = "an exception that is not a std::exception escaped " + step();
    throw PluginThrew{escaped, escaped};
  }
}

// guarded, for a caller that reports what escaped instead of passing it on: false, with the
// exception's description in reason, when one escaped.
template <typename Step, typename Call>
[[nodiscard]] bool guardedReporting(Step step, Call call, std::string& reason) {
  try {
    guarded(step, call);
    return true;
  } catch (const PluginThrew& threw) {
    reason = threw.description;
    return false;
  }
}

// The step of a call that needs no more than its fixed name.
inline auto named(const char* name) {
  return [name] { return std::string(name); };
}

}  // namespace host
