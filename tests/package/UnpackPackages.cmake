# Makes the build's packages with cpack and unpacks them into a scratch root, as a user installs
# them, without touching the system: Debian packages with `dpkg -x` (each checked first: its
# name, its dependencies on the others by exact version, no file in two packages), the
# Windows zip with `cmake -E tar`. Then checks the files an application needs.
#
#   cmake -DBUILD_DIR=<build> -DOUT=<dir> -DROOT=<dir> -DGENERATOR=DEB|ZIP -DVERSION=<x.y.z>
#         -DPACKAGES=<name|...>   the Debian packages expected (DEB), the first the runtime
#         -DEXPECTED=<path|...>   files that must be in the root (relative to it)
#         [-DCONSOLE=<path> [-DEMULATOR=<runner>]]   run from the root: prints the version
#         -P UnpackPackages.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/ScriptSteps.cmake")

file(REMOVE_RECURSE "${OUT}" "${ROOT}")
file(MAKE_DIRECTORY "${OUT}" "${ROOT}")
string(REPLACE "|" ";" PACKAGES "${PACKAGES}")
string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
run("cpack" "${CMAKE_COMMAND}" -E chdir "${BUILD_DIR}" cpack -G ${GENERATOR} -B "${OUT}")
set(failures "")

if(GENERATOR STREQUAL "DEB")
  file(GLOB debs "${OUT}/*.deb")
  set(names "")
  set(owner_of "")
  list(GET PACKAGES 0 runtime)
  foreach(deb IN LISTS debs)
    run("dpkg-deb -f" dpkg-deb -f "${deb}" Package Depends)
    string(REGEX MATCH "Package: ([^\n]+)" _ "${output}")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND names ${name})
    if(NOT name STREQUAL runtime AND NOT output MATCHES "Depends: [^\n]*${runtime} \\(= ${VERSION}\\)")
      string(APPEND failures "\n  ${name} does not depend on ${runtime} (= ${VERSION}): ${output}")
    endif()
    # Files (not folders) of each package: "-rw-r--r-- root/root 123 date time ./usr/lib/x".
    run("dpkg-deb -c" dpkg-deb -c "${deb}")
    string(REGEX MATCHALL "\n[^d][^\n]* \\./[^\n]*" entries "\n${output}")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE ".* \\./([^ ]+)( -> .*)?$" "\\1" path "${entry}")
      string(MAKE_C_IDENTIFIER "${path}" key)
      if(DEFINED owner_${key})
        string(APPEND failures "\n  ${path} is in ${owner_${key}} and ${name}")
      endif()
      set(owner_${key} ${name})
    endforeach()
    run("dpkg -x" dpkg -x "${deb}" "${ROOT}")
  endforeach()
  list(SORT names)
  set(wanted ${PACKAGES})
  list(SORT wanted)
  if(NOT names STREQUAL wanted)
    string(APPEND failures "\n  packages made: '${names}', expected '${wanted}'")
  endif()
elseif(GENERATOR STREQUAL "ZIP")
  file(GLOB zips "${OUT}/*.zip")
  list(LENGTH zips count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} zips in ${OUT}, not one")
  endif()
  # The zip holds one folder, voxlane-<version>-win32: the root is inside it.
  run("unpacking" "${CMAKE_COMMAND}" -E chdir "${ROOT}" "${CMAKE_COMMAND}" -E tar xf "${zips}")
  file(GLOB top LIST_DIRECTORIES true "${ROOT}/*")
  if(NOT top MATCHES "/voxlane-${VERSION}-win32$")
    message(FATAL_ERROR "the zip's top folder is '${top}', not voxlane-${VERSION}-win32")
  endif()
  file(RENAME "${top}" "${ROOT}.tmp")
  file(REMOVE_RECURSE "${ROOT}")
  file(RENAME "${ROOT}.tmp" "${ROOT}")
else()
  message(FATAL_ERROR "UnpackPackages: GENERATOR '${GENERATOR}' unknown")
endif()

foreach(path IN LISTS EXPECTED)
  if(NOT EXISTS "${ROOT}/${path}")
    string(APPEND failures "\n  missing ${path}")
  endif()
endforeach()

if(CONSOLE)
  check_console_version("${ROOT}")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${GENERATOR} packages unpacked in ${ROOT}:${failures}")
endif()
list(LENGTH EXPECTED count)
message(STATUS "${GENERATOR} packages unpacked in ${ROOT}: ${count} expected files there")
