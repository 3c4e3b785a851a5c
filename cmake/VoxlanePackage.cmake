# The packages `cpack` makes in a build folder (after the build), from the install components of
# cmake/VoxlaneInstall.cmake:
#   Linux: Debian packages, one per group of components
#     libvoxlane0      runtime      the shared libraries voxlane, plexa, tesk
#     libvoxlane-dev   development  headers, namelinks, libvoxlane_sim.a, the CMake package,
#                                   the pkg-config files
#     voxlane-tools    tools        the talk console
#     libvoxlane-rtsp0 rtsp         the RTSP platform (where GStreamer is found)
#   Windows: one zip of the whole tree (voxlane-<version>-win32.zip): the DLLs and the console in
#     bin/, voxlane.lib and the mingw import libraries in lib/, headers, the CMake package.
# A new group needs its package's name and description here (CPACK_DEBIAN_<GROUP>_...). The
# packages' first description line is the project's description.
set(CPACK_PACKAGE_NAME voxlane)
set(CPACK_PACKAGE_VENDOR "Voxlane developers")
set(CPACK_PACKAGE_CONTACT "Voxlane developers <voxlane@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Stripped, as distributions ship libraries (the build folder keeps the debug information).
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME voxlane-${PROJECT_VERSION}-win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # Dependencies on the system's libraries from dpkg-shlibdeps; on each other by exact version.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The runtime package's shlibs file and ldconfig calls (only it holds shared libraries).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(runtime libvoxlane${PROJECT_VERSION_MAJOR})
  set(exact "${runtime} (= ${PROJECT_VERSION})")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime})
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
      "The shared libraries: the component (libvoxlane), its platform SDK layer (libplexa) and base library (libtesk).")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvoxlane-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${exact}")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
      "The development files: headers, the CMake package Voxlane, the pkg-config files voxlane and voxlane-sim, and the simulated platform (libvoxlane_sim.a) for an application's tests.")

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME voxlane-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${exact}")
  set(CPACK_DEBIAN_TOOLS_DESCRIPTION
      "The talk console: voxlane drives the component on the simulated platform: scripted scenarios, an interactive shell, reports.")
  # The RTSP platform (where it is built): its own runtime package, since it needs GStreamer's
  # (found by dpkg-shlibdeps); the development package refers to its files.
  if(TARGET voxlane_rtsp)
    set(CPACK_DEBIAN_RTSP_PACKAGE_NAME libvoxlane-rtsp${PROJECT_VERSION_MAJOR})
    # Its G.711 elements are plugins (no library links them); TLS for rtsps:// is GIO's module.
    set(CPACK_DEBIAN_RTSP_PACKAGE_DEPENDS "${exact}, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
    set(CPACK_DEBIAN_RTSP_PACKAGE_RECOMMENDS glib-networking)
    set(CPACK_DEBIAN_RTSP_DESCRIPTION
        "The RTSP platform (libvoxlane_rtsp): talks with ONVIF devices over RTSP and the audio backchannel, on GStreamer.")
    string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
           ", libvoxlane-rtsp${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
    # The console built with it links it (--platform rtsp).
    if(TARGET voxlane_console_devices)
      string(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
             ", libvoxlane-rtsp${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
      set(CPACK_DEBIAN_TOOLS_DESCRIPTION
          "The talk console: voxlane drives the component on the simulated platform or on real devices over RTSP: scripted scenarios, an interactive shell, reports.")
    endif()
  endif()
  # The console's own libraries come from the runtime package (the Depends above), not from
  # dpkg-shlibdeps, which knows only installed packages.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bin)
endif()

include(CPack)
