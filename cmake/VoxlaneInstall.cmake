# Install rules and packages. `cmake --install <build> --prefix DIR` gives a relocatable tree:
#   include/voxlane, include/plexa, include/tesk, include/sim   the public headers
#   lib/ (bin/ for Windows DLLs)                                 voxlane, plexa, tesk, voxlane_sim
#   lib/voxlane.lib (Windows)                                    voxlane.dll's import library for Microsoft's linker
#   lib/cmake/Voxlane                                            the CMake package Voxlane
#   lib/pkgconfig                                                voxlane.pc, voxlane-sim.pc, voxlane-rtsp.pc
#   bin/voxlane                                                  the talk console, when built
# Every library installs as two components, <name>_runtime (the shared library) and <name>_dev
# (headers, import library or static library, namelink, pkg-config file); the console is
# console_runtime. cmake/VoxlanePackage.cmake gathers the components into packages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VOXLANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Voxlane)
set(VOXLANE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# pkg-config: the prefix is found from the .pc file's own place, so the tree stays relocatable.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VOXLANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up /prefix/${VOXLANE_INSTALL_PKGCONFIGDIR} /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(VOXLANE_PC_PREFIX "\${pcfiledir}/${up}")
endif()
set(VOXLANE_PC_CFLAGS "")
if(VOXLANE_LIBRARY_TYPE STREQUAL "STATIC")
  set(VOXLANE_PC_CFLAGS " -DVOXLANE_STATIC -DPLEXA_STATIC -DTESK_STATIC")
endif()

# voxlane_install_library(target [PKGCONFIG name] [RUNTIME_GROUP group]): installs one library
# (Voxlane::<export name>) in the export set VoxlaneTargets, as the components
# <export name>_runtime and <export name>_dev. PKGCONFIG: cmake/<name>.pc.in, configured and
# installed with the _dev component. The _dev component joins the development group, with the
# CMake package that names every library; the _runtime component the runtime group, or a group
# of its own for a library with dependencies of its own (then cmake/VoxlanePackage.cmake names
# that group's package and adds it to the development package's Depends, since the CMake
# package refers to its files).
function(voxlane_install_library target)
  cmake_parse_arguments(L "" "PKGCONFIG;RUNTIME_GROUP" "" ${ARGN})
  get_target_property(name ${target} EXPORT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(NOT L_RUNTIME_GROUP)
    set(L_RUNTIME_GROUP runtime)
  endif()
  install(TARGETS ${target} EXPORT VoxlaneTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${name}_runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${name}_runtime NAMELINK_COMPONENT ${name}_dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${name}_dev
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${name}_dev)
  if(L_PKGCONFIG)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${L_PKGCONFIG}.pc.in ${PROJECT_BINARY_DIR}/${L_PKGCONFIG}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${L_PKGCONFIG}.pc DESTINATION ${VOXLANE_INSTALL_PKGCONFIGDIR}
      COMPONENT ${name}_dev)
  endif()
  string(TOUPPER ${name} upper)
  set(CPACK_COMPONENT_${upper}_RUNTIME_GROUP ${L_RUNTIME_GROUP} PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper}_DEV_GROUP development PARENT_SCOPE)
endfunction()

# A component per library; a new library is one more line.
voxlane_install_library(tesk)
voxlane_install_library(plexa)
voxlane_install_library(voxlane PKGCONFIG voxlane)
voxlane_install_library(voxlane_sim PKGCONFIG voxlane-sim)
# The RTSP platform, where it is built (GStreamer found), as a shared library: GStreamer stays
# inside it, and its runtime is a package of its own (it needs GStreamer's).
if(TARGET voxlane_rtsp AND VOXLANE_LIBRARY_TYPE STREQUAL "SHARED")
  voxlane_install_library(voxlane_rtsp PKGCONFIG voxlane-rtsp RUNTIME_GROUP rtsp)
endif()

# voxlane.dll's import library for Microsoft's linker (src/CMakeLists.txt), which the CMake
# package hands to Microsoft-ABI builds.
if(VOXLANE_MSVC_IMPLIB)
  install(FILES ${VOXLANE_MSVC_IMPLIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT voxlane_dev)
endif()

# The CMake package, with the component's development files.
install(EXPORT VoxlaneTargets NAMESPACE Voxlane:: DESTINATION ${VOXLANE_INSTALL_CMAKEDIR} COMPONENT voxlane_dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VoxlaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VoxlaneConfig.cmake INSTALL_DESTINATION ${VOXLANE_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
# Any 0.x accepts any other 0.y of at least the version asked for, as the SOVERSION says.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VoxlaneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VoxlaneConfig.cmake ${PROJECT_BINARY_DIR}/VoxlaneConfigVersion.cmake
  DESTINATION ${VOXLANE_INSTALL_CMAKEDIR} COMPONENT voxlane_dev)

# The talk console, finding the libraries in ../lib once installed.
if(TARGET voxlane_console)
  if(NOT APPLE AND NOT WIN32)
    file(RELATIVE_PATH to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(voxlane_console PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  endif()
  install(TARGETS voxlane_console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console_runtime)
  set(CPACK_COMPONENT_CONSOLE_RUNTIME_GROUP tools)
endif()

# The licence, with the shared libraries (share/doc/voxlane).
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT voxlane_runtime)
endif()

include(VoxlanePackage)
