/// \file
/// Export macro of the platform SDK layer (dllexport while building it, dllimport for its users
/// on Windows; default visibility elsewhere). Empty in a static build (PLEXA_STATIC, set by the
/// build and the package).
#pragma once

#if defined(PLEXA_STATIC)
#  define PLEXA_API
#elif defined(_WIN32)
#  if defined(PLEXA_BUILDING)
#    define PLEXA_API __declspec(dllexport)
#  else
#    define PLEXA_API __declspec(dllimport)
#  endif
#else
/// Marks the platform SDK layer's exported classes.
#  define PLEXA_API __attribute__((visibility("default")))
#endif
