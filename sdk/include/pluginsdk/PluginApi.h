#pragma once

// Marks what a plugin module exports to the host: the export record, the two entry points and
// the members of the plugin base class. Defined empty outside the module (the host reads these
// through the loader and the object's vtable, never by linking).
//
// CORVANE_PLUGIN_API    functions and data with C linkage
// CORVANE_PLUGIN_CLASS  the base class as a whole (ELF: its members, vtable and type info; the
//                       module's version script then keeps only the members and vtable)
// CORVANE_PLUGIN_MEMBER each member of the base class (Windows: a class-wide dllexport would
//                       export its type info as well; the vtable is exported by the module's
//                       definition file)
// Microsoft's compiler exports no vtable from member-level dllexport: there the module's
// definition file (cmake/exports/plugin-msvc.def) exports the whole boundary, and the macros are
// empty.
#if defined(CORVANE_PLUGIN_BUILD) && defined(_MSC_VER)
#define CORVANE_PLUGIN_API
#define CORVANE_PLUGIN_CLASS
#define CORVANE_PLUGIN_MEMBER
#elif defined(CORVANE_PLUGIN_BUILD) && defined(_WIN32)
#define CORVANE_PLUGIN_API __declspec(dllexport)
#define CORVANE_PLUGIN_CLASS
#define CORVANE_PLUGIN_MEMBER __declspec(dllexport)
#elif defined(CORVANE_PLUGIN_BUILD)
#define CORVANE_PLUGIN_API __attribute__((visibility("default")))
#define CORVANE_PLUGIN_CLASS __attribute__((visibility("default")))
#define CORVANE_PLUGIN_MEMBER
#else
#define CORVANE_PLUGIN_API
#define CORVANE_PLUGIN_CLASS
#define CORVANE_PLUGIN_MEMBER
#endif
