# Builds an application outside the tree against Voxlane and runs it, as its developer would.
#
#   MODE=cmake         SOURCE is a CMake project using find_package(Voxlane CONFIG), pointed at
#                      the staged install (CMAKE_PREFIX_PATH; Voxlane_DIR when cross-compiling,
#                      where the toolchain confines searches to its own root)
#   MODE=subdirectory  SOURCE is a CMake project that adds the checkout with add_subdirectory
#   MODE=pkg-config    SOURCE/main.cpp compiled and linked with the flags of
#                      `pkg-config voxlane voxlane-sim` from PKGCONFIG_DIR (with --static when
#                      LIBRARY_TYPE is STATIC)
#
#   cmake -DMODE=.. -DSOURCE=<dir> -DBINARY=<dir> -DSTAGING=<dir> -DPKGCONFIG_DIR=<dir>
#         -DGENERATOR=.. -DMAKE_PROGRAM=.. -DCXX=<compiler> -DBUILD_TYPE=.. [-DTOOLCHAIN=<file>]
#         [-DEMULATOR=<runner>] [-DARGS=<-Dx=y|...>] [-DLIBRARY_TYPE=SHARED|STATIC]
#         -DEXPECT=<last line of output>
#         -P BuildConsumer.cmake
# The consumer is a program whose output ends with EXPECT and whose exit status is 0.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/ScriptSteps.cmake")

file(REMOVE_RECURSE "${BINARY}")
file(MAKE_DIRECTORY "${BINARY}")
string(REPLACE "|" ";" ARGS "${ARGS}")

if(MODE STREQUAL "cmake" OR MODE STREQUAL "subdirectory")
  set(options -G "${GENERATOR}" -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
              -DCMAKE_BUILD_TYPE=${BUILD_TYPE} ${ARGS})
  if(TOOLCHAIN)
    # The application's own choice for Windows: its runtime linked in, as ours is.
    list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_EXE_LINKER_FLAGS=-static)
  endif()
  if(MODE STREQUAL "cmake")
    if(TOOLCHAIN)
      file(GLOB config_dir "${STAGING}/lib*/cmake/Voxlane")
      list(APPEND options -DVoxlane_DIR=${config_dir})
    else()
      list(APPEND options -DCMAKE_PREFIX_PATH=${STAGING})
    endif()
  endif()
  run("configuring ${SOURCE}" "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" ${options})
  run("building ${SOURCE}" "${CMAKE_COMMAND}" --build "${BINARY}" --parallel 6)
  file(GLOB program "${BINARY}/minimal" "${BINARY}/minimal.exe")
elseif(MODE STREQUAL "pkg-config")
  find_program(PKG_CONFIG NAMES pkgconf pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} "${PKGCONFIG_DIR}")
  set(static "")
  if(LIBRARY_TYPE STREQUAL "STATIC")
    set(static --static)
  endif()
  run("pkg-config" "${PKG_CONFIG}" ${static} --cflags --libs voxlane voxlane-sim)
  separate_arguments(flags UNIX_COMMAND "${output}")
  run("pkg-config" "${PKG_CONFIG}" --variable=libdir voxlane)
  string(STRIP "${output}" libdir)
  set(program "${BINARY}/minimal")
  run("compiling ${SOURCE}/main.cpp" "${CXX}" -std=c++17 "${SOURCE}/main.cpp" ${flags} "-Wl,-rpath,${libdir}" -o "${program}")
else()
  message(FATAL_ERROR "BuildConsumer: MODE '${MODE}' unknown")
endif()

if(NOT program)
  message(FATAL_ERROR "no program 'minimal' was built in ${BINARY}")
endif()
run("running ${program}" ${EMULATOR} "${program}")
string(STRIP "${output}" output)
if(NOT output MATCHES "${EXPECT}$")
  message(FATAL_ERROR "${program} ran, but its output does not end with '${EXPECT}':\n${output}")
endif()
message(STATUS "${MODE} consumer built and ran:\n${output}")
