// Helpers of the benchmarks: a countdown a benchmark waits on while a worker counts what it
// dispatched, a way to run producers on several threads, and a check that ends a benchmark
// whose set-up failed (so that its smoke test fails instead of measuring nothing).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace bench {

inline void Check(bool bOk, const char* pszWhat) {
    if (bOk) return;
    std::fprintf(stderr, "benchmark set-up failed: %s\n", pszWhat);
    std::abort();
}

// Threads: Arm, Release and Wait on the benchmark's thread; Hit on the counting thread (a
// queue's worker). The count is an atomic so that a hit costs no lock; m_mutex guards the done
// and hold flags and is taken by Hit only for the last hit and a held first hit.
class BenchCountDown {
public:
    // Expects nHits more hits. With bHold the first of them waits inside Hit until Release(),
    // so that work piles up behind it.
    void Arm(uint64_t nHits, bool bHold = false) {
        tesk::TeskStdLock lock(&m_mutex);
        m_bDone = false;
        m_bHold = bHold;
        m_bHoldArmed.store(bHold, std::memory_order_release);
        m_nLeft.store(nHits, std::memory_order_release);
    }
    void Release() {
        tesk::TeskStdLock lock(&m_mutex);
        m_bHold = false;
        m_cv.notify_all();
    }
    void Hit() {
        if (m_bHoldArmed.load(std::memory_order_acquire)) WaitRelease();
        if (m_nLeft.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        tesk::TeskStdLock lock(&m_mutex);
        m_bDone = true;
        m_cv.notify_all();
    }
    // Returns once the armed number of hits happened.
    void Wait() {
        tesk::TeskStdLock lock(&m_mutex);
        while (!m_bDone) lock.Wait(m_cv);
    }

private:
    void WaitRelease() {
        tesk::TeskStdLock lock(&m_mutex);
        while (m_bHold) lock.Wait(m_cv);
        m_bHoldArmed.store(false, std::memory_order_release);
    }

    tesk::TeskStdMutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<uint64_t> m_nLeft{0};
    bool m_bDone TESK_GUARDED_BY(m_mutex) = false;
    bool m_bHold TESK_GUARDED_BY(m_mutex) = false;
    std::atomic<bool> m_bHoldArmed{false};  // set with m_bHold; cleared by the held hit
};

// Runs fn(i) for i in 0..nThreads-1, the first on the calling thread, and joins the others.
template <class Fn>
void RunOnThreads(int nThreads, Fn fn) {
    std::vector<std::thread> vecThreads;
    for (int i = 1; i < nThreads; ++i) vecThreads.emplace_back(fn, i);
    fn(0);
    for (std::thread& thread : vecThreads) thread.join();
}

}  // namespace bench
