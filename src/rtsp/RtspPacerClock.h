// RtspPacerClock: when the pacer's next 20 ms frame may go, and its tick on the RTP clock (the
// count of 20 ms periods of the steady clock since the epoch, which the RTP timestamps follow).
// Time is given by the caller (the steady clock in the pacer, any time in a test).
//
// The rules:
// - The clock starts at the first frame, which goes at once; frame k of a clock goes no earlier
//   than 20 ms * k after its start, so audio pushed ahead goes out at the rate of the RTP clock,
//   and audio pushed as it is spoken goes the moment its frame is complete.
// - A frame whose audio came later than one frame's time after its due time (the application
//   was silent) starts the clock again from now; its tick then jumps over the gap, as a receiver
//   expects after silence.
// - A frame whose audio was already there while the pacer itself came late (its sends took
//   longer than a frame) keeps the clock: it goes at once, and so do those behind it until the
//   pacer is back on the clock. The pacer's own lateness never becomes a lasting delay.
//
// Threading: not thread-safe; the pacer's thread alone uses it.
#pragma once

#include <chrono>
#include <cstdint>

namespace Rtsp {

class RtspPacerClock {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFrame{20};

    explicit RtspPacerClock(Clock::time_point epoch) : m_epoch(epoch) {}

    // A frame is complete at `now`; bAudioLate: the pacer waited for its audio (it was not
    // complete when the pacer looked for it). The time it may go: at once when <= now.
    Clock::time_point Due(Clock::time_point now, bool bAudioLate) {
        if (!m_bRunning || (bAudioLate && now - m_due > kFrame)) {
            m_bRunning = true;
            m_due = now;
            const int64_t nNow = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_epoch) / kFrame;
            if (nNow > m_nTick + 1) m_nTick = nNow - 1;
        }
        return m_due;
    }

    // The frame Due() was asked for goes now: its tick.
    int64_t Take() {
        m_due += kFrame;
        return ++m_nTick;
    }

private:
    const Clock::time_point m_epoch;
    bool m_bRunning = false;   // a clock runs: frames follow each other
    Clock::time_point m_due;   // when the next frame may go, while m_bRunning
    int64_t m_nTick = -1;      // the tick of the last frame taken
};

}  // namespace Rtsp
