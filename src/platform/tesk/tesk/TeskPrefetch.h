// Warming lines a thread is about to write. A line last written on another core costs a round
// trip when it is touched; asked for early, the trip overlaps other work.
// Lines are fetched for writing where the CPU can (x86's PREFETCHW), since a line fetched for
// reading would need a second trip to be written.
#pragma once

#include <cstddef>

#include "tesk/TeskCacheLine.h"
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

namespace tesk {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
inline bool TeskHasPrefetchForWrite() {
    static const bool s_bHas = [] {
        unsigned nA = 0, nB = 0, nC = 0, nD = 0;
        return __get_cpuid(0x80000001u, &nA, &nB, &nC, &nD) != 0 && (nC & (1u << 8)) != 0;  // 3DNowPrefetch
    }();
    return s_bHas;
}
#endif

// The lines of [p, p + nBytes), at most nMaxLines of them.
inline void TeskPrefetchForWrite(const void* p, size_t nBytes, int nMaxLines = 8) {
#if defined(__GNUC__)
    const char* pLine = reinterpret_cast<const char*>(reinterpret_cast<size_t>(p) & ~(kTeskCacheLine - 1));
    const char* pEnd = static_cast<const char*>(p) + nBytes;
#if defined(__x86_64__) || defined(__i386__)
    if (TeskHasPrefetchForWrite()) {
        // In assembly: the compiler takes a function of nothing but prefetches for one without effects.
        for (int i = 0; pLine < pEnd && i < nMaxLines; pLine += kTeskCacheLine, ++i) asm volatile("prefetchw %0" : : "m"(*pLine));
        return;
    }
#endif
    for (int i = 0; pLine < pEnd && i < nMaxLines; pLine += kTeskCacheLine, ++i) __builtin_prefetch(pLine, 1, 3);
#else
    (void)p;
    (void)nBytes;
    (void)nMaxLines;
#endif
}

}  // namespace tesk
