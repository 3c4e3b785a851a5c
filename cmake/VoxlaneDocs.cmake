# The HTML API reference (VOXLANE_BUILD_DOCS): doxygen over the installed headers, the
# component's (include/voxlane, with the generated VoxlaneVersion.h), the platform SDK layer's
# (src/platform/plexa/plexa), the simulated platform's (src/sim/sim) and, when present, the RTSP
# platform's (src/rtsp/rtsp). Built with the default target into <build>/docs/html, so a warning
# (docs/api/Doxyfile.in treats every one as an error) fails the build; `make docs` builds just
# this. Installed into share/doc/voxlane/html.
find_package(Doxygen REQUIRED)

set(VOXLANE_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
set(header_dirs
  ${PROJECT_SOURCE_DIR}/include/voxlane
  ${PROJECT_SOURCE_DIR}/src/platform/plexa/plexa
  ${PROJECT_SOURCE_DIR}/src/sim/sim)
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/rtsp/rtsp)
  list(APPEND header_dirs ${PROJECT_SOURCE_DIR}/src/rtsp/rtsp)
endif()
set(headers ${VOXLANE_VERSION_HEADER})
foreach(dir ${header_dirs})
  file(GLOB dir_headers CONFIGURE_DEPENDS ${dir}/*.h)
  list(APPEND headers ${dir_headers})
endforeach()
set(mainpage ${PROJECT_SOURCE_DIR}/docs/api/mainpage.md)

# Paths are shown as an application includes them: voxlane/..., plexa/..., sim/....
set(strip ${PROJECT_SOURCE_DIR}/include ${VOXLANE_GENERATED_INCLUDE_DIR})
foreach(dir ${header_dirs})
  get_filename_component(parent ${dir} DIRECTORY)
  list(APPEND strip ${parent})
endforeach()
list(JOIN headers " " VOXLANE_DOCS_INPUT)
string(APPEND VOXLANE_DOCS_INPUT " ${mainpage}")
list(JOIN strip " " VOXLANE_DOCS_STRIP)
set(VOXLANE_DOCS_INCLUDE_PATH "${VOXLANE_DOCS_STRIP} ${PROJECT_SOURCE_DIR}/src/platform/tesk")
configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${VOXLANE_DOCS_DIR}/Doxyfile @ONLY)

# doxygen's own status is non-zero after any warning (FAIL_ON_WARNINGS); the warnings are
# printed, then the stamp is not written, so the next build tries again.
add_custom_command(OUTPUT ${VOXLANE_DOCS_DIR}/html.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VOXLANE_DOCS_DIR}/html
  COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DOXYGEN_EXECUTABLE} -DDOXYFILE=${VOXLANE_DOCS_DIR}/Doxyfile
    -DLOG=${VOXLANE_DOCS_DIR}/warnings.log -DSTAMP=${VOXLANE_DOCS_DIR}/html.stamp
    -P ${PROJECT_SOURCE_DIR}/cmake/RunDoxygen.cmake
  DEPENDS ${headers} ${mainpage} ${VOXLANE_DOCS_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/cmake/RunDoxygen.cmake
  COMMENT "API reference (doxygen): ${VOXLANE_DOCS_DIR}/html/index.html"
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${VOXLANE_DOCS_DIR}/html.stamp)

if(VOXLANE_INSTALL)
  include(GNUInstallDirs)
  install(DIRECTORY ${VOXLANE_DOCS_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html OPTIONAL)
endif()
