// TeskMutex: a mutex that the thread holding it may lock again (like a Windows critical
// section); it must be unlocked as often as it was locked. TeskMutexGuard locks it for a scope.
#pragma once

#include <mutex>

#include "tesk/TeskThreadAnnotations.h"

namespace tesk {

class TESK_CAPABILITY("mutex") TeskMutex {
public:
    TeskMutex() = default;
    TeskMutex(const TeskMutex&) = delete;
    TeskMutex& operator=(const TeskMutex&) = delete;

    void Lock() TESK_ACQUIRE() { m_mutex.lock(); }
    void Unlock() TESK_RELEASE() { m_mutex.unlock(); }
    bool TryLock() TESK_TSA(try_acquire_capability(true)) { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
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
