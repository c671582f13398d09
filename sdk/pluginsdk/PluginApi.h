#pragma once

// Marks what a plugin module exports to the host: the export record, the two entry points and
// the members of the plugin base class. Defined empty outside the module (the host reads these
// through the loader and the object's vtable, never by linking).
#if defined(CORVANE_PLUGIN_BUILD)
#if defined(_WIN32)
#define CORVANE_PLUGIN_API __declspec(dllexport)
#else
#define CORVANE_PLUGIN_API __attribute__((visibility("default")))
#endif
#else
#define CORVANE_PLUGIN_API
#endif
