// Synchronisation helpers for the tests: a one-shot gate and a bounded wait on a
// condition. Nothing here sleeps for a fixed time; the timeouts are only a safety net.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tesk_test {

constexpr std::chrono::seconds kSafetyTimeout{10};

// Closed until Open(); Wait() returns true once open. On the safety timeout it fails the test
// (from whichever thread waited) and returns false: a gate that never opened does not let the test
// go on in another order unnoticed.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_cv.wait_for(lock, kSafetyTimeout, [this] { return m_bOpen; })) return true;
        ADD_FAILURE() << "a gate was not opened within " << kSafetyTimeout.count() << " s";
        return false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

// Polls pred until it holds; false on the safety timeout. For conditions that other code
// changes without signalling the test (a queue's state, a timer count).
template <class Pred>
bool WaitUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Looks at pred every step until it holds; false after timeout. For conditions another thread
// or process changes over the network (a camera's counts, a platform's results), where spinning
// would take the CPU they need.
template <class Pred>
bool WaitPolling(Pred pred, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Whether a thread can be seen blocked (waiting in the kernel) by ThreadIsBlocked: Linux only.
inline bool CanSeeThreadsBlock() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

// The calling thread's system id, for ThreadIsBlocked (0 where threads cannot be seen).
inline long CurrentThreadId() {
#if defined(__linux__)
    return static_cast<long>(::syscall(SYS_gettid));
#else
    return 0;
#endif
}

// True while the thread of that id (of this process) is blocked: asleep in the kernel, as in a
// mutex or condition wait. An observed state, for tests that must know a thread is waiting
// somewhere before they let the thread it waits for go on.
inline bool ThreadIsBlocked(long nThreadId) {
#if defined(__linux__)
    std::ifstream stat("/proc/self/task/" + std::to_string(nThreadId) + "/stat");
    std::string strStat;
    if (!std::getline(stat, strStat)) return false;
    const size_t nEnd = strStat.rfind(')');  // the state follows the command name in parentheses
    return nEnd != std::string::npos && nEnd + 2 < strStat.size() && strStat[nEnd + 2] == 'S';
#else
    (void)nThreadId;
    return false;
#endif
}

}  // namespace tesk_test
