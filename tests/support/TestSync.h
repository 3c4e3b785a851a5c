// Synchronisation helpers for the tests: a one-shot gate and a bounded wait on a
// condition. Nothing here sleeps for a fixed time; the timeouts are only a safety net.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tesk_test {

constexpr std::chrono::seconds kSafetyTimeout{10};

// Closed until Open(); Wait() returns true once open, false on the safety timeout.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, kSafetyTimeout, [this] { return m_bOpen; });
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

}  // namespace tesk_test
