/// \file
/// Export macro of the RTSP platform library (dllexport while building it, dllimport for its
/// users on Windows; default visibility elsewhere). Empty in a static build (RTSP_STATIC).
#pragma once

#if defined(RTSP_STATIC)
#  define RTSP_API
#elif defined(_WIN32)
#  if defined(RTSP_BUILDING)
#    define RTSP_API __declspec(dllexport)
#  else
#    define RTSP_API __declspec(dllimport)
#  endif
#else
/// Marks what the RTSP platform library exports.
#  define RTSP_API __attribute__((visibility("default")))
#endif
