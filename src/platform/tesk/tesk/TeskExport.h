// Export macro of the base library: dllexport while building it, dllimport for its users on
// Windows; default visibility elsewhere (the library builds with hidden visibility). Empty in a
// static build (TESK_STATIC, set by the build and the package).
#pragma once

#if defined(TESK_STATIC)
#  define TESK_API
#elif defined(_WIN32)
#  if defined(TESK_BUILDING)
#    define TESK_API __declspec(dllexport)
#  else
#    define TESK_API __declspec(dllimport)
#  endif
#else
#  define TESK_API __attribute__((visibility("default")))
#endif
