#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// valgrind's memcheck, as the memory-errors check runs a check's child under it and reads what
// it found: the program and its arguments, and its XML log (protocol 4, --xml=yes).

// Why memcheck cannot run a child of this host here (a Windows program, a sanitizer build,
// valgrind not on PATH); empty when it can. valgrind is set to the program found on PATH then.
[[nodiscard]] std::string whyNoMemcheck(std::filesystem::path& valgrind);
[[nodiscard]] inline std::string whyNoMemcheck() {
  std::filesystem::path ignored;
  return whyNoMemcheck(ignored);
}

// valgrind and its arguments, to come before the child's program: memcheck writing its XML log
// to xmlLog, every error it finds and every definite leak in it, the stacks of code unloaded
// before the end kept (the module is closed before the leak search).
[[nodiscard]] std::vector<std::string> memcheckLauncher(const std::filesystem::path& valgrind,
                                                        const std::filesystem::path& xmlLog);

struct MemcheckFrame {
  std::string function;  // empty when memcheck could not name it
  std::string object;    // the file of the code: the program, a library, the module
  std::string folder;    // the source file's folder, when debug information names it
  std::string file;      // the source file's name
  std::string line;
};

struct MemcheckError {
  std::string kind;     // InvalidRead, UninitCondition, Leak_DefinitelyLost, ...
  std::string what;     // "Invalid read of size 1"
  std::string auxWhat;  // the first note: "Address 0x... is 0 bytes inside a block ... free'd"
  std::vector<MemcheckFrame> stack;     // where it happened, innermost first
  std::vector<MemcheckFrame> auxStack;  // where the block was freed or allocated, when given
};

// The errors of a log, in order. A log cut short (the child killed) gives the errors it holds
// in full. False with why when the text is no memcheck XML log at all.
[[nodiscard]] bool readMemcheckLog(const std::string& xml, std::vector<MemcheckError>& errors,
                                   std::string& reason);

// Whether a frame of the error's stack runs the module's code: the error happened in the
// plugin, or in what the plugin called with what it gave (a host call copying a text it
// pointed to, say), or the leaked block was allocated on its behalf.
[[nodiscard]] bool inModule(const MemcheckError& error, const std::filesystem::path& module);

// One line: what it is, the note, and the stack's frames down to the first of the module's own
// source (not a library header inlined in it), a few at least ("at strlen (in
// vgpreload_memcheck-amd64-linux.so), by f() (Plugin.cpp:12)").
[[nodiscard]] std::string describe(const MemcheckError& error, const std::filesystem::path& module);

}  // namespace host
