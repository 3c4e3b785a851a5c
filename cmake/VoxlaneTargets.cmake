# Common settings for the project's own targets.

# Warnings as errors for our code only (third-party code such as GoogleTest is built without them).
function(voxlane_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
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
  if(MINGW)
    # Load on a clean Windows: no compiler runtime DLL beside ours. libstdc++ and libgcc are
    # linked statically; winpthread whole and first, since the driver's own -lpthread at the end
    # of the line would otherwise pick its import library. The DLL then imports only system
    # DLLs and our own (tests/windows checks it).
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic)
  endif()
  get_target_property(type ${target} TYPE)
  if(WIN32 AND type STREQUAL "SHARED_LIBRARY")
    # tesk.dll, plexa.dll, voxlane.dll; the import libraries keep the toolchain's names
    # (lib/libvoxlane.dll.a).
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
  voxlane_warnings(${target})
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
