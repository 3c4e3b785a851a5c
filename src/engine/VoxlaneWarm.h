// WarmLines: asks for the lines of an object the calling thread is about to work on, for writing
// where the CPU can (x86's PREFETCHW), without waiting for them: the engine warms the records and
// list elements it will reach a few steps on, whose addresses it knows in advance.
//
// Threading: any thread; it changes nothing.
#pragma once

#include <climits>
#include <cstddef>
#include <type_traits>
#if defined(__GLIBCXX__)
#include <map>
#endif

#include "tesk/TeskPrefetch.h"

namespace Orvo {

// The lines of [p, p + nBytes).
inline void WarmBytes(const void* p, size_t nBytes) { tesk::TeskPrefetchForWrite(p, nBytes, INT_MAX); }

// The lines of *p.
template <class T>
void WarmLines(const T* p) {
    WarmBytes(p, sizeof(T));
}

// The node's links: four words (colour, parent, left, right) before the value, as libstdc++ lays
// them out (checked here where it is the standard library); a prefetch of a wrong address costs
// only the prefetch.
constexpr size_t kTreeNodeLinks = 4 * sizeof(void*);
#if defined(__GLIBCXX__)
static_assert(sizeof(std::_Rb_tree_node_base) == kTreeNodeLinks, "a tree node's links are four words");
static_assert(std::is_base_of<std::_Rb_tree_node_base, std::_Rb_tree_node<long>>::value &&
                  sizeof(std::_Rb_tree_node<long>) == kTreeNodeLinks + sizeof(long),
              "a tree node's value follows its links");
#endif

// The lines around a value held in a node of a standard tree (std::map, std::set), from the
// node's links, which lie before its value in the standard libraries the component is built with,
// to the next node of an arena: an erasure reads the node's links and those of its neighbours in
// the tree, which lie next to it when the tree's nodes were carved in key order.
template <class T>
void WarmTreeNode(const T* pValue) {
    WarmBytes(reinterpret_cast<const char*>(pValue) - kTreeNodeLinks, 2 * (kTreeNodeLinks + sizeof(T)));
}

}  // namespace Orvo
