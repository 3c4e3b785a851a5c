# Builds this folder's project against the unpacked zip in ROOT, puts the test-only simulated
# platform (SIMHOST_DLL) beside the application in ROOT/bin and runs it there under EMULATOR.
#
#   cmake -DROOT=<unpacked zip> -DBINARY=<dir> -DSIMHOST_DLL=<dll> -DSIMHOST_LIB=<lib>
#         -DMINGW_LIB=<dir> -DEMULATOR=<runner> -P BuildAndRun.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../../../package/ScriptSteps.cmake")

file(REMOVE_RECURSE "${BINARY}")
run("configuring" "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${BINARY}" -G Ninja
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain-clang-cl.cmake -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH=${ROOT} -DSIMHOST_LIB=${SIMHOST_LIB} -DMINGW_LIB=${MINGW_LIB})
run("building" "${CMAKE_COMMAND}" --build "${BINARY}")
file(COPY "${SIMHOST_DLL}" DESTINATION "${ROOT}/bin")
run("running" ${EMULATOR} "${ROOT}/bin/voxlane_msabi_app.exe")
string(REGEX MATCH "ms-abi application: [0-9]+ checks, 0 failed" summary "${output}")
if(NOT summary)
  message(FATAL_ERROR "the application ran without its summary line:\n${output}")
endif()
message(STATUS "built against the zip and run from it: ${summary}")
