# SPDX-License-Identifier: GPL-2.0-or-later
# Script mode, run by the build: from the .def of what the module imports from obs.dll, the
# stand-in's own .def (every name, or the module DLL would not load) and a stub for each name the
# stand-in does not implement, which stops the process when called.
#   cmake -DIMPORTS=<obs-imports.def> -DIMPLEMENTED=<names joined by |> -DDEF=<out> -DSTUBS=<out> -P ...
cmake_policy(VERSION 3.25)
file(STRINGS ${IMPORTS} lines REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*$")
list(TRANSFORM lines STRIP)
string(REPLACE "|" ";" implemented "${IMPLEMENTED}")

set(stubs "// Generated from ${IMPORTS}: the libobs functions outside the module's load path.\n")
string(APPEND stubs "extern \"C\" void standin_unexpected(const char *name);\n")
foreach(name ${lines})
  if(NOT name IN_LIST implemented)
    string(APPEND stubs "extern \"C\" void ${name}(void) { standin_unexpected(\"${name}\"); }\n")
  endif()
endforeach()
string(JOIN "\n  " exports ${lines})

file(WRITE ${STUBS}.new "${stubs}")
file(COPY_FILE ${STUBS}.new ${STUBS} ONLY_IF_DIFFERENT)
file(REMOVE ${STUBS}.new)
file(WRITE ${DEF}.new "LIBRARY obs.dll\nEXPORTS\n  ${exports}\n")
file(COPY_FILE ${DEF}.new ${DEF} ONLY_IF_DIFFERENT)
file(REMOVE ${DEF}.new)
