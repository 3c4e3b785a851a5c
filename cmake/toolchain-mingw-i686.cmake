# Cross build for 32-bit Windows with Debian's mingw-w64 i686 compiler (the posix thread model,
# so std::thread and std::mutex work). Test executables run under wine (scripts/wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VOXLANE_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VOXLANE_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VOXLANE_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VOXLANE_MINGW_PREFIX}-windres)
find_program(VOXLANE_OBJDUMP NAMES ${VOXLANE_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VOXLANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C runtime is the universal one (ucrtbase.dll), as Visual Studio 2015 and later applications
# use, instead of msvcrt.dll, the default of Debian's mingw-w64: every program and DLL linked
# with GCC's own specs, -lmsvcrt replaced by -lucrtbase. Code is compiled with the default
# headers (without _UCRT), as libstdc++ and libmingwex were: under _UCRT some of their types
# differ (mbstate_t). Those headers reach the C runtime only through functions both runtimes
# export (stdio's streams through __acrt_iob_func in both), and a function ucrtbase.dll lacks
# fails the link, not the run.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpspecs OUTPUT_VARIABLE VOXLANE_MINGW_SPECS RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT VOXLANE_MINGW_SPECS MATCHES "-lmsvcrt")
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} -dumpspecs gives no -lmsvcrt to replace")
endif()
string(REPLACE "-lmsvcrt" "-lucrtbase" VOXLANE_MINGW_SPECS "${VOXLANE_MINGW_SPECS}")
set(VOXLANE_UCRT_SPECS ${CMAKE_BINARY_DIR}/mingw-ucrt.specs)
if(EXISTS ${VOXLANE_UCRT_SPECS})
  file(READ ${VOXLANE_UCRT_SPECS} _voxlane_specs_before)
endif()
if(NOT _voxlane_specs_before STREQUAL VOXLANE_MINGW_SPECS)
  file(WRITE ${VOXLANE_UCRT_SPECS} "${VOXLANE_MINGW_SPECS}")
endif()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-specs=${VOXLANE_UCRT_SPECS}")
endforeach()

get_filename_component(VOXLANE_TOOLCHAIN_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VOXLANE_TOOLCHAIN_ROOT}/scripts/wine-run)
