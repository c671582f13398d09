# The C++ runtime is linked as DLLs (never statically into each binary) so that strings,
# callables and shared handles cross between host, SDK and module. Its DLLs are copied beside
# the executables so that nothing outside the build folder is needed.
set(MINGW_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    # libwinpthread ships with the mingw-w64 runtime rather than with gcc.
    find_file(found_in_root ${dll} PATHS /usr/${MINGW_TRIPLE}/lib NO_CACHE NO_DEFAULT_PATH)
    set(found ${found_in_root})
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "cannot find the runtime DLL ${dll}")
  endif()
  list(APPEND MINGW_RUNTIME_DLLS ${found})
endforeach()
add_custom_target(mingw_runtime ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MINGW_RUNTIME_DLLS} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMENT "Copying the C++ runtime DLLs beside the executables")
add_link_options(-shared-libgcc)
