// TeskMutex: a mutex that the thread holding it may lock again (like a Windows critical
// section); it must be unlocked as often as it was locked. TeskMutexGuard locks it for a scope.
// HasWaiters tells a holder that keeps the mutex through a run of work whether another thread is
// waiting for it, so that it can let that thread in (the mutex itself hands it to no one in
// particular: a holder that unlocks and locks again at once may take it every time). AssertHeld
// checks, in builds with debug checks (TeskCheck.h), that the calling thread holds it, and tells
// clang's thread-safety analysis that it does.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tesk/TeskCheck.h"
#include "tesk/TeskThreadAnnotations.h"

namespace tesk {

class TESK_CAPABILITY("mutex") TeskMutex {
public:
    TeskMutex() = default;
    TeskMutex(const TeskMutex&) = delete;
    TeskMutex& operator=(const TeskMutex&) = delete;

    void Lock() TESK_ACQUIRE() {
        const std::thread::id self = std::this_thread::get_id();
        // Only the holder ever finds its own id here: it wrote it and clears it before it unlocks.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return;
        }
        if (!m_mutex.try_lock()) {
            m_nWaiters.fetch_add(1, std::memory_order_relaxed);
            m_mutex.lock();
            m_nWaiters.fetch_sub(1, std::memory_order_relaxed);
        }
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
    }
    void Unlock() TESK_RELEASE() {
        if (--m_nDepth != 0) return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    bool TryLock() TESK_TSA(try_acquire_capability(true)) {
        const std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return true;
        }
        if (!m_mutex.try_lock()) return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
        return true;
    }
    // True while some thread waits in Lock (any thread may ask; a hint, not a promise).
    bool HasWaiters() const { return m_nWaiters.load(std::memory_order_relaxed) != 0; }
    // The calling thread holds the mutex (checked with debug checks on; no cost otherwise). Only
    // the holder finds its own id in m_owner, so the check needs no lock.
    void AssertHeld() const TESK_ASSERT_CAPABILITY(this) {
        TESK_DCHECK(m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id());
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};  // the holder, while one holds it
    uint32_t m_nDepth = 0;                    // its locks not yet unlocked (the holder's alone)
    std::atomic<uint32_t> m_nWaiters{0};
};

class TESK_SCOPED_CAPABILITY TeskMutexGuard {
public:
    explicit TeskMutexGuard(TeskMutex* pMutex) TESK_ACQUIRE(pMutex) : m_pMutex(pMutex) { m_pMutex->Lock(); }
    ~TeskMutexGuard() TESK_RELEASE() { m_pMutex->Unlock(); }
    TeskMutexGuard(const TeskMutexGuard&) = delete;
    TeskMutexGuard& operator=(const TeskMutexGuard&) = delete;

private:
    TeskMutex* m_pMutex;
};

}  // namespace tesk
