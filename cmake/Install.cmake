# An installation as a host keeps it: the host program, the SDK library, the timer's module and
# (on Windows) the C++ runtime they share side by side in bin/, which is the game's working
# directory, with the data folder the plugin's record goes into; the SDK a plugin compiles
# against (headers and the base class's members) for plugin authors, with its CMake package;
# the example session.
include(CMakePackageConfigHelpers)

if(TARGET skydash)  # not in a plugin author's build of the SDK alone (SKYDASH_SDK_ONLY)
  install(TARGETS skydash
    RUNTIME DESTINATION bin
    LIBRARY DESTINATION bin
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/examples/practice.session
    DESTINATION ${CMAKE_INSTALL_DATADIR}/skydash/examples)
endif()
if(MINGW)
  install(FILES ${MINGW_RUNTIME_DLLS} DESTINATION bin)
endif()
install(DIRECTORY DESTINATION bin/${CORVANE_DATA_FOLDER})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/pluginsdk
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(CORVANE_SDK_SOURCE_DIR ${CMAKE_INSTALL_DATADIR}/corvane-sdk/src)
install(FILES ${PROJECT_SOURCE_DIR}/sdk/src/CorvanePlugin.cpp DESTINATION ${CORVANE_SDK_SOURCE_DIR})

# The CMake package CorvaneSDK: the SDK with the stand-in SDK library and the host, so that a
# plugin author's project builds, plays and validates its module without the game. A build
# against the real SDK has neither, and installs no package.
if(TARGET corvane-host)
  set_target_properties(pluginsdk PROPERTIES EXPORT_NAME pluginsdk)
  install(TARGETS corvane_sdk pluginsdk corvane-host EXPORT CorvaneSDKTargets
    RUNTIME DESTINATION bin
    LIBRARY DESTINATION bin
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/CorvaneSDK)
  install(EXPORT CorvaneSDKTargets NAMESPACE Corvane:: DESTINATION ${package_dir})

  set(CORVANE_SDK_PLATFORM "${CMAKE_SYSTEM_NAME}")
  if(MSVC)
    string(APPEND CORVANE_SDK_PLATFORM " (Microsoft's C++ ABI)")
  endif()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneSDKConfig.cmake.in
    ${PROJECT_BINARY_DIR}/CorvaneSDKConfig.cmake
    INSTALL_DESTINATION ${package_dir}
    PATH_VARS CORVANE_SDK_SOURCE_DIR)
  # The SDK's version is the project's; the 64-bit check is the version file's own.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvaneSDKConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMinorVersion)
  install(FILES
    ${PROJECT_BINARY_DIR}/CorvaneSDKConfig.cmake
    ${PROJECT_BINARY_DIR}/CorvaneSDKConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/CorvanePlugin.cmake
    ${PROJECT_SOURCE_DIR}/cmake/CorvaneValidate.cmake
    DESTINATION ${package_dir})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/cmake/exports DESTINATION ${package_dir})
  if(MINGW)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane-sdk)
  endif()
endif()

# cpack --preset windows: a ZIP of the Windows form.
set(CPACK_PACKAGE_NAME Skydash)
set(CPACK_PACKAGE_VENDOR Skydash)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Skydash, a ceiling-run timer for the Corvane host, with its host")
set(CPACK_PACKAGE_FILE_NAME "skydash-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
