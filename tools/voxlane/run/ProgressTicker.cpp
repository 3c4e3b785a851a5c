/*
 * Runs a background thread that wakes about every 200 ms and passes the recorder's progress line
 * to the output, once a second has gone by since the thread began or the recorder knows 100
 * sessions. Stop raises a flag under the mutex, wakes the thread and joins it.
 */
#include "run/ProgressTicker.h"

#include <chrono>

namespace Console {

ProgressTicker::ProgressTicker(TalkRecorder* pRecorder, IConsoleOutput* pOutput)
    : m_pRecorder(pRecorder), m_pOutput(pOutput), m_thread([this] { Loop(); }) {}

ProgressTicker::~ProgressTicker() { Stop(); }

void ProgressTicker::Stop() {
    {
        tesk::TeskStdGuard lock(&m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    // A second call, such as the destructor's after Stop, finds nothing to join and leaves the
    // output alone. The line is blanked after the join, so no late tick can draw it again.
    if (m_thread.joinable()) {
        m_thread.join();
        m_pOutput->Progress("");
    }
}

void ProgressTicker::Loop() {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            tesk::TeskStdLock lock(&m_mutex);
            if (lock.WaitFor(m_cv, std::chrono::milliseconds(200),
                             [this]() TESK_REQUIRES(m_mutex) { return m_bStop; })) {
                return;
            }
        }
        const bool bLong =
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(1) || m_pRecorder->SessionCount() >= 100;
        if (bLong) m_pOutput->Progress(m_pRecorder->ProgressLine());
    }
}

}  // namespace Console
