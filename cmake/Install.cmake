# An installation as a host keeps it: the host program, the SDK library, the plugin module and
# (on Windows) the C++ runtime they share side by side in bin/, which is the game's working
# directory, with the data folder the plugin's record goes into; the SDK a plugin compiles
# against (headers and the base class's members) for plugin authors; the example session.
include(GNUInstallDirs)

set(SKYDASH_INSTALLED skydash)
if(TARGET corvane-host)
  list(APPEND SKYDASH_INSTALLED corvane-host)
endif()
if(TARGET pluginsdk AND NOT SKYDASH_SDK_LIBRARY)
  list(APPEND SKYDASH_INSTALLED pluginsdk)
endif()
install(TARGETS ${SKYDASH_INSTALLED}
  RUNTIME DESTINATION bin
  LIBRARY DESTINATION bin
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(MINGW)
  install(FILES ${MINGW_RUNTIME_DLLS} DESTINATION bin)
endif()
install(DIRECTORY DESTINATION bin/corvane/data)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/pluginsdk
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/sdk/src/CorvanePlugin.cpp
  DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane-sdk/src)
install(FILES ${PROJECT_SOURCE_DIR}/examples/practice.session
  DESTINATION ${CMAKE_INSTALL_DATADIR}/skydash/examples)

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
