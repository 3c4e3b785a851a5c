# The cross build uses the build machine's header-only packages (Debian's CLI11 and
# nlohmann-json): find_package() finds them as on Linux, but their targets point at a folder
# that holds only their own headers. /usr/include itself must never reach the cross compiler,
# whose C library headers it would shadow.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(VOXLANE_HOST_HEADERS ${CMAKE_BINARY_DIR}/_hostheaders)

# voxlane_host_header_package(<package> <config dir> <target> <entry under /usr/include>...)
function(voxlane_host_header_package package config_dir target)
  if(NOT EXISTS ${config_dir}/${package}Config.cmake)
    return()
  endif()
  foreach(entry ${ARGN})
    if(NOT EXISTS ${VOXLANE_HOST_HEADERS}/${entry})
      file(MAKE_DIRECTORY ${VOXLANE_HOST_HEADERS})
      file(CREATE_LINK /usr/include/${entry} ${VOXLANE_HOST_HEADERS}/${entry} SYMBOLIC)
    endif()
  endforeach()
  # find_package() looks in the redirect folder before anywhere else.
  string(TOLOWER ${package} name)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${name}-config.cmake
    "include(\"${config_dir}/${package}Config.cmake\")\n"
    "set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${VOXLANE_HOST_HEADERS}\")\n")
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${name}-config-version.cmake
    "include(\"${config_dir}/${package}ConfigVersion.cmake\")\n")
endfunction()

voxlane_host_header_package(CLI11 /usr/share/cmake/CLI11 CLI11::CLI11 CLI)
voxlane_host_header_package(nlohmann_json /usr/share/cmake/nlohmann_json nlohmann_json::nlohmann_json nlohmann)
