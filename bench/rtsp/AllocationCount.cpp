// Counts every allocation of a bench_rtsp process: malloc, calloc and realloc are replaced by
// ones that count and hand over to the C library's own, so GStreamer's and GLib's allocations
// count as well as ours (operator new ends in malloc). Only bench_rtsp links this file.
//
// Where they come from: with VOXLANE_BENCH_ALLOC_SAMPLE=N in the environment, every N-th
// allocation between AllocationSampleBegin and AllocationSampleEnd keeps its size and call stack
// (the first 64 such), printed to stderr at the end ("alloc-sample" lines, then the frames).
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
std::atomic<uint64_t> g_nAllocations{0};

constexpr int kSamples = 64;
constexpr int kFrames = 24;
std::atomic<uint64_t> g_nSampleEvery{0};  // 0: not sampling
std::atomic<int> g_nSamples{0};
void* g_stacks[kSamples][kFrames];
int g_depths[kSamples];
size_t g_sizes[kSamples];
thread_local bool t_bInSample = false;  // backtrace may allocate itself

void Count(size_t nSize) {
    const uint64_t n = g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    const uint64_t nEvery = g_nSampleEvery.load(std::memory_order_relaxed);
    if (nEvery == 0 || n % nEvery != 0 || t_bInSample) return;
    const int nSlot = g_nSamples.fetch_add(1, std::memory_order_relaxed);
    if (nSlot >= kSamples) return;
    t_bInSample = true;
    g_sizes[nSlot] = nSize;
    g_depths[nSlot] = backtrace(g_stacks[nSlot], kFrames);
    t_bInSample = false;
}
}  // namespace

extern "C" void* malloc(size_t nSize) {
    Count(nSize);
    return __libc_malloc(nSize);
}
extern "C" void* calloc(size_t nCount, size_t nSize) {
    Count(nCount * nSize);
    return __libc_calloc(nCount, nSize);
}
extern "C" void* realloc(void* p, size_t nSize) {
    Count(nSize);
    return __libc_realloc(p, nSize);
}

namespace rtspbench {
uint64_t Allocations() { return g_nAllocations.load(std::memory_order_relaxed); }

void AllocationSampleBegin() {
    const char* pszEvery = std::getenv("VOXLANE_BENCH_ALLOC_SAMPLE");
    const long nEvery = pszEvery ? std::atol(pszEvery) : 0;
    if (nEvery <= 0) return;
    void* pWarm[2];
    backtrace(pWarm, 2);  // its first call loads the unwinder
    g_nSamples.store(0);
    g_nSampleEvery.store(uint64_t(nEvery));
}

void AllocationSampleEnd() {
    if (g_nSampleEvery.exchange(0) == 0) return;
    const int nSamples = g_nSamples.load() < kSamples ? g_nSamples.load() : kSamples;
    for (int i = 0; i < nSamples; ++i) {
        std::fprintf(stderr, "alloc-sample %d size %zu\n", i, g_sizes[i]);
        std::fflush(stderr);
        backtrace_symbols_fd(g_stacks[i], g_depths[i], STDERR_FILENO);
    }
}
}  // namespace rtspbench
