# How a Corvane plugin module is built and validated. This file is the one rule for every module:
# this project includes it for its own modules, and installs it as part of the CorvaneSDK
# package for plugin authors.
#
# It expects these targets (the package's, or this project's aliases of its own):
#   Corvane::sdk           the SDK headers
#   Corvane::plugin_base   the plugin base class's members, compiled into every module
#   Corvane::pluginsdk     the host's SDK library the module imports its operations from
#   Corvane::corvane-host  the host program, for corvane_add_validation_test
#
# CORVANE_PLUGIN_ALLOW_UNDEFINED (default OFF): link ELF modules without --no-undefined, for
# sanitizer builds, whose runtime the host executable brings.
include_guard(GLOBAL)

set(_CORVANE_PLUGIN_DIR ${CMAKE_CURRENT_LIST_DIR})

# corvane_add_plugin(NAME SOURCES...)
# A plugin module NAME (NAME.so, NAME.dll; no "lib" prefix) from SOURCES, one of which expands
# CORVANE_PLUGIN_MODULE (<pluginsdk/PluginModule.h>). It exports exactly the boundary the host
# looks up (the export record, getPlugin, deleteMe, the base class's members and vtable) and
# nothing else, and shares the C++ runtime with the host and its SDK library.
function(corvane_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE Corvane::plugin_base Corvane::pluginsdk)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  set(exports ${_CORVANE_PLUGIN_DIR}/exports)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${name} PRIVATE "LINKER:--version-script=${exports}/plugin.map")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports}/plugin.map)
    if(NOT CORVANE_PLUGIN_ALLOW_UNDEFINED)
      target_link_options(${name} PRIVATE "LINKER:--no-undefined")
    endif()
  elseif(MINGW)
    # The base class's vtable, which no declaration can mark for export; one libgcc DLL for
    # host, SDK and module, so that exceptions and the runtime's state are shared.
    target_sources(${name} PRIVATE ${exports}/plugin-mingw.def)
    target_link_options(${name} PRIVATE -shared-libgcc)
  elseif(MSVC)
    # The whole boundary under Microsoft's decorated names (the export macros are empty there),
    # and the runtime as a DLL, as the host's.
    target_sources(${name} PRIVATE ${exports}/plugin-msvc.def)
    set_target_properties(${name} PROPERTIES
      MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>DLL")
  endif()
endfunction()

# corvane_add_validation_test(NAME)
# A test NAME_validation that runs the host's validation checks (corvane-host --validate) on the
# module NAME. When the host can write a JUnit report (its --help lists --junit), the test also
# writes NAME-validation.xml in the current build folder. When cross-compiling, the host runs
# under CMAKE_CROSSCOMPILING_EMULATOR.
function(corvane_add_validation_test name)
  if(NOT TARGET ${name})
    message(FATAL_ERROR "corvane_add_validation_test: no target ${name}")
  endif()
  # The emulator's words travel as one argument; the script splits them again.
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME ${name}_validation
    COMMAND ${CMAKE_COMMAND}
      "-DCORVANE_HOST=$<TARGET_FILE:Corvane::corvane-host>"
      "-DCORVANE_EMULATOR=${emulator}"
      "-DCORVANE_MODULE=$<TARGET_FILE:${name}>"
      "-DCORVANE_JUNIT=${CMAKE_CURRENT_BINARY_DIR}/${name}-validation.xml"
      -P ${_CORVANE_PLUGIN_DIR}/CorvaneValidate.cmake)
endfunction()
