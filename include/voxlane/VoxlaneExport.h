/// \file
/// Export macro of the voxlane component: dllexport while building it, dllimport for
/// applications on Windows; default visibility elsewhere. Only the classes that carry it leave
/// the library. In a static build (VOXLANE_STATIC, set by the build and the package) it is empty.
#pragma once

#if defined(VOXLANE_STATIC)
#  define VOXLANE_API
#elif defined(_WIN32)
#  if defined(VOXLANE_BUILDING)
#    define VOXLANE_API __declspec(dllexport)
#  else
#    define VOXLANE_API __declspec(dllimport)
#  endif
#else
/// Marks the exported classes: dllexport or dllimport on Windows, default visibility elsewhere,
/// empty in a static build.
#  define VOXLANE_API __attribute__((visibility("default")))
#endif
