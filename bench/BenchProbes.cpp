/*
 * Supplies the measuring tools of the benchmarks: allocation counts, time stamps, CPU pinning,
 * waiting, resident memory and percentiles. The replaced operator new forms go through two
 * allocators that count only between StartCountingAllocations and StopCountingAllocations.
 * BenchListener turns the component's callbacks into atomic counters, which another thread can
 * await with WaitAtLeast. ProducerGang keeps its threads alive between rounds, so a round costs a
 * wake-up and not a thread creation.
 */
#include "BenchProbes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sched.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_bCountAllocations{false};
std::atomic<uint64_t> g_nAllocations{0};

void* Allocate(std::size_t nSize) {
    if (g_bCountAllocations.load(std::memory_order_relaxed)) g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would take for exhausted memory and throw, so
    // an empty request asks for one byte.
    return std::malloc(nSize != 0 ? nSize : 1);
}

// posix_memalign accepts only alignments that are a multiple of the pointer size, so a smaller one
// is raised: 4 becomes 8 on a 64-bit system.
void* AllocateAligned(std::size_t nSize, std::size_t nAlign) {
    if (g_bCountAllocations.load(std::memory_order_relaxed)) g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    void* p = nullptr;
    return posix_memalign(&p, nAlign < sizeof(void*) ? sizeof(void*) : nAlign, nSize != 0 ? nSize : 1) == 0 ? p : nullptr;
}

}  // namespace

// The counting operator new of the benchmark binary: every allocation of the process through
// new, the component's and the base library's included, on every thread.
void* operator new(std::size_t nSize) {
    if (void* p = Allocate(nSize)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t nSize) {
    if (void* p = Allocate(nSize)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void* operator new(std::size_t nSize, std::align_val_t nAlign) {
    if (void* p = AllocateAligned(nSize, static_cast<std::size_t>(nAlign))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t nSize, std::align_val_t nAlign) {
    if (void* p = AllocateAligned(nSize, static_cast<std::size_t>(nAlign))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t nSize, std::align_val_t nAlign, const std::nothrow_t&) noexcept {
    return AllocateAligned(nSize, static_cast<std::size_t>(nAlign));
}
void* operator new[](std::size_t nSize, std::align_val_t nAlign, const std::nothrow_t&) noexcept {
    return AllocateAligned(nSize, static_cast<std::size_t>(nAlign));
}
// Memory from malloc and from posix_memalign may both go to free, so every form of delete can end
// there, whichever form of new made the block.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace bench {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

void WaitAtLeast(const std::atomic<uint64_t>& n, uint64_t nTarget) {
    for (unsigned nRound = 0; n.load(std::memory_order_acquire) < nTarget; ++nRound) {
        // Spins for the first 2000 rounds to notice the count quickly, then yields, so that the
        // thread being waited for can run even if it shares this CPU.
        if (nRound < 2000) {
            CpuRelax();
        } else {
            std::this_thread::yield();
        }
    }
}

std::vector<int> AllowedCpus() {
    std::vector<int> vecCpus;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the call fails, the list stays empty, and a ProducerGang given it pins no thread.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &set)) vecCpus.push_back(i);
        }
    }
#endif
    return vecCpus;
}

void PinCurrentThread(int nCpu) {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(nCpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
#else
    (void)nCpu;
#endif
}

void PinCurrentThreadTo(const std::vector<int>& vecCpus) {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int nCpu : vecCpus) CPU_SET(nCpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
#else
    (void)vecCpus;
#endif
}

int BenchListener::OnTalkStartResult(int, const char*, int, int, int, int, int) {
    PinOnce();
    // The stamp is stored before the count, so a thread that sees a newly published count also
    // sees a stamp at least as recent.
    if (m_bStamp) m_nLastStartNs.store(NowNs(), std::memory_order_release);
    // Publishes only every m_nPublishEvery-th start, to touch the shared counter less often. With
    // 4, starts 1 to 3 leave m_nStarts alone and the fourth stores 4, so a target between
    // multiples is met only at the next multiple.
    if (++m_nStartsHeard % m_nPublishEvery == 0) m_nStarts.store(m_nStartsHeard, std::memory_order_release);
    return 0;
}

int BenchListener::OnTalkStopResult(int, const char*, int) {
    PinOnce();
    Bump(m_nStops);
    return 0;
}

int BenchListener::OnTalkTimeout(int, const char*, int) {
    PinOnce();
    Bump(m_nTimeouts);
    return 0;
}

int BenchListener::OnTalkInterrupted(int, int, const char*, int) {
    PinOnce();
    Bump(m_nInterrupted);
    return 0;
}

ProducerGang::ProducerGang(int nThreads, std::function<void(int)> fn, std::vector<int> vecCpus)
    : m_fn(std::move(fn)), m_vecCpus(std::move(vecCpus)) {
    // Each thread starts at once but sleeps in Loop until the first Round or the destructor.
    for (int i = 0; i < nThreads; ++i) m_vecThreads.emplace_back(&ProducerGang::Loop, this, i);
}

ProducerGang::~ProducerGang() {
    {
        // Setting the flag under the mutex keeps a worker from missing it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cvStart.notify_all();
    for (std::thread& thread : m_vecThreads) thread.join();
}

// Runs the function once on every thread and returns when the last has finished. Calls must not
// overlap, since they share m_nRunning.
void ProducerGang::Round() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_nRound;
    m_nRunning = static_cast<int>(m_vecThreads.size());
    m_cvStart.notify_all();
    m_cvDone.wait(lock, [this] { return m_nRunning == 0; });
}

void ProducerGang::Loop(int nThread) {
    // Threads beyond the end of the CPU list stay unpinned.
    if (static_cast<size_t>(nThread) < m_vecCpus.size()) PinCurrentThread(m_vecCpus[static_cast<size_t>(nThread)]);
    uint64_t nSeen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Comparing round numbers makes a worker run once per round, despite spurious
            // wake-ups: after round 1 nSeen is 1, and it sleeps until m_nRound is 2.
            m_cvStart.wait(lock, [&] { return m_bStop || m_nRound != nSeen; });
            if (m_bStop) return;
            nSeen = m_nRound;
        }
        // Called without the mutex, so that the threads really run side by side.
        m_fn(nThread);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_nRunning == 0) m_cvDone.notify_all();
    }
}

