# Platform code has one shape: a unit X is X.h with X.cpp for what every platform shares,
# XPosix.cpp and XWindows.cpp for each platform's own, and XLinux.cpp for what Linux alone has
# (compiled on Linux beside XPosix.cpp). A unit has the files it needs of these.
#
#   corvane_platform_sources(TARGET UNITS...)
#
# adds to TARGET, from the calling folder, each unit's files for the platform being built, and
# fails when a unit has none of them (a misspelt or removed unit).
function(corvane_platform_sources target)
  if(WIN32)
    set(built Shared Windows)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(built Shared Posix Linux)
  else()
    set(built Shared Posix)
  endif()
  foreach(unit IN LISTS ARGN)
    set(found FALSE)
    foreach(kind Shared Posix Windows Linux)
      if(kind STREQUAL "Shared")
        set(file ${CMAKE_CURRENT_SOURCE_DIR}/${unit}.cpp)
      else()
        set(file ${CMAKE_CURRENT_SOURCE_DIR}/${unit}${kind}.cpp)
      endif()
      if(EXISTS ${file})
        set(found TRUE)
        if(kind IN_LIST built)
          target_sources(${target} PRIVATE ${file})
        endif()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "platform unit ${unit}: no ${unit}.cpp, ${unit}Posix.cpp, "
        "${unit}Windows.cpp or ${unit}Linux.cpp in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
  endforeach()
endfunction()
