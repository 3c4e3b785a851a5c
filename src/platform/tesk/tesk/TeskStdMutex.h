// TeskStdMutex: a plain (not re-entrant) std::mutex that clang's thread-safety analysis knows as
// a capability, so members can be marked TESK_GUARDED_BY it. TeskStdGuard holds it for a scope,
// as std::lock_guard does. TeskStdLock holds it for a scope too, but may unlock and lock it again
// inside the scope and waits on a std::condition_variable with it, as std::unique_lock does. Each
// costs exactly what its std counterpart costs: no added state, no atomics.
//
// Condition waits release the mutex while blocked and hold it again when they return, which the
// analysis takes as held throughout. A predicate lambda is checked as a function of its own: one
// that reads guarded members says so, `[this]() TESK_REQUIRES(m_mutex) { return m_bStop; }`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tesk/TeskThreadAnnotations.h"

namespace tesk {

class TESK_CAPABILITY("mutex") TeskStdMutex {
public:
    TeskStdMutex() = default;
    TeskStdMutex(const TeskStdMutex&) = delete;
    TeskStdMutex& operator=(const TeskStdMutex&) = delete;

    void Lock() TESK_ACQUIRE() { m_mutex.lock(); }
    void Unlock() TESK_RELEASE() { m_mutex.unlock(); }

private:
    friend class TeskStdGuard;
    friend class TeskStdLock;
    std::mutex m_mutex;
};

class TESK_SCOPED_CAPABILITY TeskStdGuard {
public:
    explicit TeskStdGuard(TeskStdMutex* pMutex) TESK_ACQUIRE(pMutex) : m_lock(pMutex->m_mutex) {}
    ~TeskStdGuard() TESK_RELEASE() {}
    TeskStdGuard(const TeskStdGuard&) = delete;
    TeskStdGuard& operator=(const TeskStdGuard&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
};

class TESK_SCOPED_CAPABILITY TeskStdLock {
public:
    explicit TeskStdLock(TeskStdMutex* pMutex) TESK_ACQUIRE(pMutex) : m_lock(pMutex->m_mutex) {}
    ~TeskStdLock() TESK_RELEASE() {}
    TeskStdLock(const TeskStdLock&) = delete;
    TeskStdLock& operator=(const TeskStdLock&) = delete;

    // Inside the scope: Unlock() to call out without the mutex, Lock() to take it back.
    void Lock() TESK_ACQUIRE() { m_lock.lock(); }
    void Unlock() TESK_RELEASE() { m_lock.unlock(); }

    // The mutex must be held (not Unlock()ed) when these are called.
    void Wait(std::condition_variable& cv) { cv.wait(m_lock); }
    template <class Rep, class Period>
    std::cv_status WaitFor(std::condition_variable& cv, const std::chrono::duration<Rep, Period>& duration) {
        return cv.wait_for(m_lock, duration);
    }
    template <class Clock, class Duration>
    std::cv_status WaitUntil(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& time) {
        return cv.wait_until(m_lock, time);
    }
    // With a predicate: as std::condition_variable's; the timed ones return the predicate's last value.
    template <class Predicate>
    void Wait(std::condition_variable& cv, Predicate pred) {
        cv.wait(m_lock, pred);
    }
    template <class Rep, class Period, class Predicate>
    bool WaitFor(std::condition_variable& cv, const std::chrono::duration<Rep, Period>& duration, Predicate pred) {
        return cv.wait_for(m_lock, duration, pred);
    }
    template <class Clock, class Duration, class Predicate>
    bool WaitUntil(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& time, Predicate pred) {
        return cv.wait_until(m_lock, time, pred);
    }

private:
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace tesk
