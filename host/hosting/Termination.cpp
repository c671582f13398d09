/*
 * Installs a terminate handler that prints the uncaught exception in the GNU runtime's two-line
 * form, and reads that form back out of a process's captured standard error. printAndAbort
 * rethrows the current exception to learn its type and what(), writes lines with the same prefixes
 * that terminationMessage then searches for, flushes and aborts. terminationMessage finds the last
 * line that starts with the terminate prefix and, when that line names a type, joins the following
 * what() line onto it.
 */
#include "hosting/Termination.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "hosting/PluginCalls.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace host {

namespace {

// The printer and the parser share these prefixes, so each recognises what the other writes; the
// what() prefix has two spaces before it and two after the colon.
constexpr std::string_view kTerminateLineStart = "terminate called ";
constexpr std::string_view kUncaughtTypeLineStart =
    "terminate called after throwing an instance of '";
constexpr std::string_view kWhatLineStart = "  what():  ";

// The type of the exception being handled that is no std::exception, where the compiler says;
// else empty.
std::string otherTypeName() {
#if defined(__GNUC__)
  // For a thrown value that is not a std::exception only its type can be named; the pointer is
  // null when no exception is being handled.
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string text = status == 0 && readable != nullptr ? readable : type->name();
    std::free(readable);
    return text;
  }
#endif
  return "";
}

[[noreturn]] void printAndAbort() {
  // Rethrowing inside a try tells a std::exception, whose what() can be read, from any other
  // thrown value.
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s%s'\n%s%s\n", kUncaughtTypeLineStart.data(), typeName(error).c_str(),
                   kWhatLineStart.data(), error.what());
    } catch (...) {
      const std::string type = otherTypeName();
      if (type.empty()) {
        std::fprintf(stderr,
                     "terminate called after throwing an exception that is not a "
                     "std::exception\n");
      } else {
        std::fprintf(stderr, "%s%s'\n", kUncaughtTypeLineStart.data(), type.c_str());
      }
    }
  } else {
    std::fprintf(stderr, "terminate called without an active exception\n");
  }
  // abort does not flush stdio buffers, so the message is flushed first.
  std::fflush(stderr);
  std::abort();
}

std::string_view lineAt(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  std::string_view line = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
  // A line ending in CRLF loses its carriage return, so the prefix and closing-quote checks still
  // match.
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

void reportTerminationOnStandardError() {
  std::set_terminate(printAndAbort);
}

std::string terminationMessage(std::string_view errors) {
  std::size_t at = errors.rfind(kTerminateLineStart);
  // A match counts only at the start of the text or of a line; a prefix found mid-line is skipped
  // by searching backwards from just before it.
  while (at != std::string_view::npos && at != 0 && errors[at - 1] != '\n') {
    at = at == 0 ? std::string_view::npos : errors.rfind(kTerminateLineStart, at - 1);
  }
  if (at == std::string_view::npos) {
    return "";
  }
  const std::string_view first = lineAt(errors, at);
  std::string message(first);
  const std::size_t end = errors.find('\n', at);
  const std::size_t next = end == std::string_view::npos ? errors.size() : end + 1;
  // The what() line is joined only after an "instance of '...'" line: "...'std::runtime_error'"
  // followed by "  what():  boom" gives "...'std::runtime_error': boom".
  if (first.starts_with(kUncaughtTypeLineStart) && first.ends_with('\'') && next < errors.size()) {
    const std::string_view what = lineAt(errors, next);
    if (what.starts_with(kWhatLineStart)) {
      message += ": ";
      message += what.substr(kWhatLineStart.size());
    }
  }
  return message;
}

}  // namespace host
