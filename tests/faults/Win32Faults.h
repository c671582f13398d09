#pragma once

// A fault at one Win32 file call of the process, for the record's every-call fault test under
// Windows (or Wine). arm() rewrites the import address tables of every module loaded in the
// process, except the system's own file-system implementation (ntdll, kernel32, kernelbase),
// for each imported function of the file family (its name says File, Directory, Link or
// ByHandle, or it closes a handle, or controls a device): the timer's own code, the C++ runtime,
// the C runtime and whatever else the process loaded for them are seen alike, and a call that
// nobody listed is counted too.
//
// Between arm() and disarm() the calls on paths, and the calls on the handles those calls
// opened, are counted; the plan, read from SKYDASH_WIN32_FAULT, says what happens at one of
// them:
//   none                  nothing (also when the variable is not set)
//   list                  nothing: disarm() writes the calls, one a line, to SKYDASH_WIN32_CALLS
//   kill N                the process ends at call N (0-based), as a crash ends it
//   once N ERROR          call N fails with that Windows error
//   same N ERROR          call N and every later call of its name fail
//   all N ERROR           call N and every later call fail
// SKYDASH_WIN32_REFUSE=NAME,...:ERROR makes every call of those names fail (a record held by
// another program refuses to be replaced); such calls are counted all the same. The list's lines:
//   call NAME CALLER TARGET  a counted call, the module it was made from and what it acts on:
//                         record, pending (a pending file's name), other, or handle
// A call on a pending file's name that fails with ERROR_FILE_NOT_FOUND removes that file first,
// as another program would have: the error then tells the truth.
//   unknown NAME MODULE   a file-family import with no failure convention here: not faulted
//   unpatched MODULE WHY  a module whose imports could not be rewritten
namespace win32_faults {

// The exit code of a process ended at its faulted call.
inline constexpr unsigned kKilledExitCode = 0xDEAD;

// Rewrites the tables and starts counting. False (with the reason on standard error) when the
// plan cannot be read.
[[nodiscard]] bool arm();

// Stops counting and, for a listing run, writes the list. False when it could not be written.
[[nodiscard]] bool disarm();

}  // namespace win32_faults
