/*
 * The loop wakes about every 200 ms and looks for two signs of a hang: a progress counter that
 * stopped changing, and a slot whose call began too long ago. Watched threads only touch atomics,
 * so they never wait for the watchdog; the mutex guards just the stop flag and the sleep. Either
 * sign ends the process from the watchdog's thread.
 */
#include "StressWatchdog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vstress {

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HaveGdb() { return std::system("command -v gdb >/dev/null 2>&1") == 0; }

}  // namespace

StressWatchdog::StressWatchdog(int nHangSeconds) : m_nHangSeconds(nHangSeconds) {
    // An uninitialised slot could read as a call that began long ago.
    for (int i = 0; i < kSlots; ++i) {
        m_nSince[i] = 0;
        m_pszWhat[i] = nullptr;
    }
}

StressWatchdog::~StressWatchdog() { Stop(); }

void StressWatchdog::Start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = false;
    }
    // Stop must come between two Starts: assigning to a thread still joinable terminates the
    // process.
    m_thread = std::thread([this] { Loop(); });
}

void StressWatchdog::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Loop holds the mutex from its check to its wait, so this notification cannot fall
        // between them.
        m_bStop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void StressWatchdog::Enter(int nSlot, const char* pszWhat) {
    // The text goes first: the release store below pairs with Loop's acquire load. Only the
    // pointer is kept, so the text must outlive the call.
    m_pszWhat[nSlot].store(pszWhat, std::memory_order_relaxed);
    m_nSince[nSlot].store(SteadyMs(), std::memory_order_release);
}

void StressWatchdog::Leave(int nSlot) { m_nSince[nSlot].store(0, std::memory_order_release); }

void StressWatchdog::Loop() {
    uint64_t nLastProgress = ProgressCount();
    int64_t nLastMoved = SteadyMs();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        // A watchdog's own period: it looks, it never orders the threads it watches.
        m_cv.wait_for(lock, std::chrono::milliseconds(200));
        if (m_bStop) break;
        const int64_t nNow = SteadyMs();
        const uint64_t nProgress = ProgressCount();
        // Time counts from the look that noticed the last change: with a limit of 30, a difference
        // above 30000 ms fails.
        if (nProgress != nLastProgress) {
            nLastProgress = nProgress;
            nLastMoved = nNow;
        } else if (nNow - nLastMoved > m_nHangSeconds * 1000) {
            Fail("nothing progressed for " + std::to_string(m_nHangSeconds) + " s");
        }
        // Catches one stuck thread while others still make progress.
        for (int i = 0; i < kSlots; ++i) {
            const int64_t nSince = m_nSince[i].load(std::memory_order_acquire);
            if (nSince != 0 && nNow - nSince > m_nHangSeconds * 1000) {
                const char* pszWhat = m_pszWhat[i].load(std::memory_order_relaxed);
                Fail("thread slot " + std::to_string(i) + " has been inside " + (pszWhat ? pszWhat : "a call") +
                     " for more than " + std::to_string(m_nHangSeconds) + " s");
            }
        }
    }
}

void StressWatchdog::Fail(const std::string& strWhy) {
    std::fprintf(stderr, "\nstress watchdog: HANG: %s; the stack of every thread follows.\n", strWhy.c_str());
    std::fflush(stderr);
    if (HaveGdb()) {
        std::ostringstream os;
        os << "gdb -batch -nx -p " << getpid() << " -ex 'set pagination off' -ex 'thread apply all bt' 1>&2";
        const int nRet = std::system(os.str().c_str());
        if (nRet != 0) std::fprintf(stderr, "stress watchdog: gdb could not attach (exit %d)\n", nRet);
    } else {
        std::fprintf(stderr, "stress watchdog: gdb is not installed; no stacks (install gdb to see them)\n");
    }
    std::fflush(stderr);
    // Unlike exit, abort runs no static destructors, which could block on the hung threads.
    std::abort();
}

}  // namespace vstress
