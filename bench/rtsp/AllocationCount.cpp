// Counts every allocation of a bench_rtsp process: malloc, calloc and realloc are replaced by
// ones that count and hand over to the C library's own, so GStreamer's and GLib's allocations
// count as well as ours (operator new ends in malloc). Only bench_rtsp links this file.
#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
std::atomic<uint64_t> g_nAllocations{0};
}

extern "C" void* malloc(size_t nSize) {
    g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(nSize);
}
extern "C" void* calloc(size_t nCount, size_t nSize) {
    g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(nCount, nSize);
}
extern "C" void* realloc(void* p, size_t nSize) {
    g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, nSize);
}

namespace rtspbench {
uint64_t Allocations() { return g_nAllocations.load(std::memory_order_relaxed); }
}  // namespace rtspbench
