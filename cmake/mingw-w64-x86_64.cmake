# Cross-compiling the Windows form (skydash.dll, pluginsdk.dll, corvane-host.exe, the tests)
# with Debian's mingw-w64 toolchain, POSIX thread model. Test executables run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()

# Installed with the Corvane SDK (as PREFIX/share/corvane-sdk/), this file also lets
# find_package look in PREFIX: packages are searched for only under the find root paths.
get_filename_component(CORVANE_SDK_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(EXISTS "${CORVANE_SDK_PREFIX}/share/corvane-sdk/src/CorvanePlugin.cpp")
  list(APPEND CMAKE_FIND_ROOT_PATH "${CORVANE_SDK_PREFIX}")
endif()
