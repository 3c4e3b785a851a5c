// TESK_DCHECK: a check of an invariant or a precondition that the code relies on, for debug
// builds. With TESK_DEBUG_CHECKS set to 1 (the build's VOXLANE_DEBUG_CHECKS option: on in Debug
// builds and in the sanitizer builds, off in release builds) a false condition prints the file,
// the line and the condition to stderr and aborts the process; otherwise the condition is not
// evaluated (it is still compiled, so it cannot rot). A check never changes what the code does
// when it holds: no side effects in the condition.
//
// Any thread; header only (nothing is exported).
#pragma once

#include <cstdio>
#include <cstdlib>

#if defined(TESK_DEBUG_CHECKS) && TESK_DEBUG_CHECKS
#  define TESK_DEBUG_CHECKS_ON 1
#else
#  define TESK_DEBUG_CHECKS_ON 0
#endif

namespace tesk {

[[noreturn]] inline void TeskCheckFailed(const char* pszFile, int nLine, const char* pszCondition) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", pszFile, nLine, pszCondition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace tesk

#if TESK_DEBUG_CHECKS_ON
#  define TESK_DCHECK(condition) \
      ((condition) ? static_cast<void>(0) : ::tesk::TeskCheckFailed(__FILE__, __LINE__, #condition))
#else
#  define TESK_DCHECK(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
