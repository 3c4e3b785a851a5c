# GoogleTest and GoogleMock: Debian's packaged libraries on Linux; built from Debian's
# packaged sources (/usr/src/googletest) when cross-compiling.
if(CMAKE_CROSSCOMPILING)
  set(VOXLANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VOXLANE_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  # Recent GoogleTest sources define the GTest:: names themselves.
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# voxlane_test(name SOURCES ... LIBS ...): one test executable, its cases registered with CTest.
# PROPERTIES: more CTest properties of its cases (e.g. RUN_SERIAL TRUE).
function(voxlane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  voxlane_executable(${name})
  if(CMAKE_CROSSCOMPILING)
    # Discovery would run the executable at build time; register it whole instead.
    add_test(NAME ${name} COMMAND ${name})
    if(T_PROPERTIES)
      set_tests_properties(${name} PROPERTIES ${T_PROPERTIES})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${T_PROPERTIES})
  endif()
endfunction()
