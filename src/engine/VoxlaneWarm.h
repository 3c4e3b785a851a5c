// WarmLines: asks for the lines of an object the calling thread is about to work on, for writing
// where the CPU can (x86's PREFETCHW), without waiting for them: the engine warms the records and
// list elements it will reach a few steps on, whose addresses it knows in advance.
//
// Threading: any thread; it changes nothing.
#pragma once

#include <climits>
#include <cstddef>

#include "tesk/TeskPrefetch.h"

namespace Orvo {

// The lines of [p, p + nBytes).
inline void WarmBytes(const void* p, size_t nBytes) { tesk::TeskPrefetchForWrite(p, nBytes, INT_MAX); }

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
