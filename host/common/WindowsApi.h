#pragma once

// The Windows API as the host's Windows files include it: this header alone includes
// windows.h, so that every one of them sees it alike. Headers that need its types
// (shellapi.h, tlhelp32.h, bcrypt.h) come after it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // without the rarely used parts (sockets, RPC, the shell's API)
#endif
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the min and max macros
#endif
#include <windows.h>
