# Common settings for the project's own targets.

# Warnings for our code only (third-party code such as GoogleTest is built without them); as
# errors in our own builds (VOXLANE_WERROR, on when this is the top-level project).
function(voxlane_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VOXLANE_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VOXLANE_WERROR}>:-Werror>)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(${target} PRIVATE -Wthread-safety)
    endif()
  endif()
endfunction()

# A library whose symbols are hidden unless its export macro marks them.
function(voxlane_hidden_library target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT MSVC AND NOT WIN32)
    # Calls between a library's own functions go straight to them (and may be inlined), not
    # through the procedure linkage table as if another library could replace one of them.
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
  if(MINGW)
    # Load on a clean Windows: no compiler runtime DLL beside ours. -static links libstdc++,
    # libgcc and winpthread statically, including the driver's own -lpthread at the end of the
    # line, and only the members the DLL needs (winpthread's own version resource stays out).
    # System DLLs still come through their import libraries (libkernel32.a), and ours through
    # theirs, given by path. The DLL then imports only system DLLs and our own (tests/windows
    # checks it).
    target_link_options(${target} PRIVATE -static)
  endif()
  get_target_property(type ${target} TYPE)
  if(WIN32 AND type STREQUAL "SHARED_LIBRARY")
    # tesk.dll, plexa.dll, voxlane.dll; the import libraries keep the toolchain's names
    # (lib/libvoxlane.dll.a).
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
  voxlane_warnings(${target})
endfunction()

# The libraries' kind: shared, unless BUILD_SHARED_LIBS is set and false (then static, with
# empty export macros).
if(DEFINED BUILD_SHARED_LIBS AND NOT BUILD_SHARED_LIBS)
  set(VOXLANE_LIBRARY_TYPE STATIC)
else()
  set(VOXLANE_LIBRARY_TYPE SHARED)
endif()

# voxlane_public_library(target MACRO prefix DESCRIPTION text [EXPORT_NAME name]): one of the
# libraries an application links, known as Voxlane::<EXPORT_NAME> (the target's name by
# default) in the build tree and in the installed package. MACRO is the prefix of its export
# macro's switches: <prefix>_BUILDING while it is built, <prefix>_STATIC for everybody when it is
# static. A shared one gets the project's VERSION and SOVERSION, finds its sibling libraries
# beside itself once installed, and carries a version resource on Windows.
function(voxlane_public_library target)
  cmake_parse_arguments(L "" "MACRO;DESCRIPTION;EXPORT_NAME" "" ${ARGN})
  if(NOT L_EXPORT_NAME)
    set(L_EXPORT_NAME ${target})
  endif()
  add_library(Voxlane::${L_EXPORT_NAME} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${L_EXPORT_NAME})
  target_compile_features(${target} PUBLIC cxx_std_17)
  get_target_property(type ${target} TYPE)
  if(L_MACRO)
    target_compile_definitions(${target} PRIVATE ${L_MACRO}_BUILDING)
    if(type STREQUAL "STATIC_LIBRARY")
      target_compile_definitions(${target} PUBLIC ${L_MACRO}_STATIC)
    endif()
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR})
    if(NOT APPLE AND NOT WIN32)
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
    if(WIN32)
      get_target_property(name ${target} OUTPUT_NAME)
      if(NOT name)
        set(name ${target})
      endif()
      set(VOXLANE_RC_NAME ${name})
      set(VOXLANE_RC_FILE ${name}.dll)
      set(VOXLANE_RC_DESCRIPTION "${L_DESCRIPTION}")
      set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
      configure_file(${PROJECT_SOURCE_DIR}/cmake/VoxlaneVersion.rc.in ${rc} @ONLY)
      target_sources(${target} PRIVATE ${rc})
    endif()
  endif()
endfunction()

# A test or tool executable of ours.
function(voxlane_executable target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static)
  endif()
  if(WIN32)
    # An executable that exports something (tests linking voxlane_core do) also writes an
    # import library; keep it from taking a DLL's name (the console is voxlane.exe).
    set_target_properties(${target} PROPERTIES IMPORT_SUFFIX ".exe.a")
  endif()
  voxlane_warnings(${target})
endfunction()
