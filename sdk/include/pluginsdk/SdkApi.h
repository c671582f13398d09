#pragma once

// Marks the classes whose operations live in the host's SDK library (pluginsdk). A plugin
// module imports these operations; it never defines them.
#if defined(_WIN32)
#if defined(PLUGINSDK_BUILD)
#define PLUGINSDK_API __declspec(dllexport)
#else
#define PLUGINSDK_API __declspec(dllimport)
#endif
#else
#define PLUGINSDK_API __attribute__((visibility("default")))
#endif
