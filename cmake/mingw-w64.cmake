# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVALE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVALE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVALE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVALE_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${CORVALE_MINGW_PREFIX}-dlltool)

# Only the cross sysroot: the build host's own libraries and headers never leak in.
set(CMAKE_FIND_ROOT_PATH /usr/${CORVALE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthreads inside the DLL: it needs obs.dll and system DLLs only.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
