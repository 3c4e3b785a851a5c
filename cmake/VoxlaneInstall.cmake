# Install rules and packages. `cmake --install <build> --prefix DIR` gives a relocatable tree:
#   include/voxlane, include/plexa, include/tesk, include/sim   the public headers
#   lib/ (bin/ for Windows DLLs)                                 voxlane, plexa, tesk, voxlane_sim
#   lib/cmake/Voxlane                                            the CMake package Voxlane
#   lib/pkgconfig                                                voxlane.pc, voxlane-sim.pc, voxlane-rtsp.pc
#   bin/voxlane                                                  the talk console, when built
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VOXLANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Voxlane)
set(VOXLANE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS voxlane plexa tesk voxlane_sim EXPORT VoxlaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VoxlaneTargets NAMESPACE Voxlane:: DESTINATION ${VOXLANE_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VoxlaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VoxlaneConfig.cmake INSTALL_DESTINATION ${VOXLANE_INSTALL_CMAKEDIR})
# Any 0.x accepts any other 0.y of at least the version asked for, as the SOVERSION says.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VoxlaneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VoxlaneConfig.cmake ${PROJECT_BINARY_DIR}/VoxlaneConfigVersion.cmake
  DESTINATION ${VOXLANE_INSTALL_CMAKEDIR})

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
foreach(pc voxlane voxlane-sim)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${VOXLANE_INSTALL_PKGCONFIGDIR})
endforeach()

# The talk console, finding the libraries in ../lib once installed.
if(TARGET voxlane_console)
  if(NOT APPLE AND NOT WIN32)
    file(RELATIVE_PATH to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(voxlane_console PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  endif()
  install(TARGETS voxlane_console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The RTSP platform, where it is built (GStreamer found) as a shared library: its GStreamer
# dependency stays inside it, so its users need nothing more than the package.
if(TARGET voxlane_rtsp AND VOXLANE_LIBRARY_TYPE STREQUAL "SHARED")
  install(TARGETS voxlane_rtsp EXPORT VoxlaneTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/voxlane-rtsp.pc.in ${PROJECT_BINARY_DIR}/voxlane-rtsp.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/voxlane-rtsp.pc DESTINATION ${VOXLANE_INSTALL_PKGCONFIGDIR})
endif()
