// Clang thread-safety annotations. They let clang's -Wthread-safety check which lock guards
// which member; on other compilers they expand to nothing.
#pragma once

#if defined(__clang__)
#  define TESK_TSA(x) __attribute__((x))
#else
#  define TESK_TSA(x)
#endif

#define TESK_CAPABILITY(x)        TESK_TSA(capability(x))
#define TESK_SCOPED_CAPABILITY    TESK_TSA(scoped_lockable)
#define TESK_GUARDED_BY(x)        TESK_TSA(guarded_by(x))
#define TESK_PT_GUARDED_BY(x)     TESK_TSA(pt_guarded_by(x))
#define TESK_ACQUIRE(...)         TESK_TSA(acquire_capability(__VA_ARGS__))
#define TESK_RELEASE(...)         TESK_TSA(release_capability(__VA_ARGS__))
#define TESK_REQUIRES(...)        TESK_TSA(requires_capability(__VA_ARGS__))
#define TESK_EXCLUDES(...)        TESK_TSA(locks_excluded(__VA_ARGS__))
#define TESK_ACQUIRED_BEFORE(...) TESK_TSA(acquired_before(__VA_ARGS__))
#define TESK_ACQUIRED_AFTER(...)  TESK_TSA(acquired_after(__VA_ARGS__))
#define TESK_ASSERT_CAPABILITY(x)  TESK_TSA(assert_capability(x))
#define TESK_NO_THREAD_SAFETY_ANALYSIS TESK_TSA(no_thread_safety_analysis)
