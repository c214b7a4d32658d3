# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian changelog made from CHANGELOG.md, on small fixtures (cmake -P, with SCRATCH set to
# an empty folder). Run by ctest as packaging.changelog.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(failures 0)
macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}:\n--- got\n${actual}\n--- wanted\n${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# Called back as a child process: one generation that must fail.
if(DEFINED CASE_FILE)
  corvale_debian_changelog("${CASE_FILE}" pkg "${CASE_VERSION}" "M <m@example.org>" "${CASE_FILE}.out")
  return()
endif()

# The day of the week, across month starts, leap days and centuries (checked with `date -d`).
foreach(pair "2026-12-22|Tue, 22 Dec 2026" "2000-01-01|Sat, 01 Jan 2000" "2024-02-29|Thu, 29 Feb 2024"
             "1999-12-31|Fri, 31 Dec 1999" "2100-03-01|Mon, 01 Mar 2100" "2027-03-01|Mon, 01 Mar 2027")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 iso)
  list(GET pair 1 wanted)
  corvale_rfc2822_date("${iso}" got)
  expect_equal("date of ${iso}" "${got}" "${wanted} 00:00:00 +0000")
endforeach()

# Two versions, an item over two lines, texts CMake lists would split, a word longer than a line.
file(WRITE "${SCRATCH}/two.md" "# Changelog

Text before the first version is not part of it.

## 0.2.0 - 2027-03-01

- Short item with `code`; a semicolon [and brackets] kept.
- A long item that goes on
  over a second line of the file and is wrapped again before the eightieth column here.
- averyveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryverylongword ends

## 0.1.0 - 2026-12-22

- First.
")
corvale_debian_changelog("${SCRATCH}/two.md" pkg 0.2.0 "M <m@example.org>" "${SCRATCH}/two.out")
file(READ "${SCRATCH}/two.out" got)
expect_equal("changelog of two versions" "${got}" "pkg (0.2.0) unstable; urgency=medium

  * Short item with code; a semicolon [and brackets] kept.
  * A long item that goes on over a second line of the file and is wrapped
    again before the eightieth column here.
  * averyveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryverylongword
    ends

 -- M <m@example.org>  Mon, 01 Mar 2027 00:00:00 +0000

pkg (0.1.0) unstable; urgency=medium

  * First.

 -- M <m@example.org>  Tue, 22 Dec 2026 00:00:00 +0000
")

# What must stop the configuration rather than make a wrong changelog.
foreach(case "version|## 0.1.0 - 2026-12-22\n\n- x\n|0.2.0|the newest version is '0.1.0'"
             "heading|## 0.1.0\n\n- x\n|0.1.0|is not '## VERSION - YYYY-MM-DD'"
             "date|## 0.1.0 - 2026-13-01\n\n- x\n|0.1.0|is not a calendar date"
             "text|## 0.1.0 - 2026-12-22\n\nloose text\n|0.1.0|is not a '- ' item"
             "empty|## 0.1.0 - 2026-12-22\n\n|0.1.0|lists no change")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 content)
  list(GET case 2 version)
  list(GET case 3 message)
  string(REPLACE "\\n" "\n" content "${content}")
  file(WRITE "${SCRATCH}/${name}.md" "${content}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCASE_FILE=${SCRATCH}/${name}.md -DCASE_VERSION=${version} -P
                          ${CMAKE_CURRENT_LIST_FILE} RESULT_VARIABLE result ERROR_VARIABLE error)
  if(result EQUAL 0 OR NOT error MATCHES "${message}")
    message(SEND_ERROR "case ${name}: exit ${result}, wanted a failure saying \"${message}\":\n${error}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} changelog checks failed")
endif()
message(STATUS "changelog checks passed")
