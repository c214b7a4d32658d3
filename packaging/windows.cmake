# SPDX-License-Identifier: GPL-2.0-or-later
# `cpack` from the Windows build makes a zip in the host's Windows layout, to unpack into the
# host's install folder:
#   obs-plugins/64bit/vlc-video-corvale.dll
#   data/obs-plugins/vlc-video-corvale/locale/en-US.ini
include_guard(GLOBAL)

set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_NAME "vlc-video-corvale")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_SYSTEM_NAME "windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Only the module and its data: the Windows test's own DLLs and programs stay out.
set(CPACK_COMPONENTS_ALL module)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL_IN_ONE_PACKAGE ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
