# SPDX-License-Identifier: GPL-2.0-or-later
# libobs and libVLC headers, and libobs' import library, for a Windows build of the module.
#
# Cross build (mingw-w64, the windows-mingw preset): Debian's libobs-dev and libvlc-dev headers,
# and an import library of obs.dll made here from the list of the libobs functions the module
# calls. Native build (Visual Studio): give CORVALE_OBS_INCLUDE_DIR (the libobs folder of the
# host's sources or SDK), CORVALE_OBS_LIBRARY (its obs.lib), CORVALE_PTHREADS_INCLUDE_DIR and
# CORVALE_PTHREADS_LIBRARY (the host's w32-pthreads folder and .lib) and LIBVLC_INCLUDE_DIR (the
# include folder of VLC's SDK).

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

  # obs.dll's import library, made by the build from what the module's objects call, so that a
  # libobs call added anywhere links without a list to keep. libobs' exports are read from
  # Debian's libobs0.
  find_file(CORVALE_LIBOBS_SO libobs.so.0 PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib/x86_64-linux-gnu
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_program(CORVALE_HOST_NM nm REQUIRED)
  set(CORVALE_OBS_IMPORTS ${CMAKE_BINARY_DIR}/obs-imports.def)
  set(CORVALE_OBS_LIBRARY ${CMAKE_BINARY_DIR}/libobs.dll.a)
  set(CORVALE_PTHREADS_LIBRARY pthread)
  # After the top folder is read, when the module's objects and the DLL are defined.
  cmake_language(DEFER CALL corvale_obs_import_library)
else()
  set(CORVALE_OBS_INCLUDE_DIR "" CACHE PATH "libobs header folder (the one holding obs-module.h)")
  set(CORVALE_OBS_LIBRARY "" CACHE FILEPATH "obs.lib of the host")
  set(CORVALE_PTHREADS_INCLUDE_DIR "" CACHE PATH "w32-pthreads header folder of the host (pthread.h)")
  set(CORVALE_PTHREADS_LIBRARY "" CACHE FILEPATH "w32-pthreads.lib of the host")
  find_path(LIBVLC_INCLUDE_DIR vlc/vlc.h REQUIRED)
  if(NOT CORVALE_OBS_INCLUDE_DIR OR NOT CORVALE_OBS_LIBRARY OR NOT CORVALE_PTHREADS_INCLUDE_DIR
     OR NOT CORVALE_PTHREADS_LIBRARY)
    message(FATAL_ERROR "Set CORVALE_OBS_INCLUDE_DIR, CORVALE_OBS_LIBRARY, CORVALE_PTHREADS_INCLUDE_DIR and "
                        "CORVALE_PTHREADS_LIBRARY")
  endif()
  # VLC's headers use POSIX's ssize_t, which MSVC lacks.
  add_compile_definitions(ssize_t=ptrdiff_t)
endif()

# The module's objects take libobs' headers; what links them takes obs.dll's import library too.
add_library(corvale_libobs INTERFACE)
target_include_directories(corvale_libobs INTERFACE ${CORVALE_OBS_INCLUDE_DIR} ${CORVALE_PTHREADS_INCLUDE_DIR})
target_link_libraries(corvale_libobs INTERFACE ${CORVALE_PTHREADS_LIBRARY})
add_library(corvale_obs_import INTERFACE)
target_link_libraries(corvale_obs_import INTERFACE ${CORVALE_OBS_LIBRARY})

function(corvale_obs_import_library)
  if(MINGW)
    add_custom_command(
      OUTPUT ${CORVALE_OBS_LIBRARY} ${CORVALE_OBS_IMPORTS}
      COMMAND
        ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DHOST_NM=${CORVALE_HOST_NM} -DLIBOBS=${CORVALE_LIBOBS_SO}
        -DDLLTOOL=${CMAKE_DLLTOOL} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:corvale_objects>,|>"
        -DDEF=${CORVALE_OBS_IMPORTS} -DLIB=${CORVALE_OBS_LIBRARY} -P ${CMAKE_SOURCE_DIR}/cmake/obs-imports.cmake
      DEPENDS $<TARGET_OBJECTS:corvale_objects> ${CMAKE_SOURCE_DIR}/cmake/obs-imports.cmake
      COMMENT "Import library of obs.dll for the libobs functions the module calls"
      VERBATIM)
    add_custom_target(corvale_obs_import_library DEPENDS ${CORVALE_OBS_LIBRARY})
    add_dependencies(corvale_obs_import_library corvale_objects)
    add_dependencies(corvale_obs_import corvale_obs_import_library)
  endif()
  target_link_libraries(vlc-video-corvale PRIVATE corvale_obs_import)
endfunction()
