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

// The lines of [p, p + nBytes). In assembly: the compiler takes a function of nothing but
// built-in prefetches for one without effects, and drops its calls.
inline void WarmBytes(const void* p, size_t nBytes) {
    const char* pObject = static_cast<const char*>(p);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    const bool bForWrite = HasPrefetchForWrite();
    for (size_t n = 0; n < nBytes; n += 64) {
        if (bForWrite) {
            asm volatile("prefetchw %0" : : "m"(pObject[n]));
        } else {
            asm volatile("prefetcht0 %0" : : "m"(pObject[n]));
        }
    }
#elif defined(__GNUC__)
    for (size_t n = 0; n < nBytes; n += 64) __builtin_prefetch(pObject + n, 1, 3);
    asm volatile("" : : : "memory");
#else
    (void)pObject;
    (void)nBytes;
#endif
}

// The lines of *p.
template <class T>
void WarmLines(const T* p) {
    WarmBytes(p, sizeof(T));
}

// The lines around a value held in a node of a standard tree (std::map, std::set), from the
// node's links, which lie before its value in the standard libraries the component is built with,
// to the next node of an arena: an erasure reads the node's links and those of its neighbours in
// the tree, which lie next to it when the tree's nodes were carved in key order.
template <class T>
void WarmTreeNode(const T* pValue) {
    WarmBytes(reinterpret_cast<const char*>(pValue) - 4 * sizeof(void*), 2 * (4 * sizeof(void*) + sizeof(T)));
}

}  // namespace Orvo
