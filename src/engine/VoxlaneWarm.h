// WarmLines: asks for the lines of an object the calling thread is about to work on, for writing
// where the CPU can (x86's PREFETCHW), without waiting for them: the engine warms the records and
// list elements it will reach a few steps on, whose addresses it knows in advance.
//
// Threading: any thread; it changes nothing.
#pragma once

#include <cstddef>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

namespace Orvo {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
inline bool HasPrefetchForWrite() {
    static const bool s_bHas = [] {
        unsigned nA = 0, nB = 0, nC = 0, nD = 0;
        return __get_cpuid(0x80000001u, &nA, &nB, &nC, &nD) != 0 && (nC & (1u << 8)) != 0;
    }();
    return s_bHas;
}
#endif

// The lines of *p (at most sizeof(T) / 64 + 1 of them). In assembly: the compiler takes a
// function of nothing but built-in prefetches for one without effects, and drops its calls.
template <class T>
void WarmLines(const T* p) {
    const char* pObject = reinterpret_cast<const char*>(p);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const bool bForWrite = HasPrefetchForWrite();
    for (size_t n = 0; n < sizeof(T); n += 64) {
        if (bForWrite) {
            asm volatile("prefetchw %0" : : "m"(pObject[n]));
        } else {
            asm volatile("prefetcht0 %0" : : "m"(pObject[n]));
        }
    }
#elif defined(__GNUC__)
    for (size_t n = 0; n < sizeof(T); n += 64) __builtin_prefetch(pObject + n, 1, 3);
    asm volatile("" : : : "memory");
#else
    (void)pObject;
#endif
}

}  // namespace Orvo
