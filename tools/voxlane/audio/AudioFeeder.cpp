/*
 * Paces audio frames onto a push function from one worker thread. Start hands the source, the
 * function and a start time to Loop, which sleeps until a frame is due, pushes it and counts it;
 * Stop sets m_bStop under m_mutex, wakes the wait and joins. The push runs with the mutex
 * released, so it does not hold up Pushed.
 */
#include "audio/AudioFeeder.h"

#include <utility>
#include <vector>

namespace Console {

AudioFeeder::~AudioFeeder() { Stop(); }

void AudioFeeder::Start(AudioSource source, PushFn fnPush) {
    // The old thread must be joined first: assigning to a joinable std::thread ends the program.
    Stop();
    {
        tesk::TeskStdGuard lock(&m_mutex);
        m_bStop = false;
    }
    // Backdated by one frame with kLeadFrames = 2: frames 0 and 1 are due at once, frame 2 after
    // 20 ms.
    const Clock::time_point start = Clock::now() - std::chrono::milliseconds(20) * (kLeadFrames - 1);
    m_thread = std::thread(&AudioFeeder::Loop, this, std::move(source), std::move(fnPush), start);
}

void AudioFeeder::Stop() {
    if (!m_thread.joinable()) return;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

uint64_t AudioFeeder::Pushed() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_nPushed;
}

void AudioFeeder::Loop(AudioSource source, PushFn fnPush, Clock::time_point start) {
    constexpr auto kFrame = std::chrono::milliseconds(20);
    std::vector<int16_t> lstFrame(kFrameSamples);
    uint64_t nFrame = 0;  // the frame due next, counted from start
    for (;;) {
        {
            tesk::TeskStdLock lock(&m_mutex);
            if (lock.WaitUntil(m_cv, start + kFrame * nFrame, [this]() TESK_REQUIRES(m_mutex) { return m_bStop; })) {
                return;
            }
        }
        const uint64_t nDue = static_cast<uint64_t>((Clock::now() - start) / kFrame);
        // With nFrame = 5, nDue = 15 still catches up frame by frame, while 16 jumps to frame 16.
        if (nDue > nFrame + kMaxBehindFrames) nFrame = nDue;  // a stall: skip ahead
        source.Next(lstFrame.data(), lstFrame.size());
        fnPush(lstFrame.data(), lstFrame.size());
        ++nFrame;
        tesk::TeskStdGuard lock(&m_mutex);
        ++m_nPushed;
    }
}

}  // namespace Console
