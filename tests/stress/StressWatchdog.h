// StressWatchdog: fails a stress run that hangs. Every thread of the run brackets each call into
// the component with Enter/Leave on its own slot, and everything that moves counts as progress.
// When one call has not returned, or nothing has progressed, for the hang limit, the watchdog
// prints each thread's stack (gdb -batch -p PID when gdb is installed; else says so) and
// aborts the process: a deadlock fails the run with the stacks that show it.
//
// Threads: Enter, Leave and Progress from any thread (each slot used by one thread); Start and
// Stop from the test's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vstress {

class StressWatchdog {
public:
    static constexpr int kSlots = 32;

    explicit StressWatchdog(int nHangSeconds);
    ~StressWatchdog();

    void Start();
    void Stop();

    // What slot nSlot is doing (for the message), from now on.
    void Enter(int nSlot, const char* pszWhat);
    void Leave(int nSlot);
    void Progress() { m_nProgress.fetch_add(1, std::memory_order_relaxed); }
    uint64_t ProgressCount() const { return m_nProgress.load(std::memory_order_relaxed); }

private:
    void Loop();
    [[noreturn]] void Fail(const std::string& strWhy);

    const int m_nHangSeconds;
    std::atomic<uint64_t> m_nProgress{0};
    std::atomic<int64_t> m_nSince[kSlots];         // steady ms of the call's start; 0 when none
    std::atomic<const char*> m_pszWhat[kSlots];
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;  // guarded by m_mutex
    std::thread m_thread;
};

// Enter in the constructor, Leave in the destructor.
class WatchedCall {
public:
    WatchedCall(StressWatchdog& watchdog, int nSlot, const char* pszWhat) : m_watchdog(watchdog), m_nSlot(nSlot) {
        m_watchdog.Enter(nSlot, pszWhat);
    }
    ~WatchedCall() {
        m_watchdog.Leave(m_nSlot);
        m_watchdog.Progress();
    }
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

private:
    StressWatchdog& m_watchdog;
    int m_nSlot;
};

}  // namespace vstress
