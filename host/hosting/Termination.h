#pragma once

#include <string>
#include <string_view>

// When the C++ runtime ends a process (std::terminate: an exception thrown out of a noexcept
// function, a destructor or a thread's function), what it says on standard error, in the form
// the GNU runtime prints:
//   terminate called after throwing an instance of 'std::runtime_error'
//     what():  boom
// The runtime's message is the only trace of the exception: the process aborts.
namespace host {

// Makes std::terminate print that message, for the exception being handled, before it aborts,
// in any runtime (MSVC's prints none; there the handler is the calling thread's). Called once
// by a check's process on its main thread, before the plugin is opened.
void reportTerminationOnStandardError();

// The last such message in a process's standard error, on one line: "terminate called after
// throwing an instance of 'std::runtime_error': boom", "terminate called without an active
// exception"; empty when there is none.
[[nodiscard]] std::string terminationMessage(std::string_view errors);

}  // namespace host
