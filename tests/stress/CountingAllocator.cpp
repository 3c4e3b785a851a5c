/*
 * Replaces the global allocation operators with versions that keep one atomic count of live
 * blocks. The forms of new end in Allocate or AllocateAligned, which add one after the memory is
 * obtained, and the forms of delete end in Free, which takes one off. LiveAllocations reads the
 * difference, so a test can compare it before and after a run.
 */
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made by the constructors of static objects in other files
// already find a valid counter.
std::atomic<int64_t> g_nLive{0};

void* Allocate(std::size_t nSize) {
    // malloc(0) may return null, which would look like a failure here; asking for one byte gives
    // each zero-size new a pointer of its own.
    void* p = std::malloc(nSize != 0 ? nSize : 1);
    if (p == nullptr) throw std::bad_alloc();
    g_nLive.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* AllocateAligned(std::size_t nSize, std::align_val_t align) {
    void* p = nullptr;
    // posix_memalign wants a power of two that is a multiple of sizeof(void*), so smaller
    // alignments are raised: with 8-byte pointers, 4 becomes 8.
    const std::size_t nAlign = static_cast<std::size_t>(align) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(align);
    if (posix_memalign(&p, nAlign, nSize != 0 ? nSize : 1) != 0) throw std::bad_alloc();
    g_nLive.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void Free(void* p) noexcept {
    // Deleting null is legal and was never counted, so it must leave the count alone.
    if (p == nullptr) return;
    g_nLive.fetch_sub(1, std::memory_order_relaxed);
    // free also takes memory from posix_memalign, which is why the aligned deletes can share this
    // function.
    std::free(p);
}

}  // namespace

namespace vstress {
int64_t LiveAllocations() { return g_nLive.load(std::memory_order_acquire); }
}  // namespace vstress

void* operator new(std::size_t nSize) { return Allocate(nSize); }
void* operator new[](std::size_t nSize) { return Allocate(nSize); }
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept {
    // The operator is noexcept, so a bad_alloc leaving it would end the program; it is turned into
    // the null the caller expects.
    try {
        return Allocate(nSize);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept {
    try {
        return Allocate(nSize);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t nSize, std::align_val_t align) { return AllocateAligned(nSize, align); }
void* operator new[](std::size_t nSize, std::align_val_t align) { return AllocateAligned(nSize, align); }
void* operator new(std::size_t nSize, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(nSize, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t nSize, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(nSize, align);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