void StartCountingAllocations() {
    // Zeroed before the flag goes up, so that no counted allocation is wiped out.
    g_nAllocations.store(0, std::memory_order_relaxed);
    g_bCountAllocations.store(true, std::memory_order_seq_cst);
}

uint64_t StopCountingAllocations() {
    g_bCountAllocations.store(false, std::memory_order_seq_cst);
    return g_nAllocations.load(std::memory_order_relaxed);
}

uint64_t ResidentBytes() {
    std::FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (pFile == nullptr) return 0;
    unsigned long long nSize = 0, nResident = 0;
    const int nRead = std::fscanf(pFile, "%llu %llu", &nSize, &nResident);
    std::fclose(pFile);
    // The first two fields of statm are total and resident size in pages, hence the factor: 1000
    // pages of 4096 bytes give 4096000. An unreadable file gives 0.
    return nRead == 2 ? nResident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Sorts the caller's vector in place. Ten values with a share of 0.5 give index 5, the sixth
// smallest; a share of 1 would give 10 and is held to 9.
double Percentile(std::vector<double>& vec, double dShare) {
    if (vec.empty()) return 0;
    std::sort(vec.begin(), vec.end());
    const size_t nIndex = std::min(vec.size() - 1, static_cast<size_t>(dShare * static_cast<double>(vec.size())));
    return vec[nIndex];
}

// Takes a copy, so the caller's order survives. An even count yields the upper middle value: 1, 2,
// 3, 4 gives 3.
double Median(std::vector<double> vec) { return Percentile(vec, 0.5); }

}  // namespace bench
