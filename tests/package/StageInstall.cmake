# Installs the build into a fresh staging folder and checks what an application finds there.
#
#   cmake -DBUILD_DIR=<build> -DSTAGING=<dir> -DEXPECTED=<path|...>   files that must be there
#         -DLIBRARY=<path> -DSONAME=<name> -DOBJDUMP=<objdump>          the library's SONAME (Linux)
#         -DCONSOLE=<path> -DVERSION=<x.y.z> [-DEMULATOR=<runner>]      `voxlane --version` prints it
#         -P StageInstall.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/ScriptSteps.cmake")

file(REMOVE_RECURSE "${STAGING}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGING}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()

set(failures "")
string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
foreach(path IN LISTS EXPECTED)
  if(NOT EXISTS "${STAGING}/${path}")
    string(APPEND failures "\n  missing ${path}")
  endif()
endforeach()

if(SONAME)
  execute_process(COMMAND "${OBJDUMP}" -p "${STAGING}/${LIBRARY}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "SONAME +${SONAME}\n")
    string(REGEX MATCH "SONAME +[^\n]*" found "${dump}")
    string(APPEND failures "\n  ${LIBRARY}: SONAME ${SONAME} expected, found '${found}'")
  endif()
endif()

# The installed console, run from the staged tree: it finds its libraries there (rpath on
# Linux, the DLLs beside it on Windows) and names the version.
if(CONSOLE)
  check_console_version("${STAGING}")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "staged install in ${STAGING}:${failures}")
endif()
list(LENGTH EXPECTED count)
message(STATUS "staged install in ${STAGING}: ${count} expected files, SONAME '${SONAME}', console version checked")
