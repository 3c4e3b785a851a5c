// The cache line the layouts of the base library and the engine are padded to: data written by
// different threads is kept kTeskCacheLine bytes apart, so that a write of one never takes a line
// another thread is using (64 bytes on the x86 and ARM cores the component runs on).
//
// Threading: a constant.
#pragma once

#include <cstddef>

namespace tesk {

constexpr size_t kTeskCacheLine = 64;

}  // namespace tesk
