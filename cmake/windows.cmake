# SPDX-License-Identifier: GPL-2.0-or-later
# libobs and libVLC headers, and libobs' import library, for a Windows build of the module.
#
# Cross build (mingw-w64, the windows-mingw preset): Debian's libobs-dev and libvlc-dev headers,
# and an import library of obs.dll made here from the list of the libobs functions the module
# calls. Native build (Visual Studio): give CORVALE_OBS_INCLUDE_DIR (the libobs folder of the
# host's sources or SDK), CORVALE_OBS_LIBRARY (its obs.lib), CORVALE_PTHREADS_LIBRARY (its
# w32-pthreads.lib) and LIBVLC_INCLUDE_DIR (the include folder of VLC's SDK).

set(CORVALE_OBS_IMPORTS ${CMAKE_CURRENT_LIST_DIR}/obs-imports.def)

if(MINGW)
  # The system include folder itself must not be searched: it holds glibc's headers. Only its
  # obs folder, and a folder of our own with links to the vlc and simde headers (libobs'
  # util/sse-intrin.h includes simde on every compiler but MSVC).
  find_path(CORVALE_OBS_INCLUDE_DIR obs-module.h PATHS /usr/include/obs NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            REQUIRED)
  set(headers ${CMAKE_BINARY_DIR}/system-headers)
  file(MAKE_DIRECTORY ${headers})
  foreach(folder vlc simde)
    if(NOT EXISTS /usr/include/${folder})
      message(FATAL_ERROR "/usr/include/${folder} is missing: install libvlc-dev and libsimde-dev")
    endif()
    file(CREATE_LINK /usr/include/${folder} ${headers}/${folder} SYMBOLIC)
  endforeach()
  set(LIBVLC_INCLUDE_DIR ${headers} CACHE PATH "Folder holding vlc/vlc.h" FORCE)

  # An import library for obs.dll from the list of what the module calls.
  set(CORVALE_OBS_LIBRARY ${CMAKE_BINARY_DIR}/libobs.dll.a)
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${CORVALE_OBS_IMPORTS} --dllname obs.dll
                          --output-lib ${CORVALE_OBS_LIBRARY} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make the import library of obs.dll")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORVALE_OBS_IMPORTS})
  set(CORVALE_PTHREADS_LIBRARY pthread)
else()
  set(CORVALE_OBS_INCLUDE_DIR "" CACHE PATH "libobs header folder (the one holding obs-module.h)")
  set(CORVALE_OBS_LIBRARY "" CACHE FILEPATH "obs.lib of the host")
  set(CORVALE_PTHREADS_LIBRARY "" CACHE FILEPATH "w32-pthreads.lib of the host")
  find_path(LIBVLC_INCLUDE_DIR vlc/vlc.h REQUIRED)
  if(NOT CORVALE_OBS_INCLUDE_DIR OR NOT CORVALE_OBS_LIBRARY OR NOT CORVALE_PTHREADS_LIBRARY)
    message(FATAL_ERROR "Set CORVALE_OBS_INCLUDE_DIR, CORVALE_OBS_LIBRARY and CORVALE_PTHREADS_LIBRARY")
  endif()
  # VLC's headers use POSIX's ssize_t, which MSVC lacks.
  add_compile_definitions(ssize_t=ptrdiff_t)
endif()

add_library(corvale_libobs INTERFACE)
target_include_directories(corvale_libobs INTERFACE ${CORVALE_OBS_INCLUDE_DIR})
target_link_libraries(corvale_libobs INTERFACE ${CORVALE_OBS_LIBRARY} ${CORVALE_PTHREADS_LIBRARY})
