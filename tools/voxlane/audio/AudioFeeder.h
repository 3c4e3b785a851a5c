// AudioFeeder: pushes an AudioSource's frames to a push function in real time, one frame of
// kFrameSamples (20 ms at 8000 Hz) each 20 ms, on a thread of its own, from Start until Stop.
// Frames are due by the clock since Start, so the pace does not drift; the first kLeadFrames go
// at once, so that a receiver pacing on a clock of its own keeps that many in hand and never
// finds its queue empty at its tick. After a stall of more than kMaxBehindFrames frames the
// feeder skips ahead instead of bursting.
//
// Threads: Start, Stop and Pushed on one thread (the owner's); the push function runs on the
// feeder's thread, never after Stop returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <thread>

#include "audio/AudioSource.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Console {

class AudioFeeder {
public:
    static constexpr size_t kFrameSamples = 160;
    static constexpr uint64_t kLeadFrames = 2;
    static constexpr uint64_t kMaxBehindFrames = 10;
    using PushFn = std::function<void(const int16_t* pSample, size_t nCount)>;
    using Clock = std::chrono::steady_clock;

    AudioFeeder() = default;
    ~AudioFeeder();
    AudioFeeder(const AudioFeeder&) = delete;
    AudioFeeder& operator=(const AudioFeeder&) = delete;

    void Start(AudioSource source, PushFn fnPush);
    void Stop();
    // Frames pushed so far.
    uint64_t Pushed() const;

private:
    void Loop(AudioSource source, PushFn fnPush, Clock::time_point start);

    std::thread m_thread;
    mutable tesk::TeskStdMutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop TESK_GUARDED_BY(m_mutex) = false;
    uint64_t m_nPushed TESK_GUARDED_BY(m_mutex) = 0;
};

}  // namespace Console
