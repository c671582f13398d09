#pragma once

// Whether a loaded module's operator new and delete are the program's, so that a program that
// replaces them counts the module's heap blocks too: on ELF platforms the module's resolve to
// the program's; a Windows module allocates through the C++ runtime DLL, whose operator new a
// program cannot replace. A fact the compiler needs (HeapCounter.cpp replaces operator new only
// where it counts), so a header's.
#if defined(_WIN32)
#define CORVANE_MODULES_USE_PROGRAMS_OPERATOR_NEW 0
namespace host {
inline constexpr char kWhyModulesKeepTheirOperatorNew[] =
    "a module allocates through the C++ runtime DLL, whose operator new a Windows host cannot "
    "replace";
}  // namespace host
#else
#define CORVANE_MODULES_USE_PROGRAMS_OPERATOR_NEW 1
#endif
