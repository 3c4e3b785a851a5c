# The ABI check of libvoxlane (see CMakeLists.txt beside it).
#
#   cmake -DMODE=check|update -DABIDW=.. -DABIDIFF=.. -DLIBRARY=<libvoxlane.so.x.y.z>
#         -DHEADERS=<include/voxlane> -DBASELINE_DIR=<tests/abi> -DVERSION=<x.y.z> -DWORK_DIR=<dir>
#         -P AbiCheck.cmake
#
# abidw describes only what the library exports (--exported-interfaces-only) and, of the types,
# those the public headers define or the exports reach (--headers-dir, --drop-private-types);
# no source locations or paths, hashed type ids, so that the stored file changes only with the
# ABI.
cmake_minimum_required(VERSION 3.25)

set(baseline "${BASELINE_DIR}/libvoxlane-${VERSION}.abi")
set(current "${WORK_DIR}/libvoxlane-current.abi")
set(update_hint "raise the version in the top-level project() (the major number for an incompatible change) and run\n  cmake --build --preset release --target abi-baseline\nthen commit the new tests/abi/libvoxlane-<version>.abi")

execute_process(
  COMMAND "${ABIDW}" --exported-interfaces-only --headers-dir "${HEADERS}" --drop-private-types
    --no-corpus-path --no-comp-dir-path --no-show-locs --no-elf-needed --type-id-style hash
    "${LIBRARY}" --out-file "${current}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "abidw failed on ${LIBRARY}: ${err}")
endif()

# A description that lost the exported classes (a wrong headers folder, stripped debug
# information) would compare equal to nothing useful: insist on them.
file(READ "${current}" text)
foreach(cls CVoxlaneInstance IVoxlaneComponent IVoxlaneListener)
  if(NOT text MATCHES "<class-decl name='${cls}'[^>]*size-in-bits")
    message(FATAL_ERROR "the ABI description of ${LIBRARY} has no definition of Orvo::${cls}; is it built with debug information?")
  endif()
endforeach()

file(GLOB baselines "${BASELINE_DIR}/libvoxlane-*.abi")

if(MODE STREQUAL "update")
  if(EXISTS "${baseline}")
    execute_process(COMMAND "${ABIDIFF}" "${baseline}" "${current}" RESULT_VARIABLE rc OUTPUT_VARIABLE report)
    if(rc EQUAL 0)
      message(STATUS "the ABI baseline of ${VERSION} is up to date")
      return()
    endif()
    message(FATAL_ERROR "the ABI differs from the baseline of ${VERSION}, and the version is still ${VERSION}: ${update_hint}\n${report}")
  endif()
  if(baselines)
    file(REMOVE ${baselines})
  endif()
  file(COPY_FILE "${current}" "${baseline}")
  message(STATUS "wrote ${baseline}; removed: ${baselines}")
  return()
endif()

if(NOT EXISTS "${baseline}")
  message(FATAL_ERROR "no ABI baseline for version ${VERSION} (there is: ${baselines}). If the ABI change is meant, the version changed with it: run\n  cmake --build --preset release --target abi-baseline\nand commit tests/abi/libvoxlane-${VERSION}.abi")
endif()
execute_process(COMMAND "${ABIDIFF}" "${baseline}" "${current}" RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the exported ABI of libvoxlane differs from the baseline of ${VERSION} (abidiff exit ${rc}).\nIf the change is meant: ${update_hint}\n${report}${err}")
endif()
message(STATUS "the exported ABI of libvoxlane matches the baseline of ${VERSION}")
