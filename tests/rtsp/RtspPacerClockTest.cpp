// The pacer's clock on a given time: when each frame goes and its tick (the RTP clock), for audio
// pushed as it is spoken, pushed ahead, after silence, and when the pacer itself came late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RtspPacerClock.h"

namespace {

struct Step {
    int nReadyMs;     // when the pacer finds the frame complete
    bool bAudioLate;  // it had to wait for the frame's audio
    int nGoesMs;      // when the frame goes
    int nTick;        // its tick
};

struct Case {
    const char* pszName;
    std::vector<Step> vecSteps;
};

TEST(RtspPacerClock, FramesGoOnTheRtpClock) {
    const std::vector<Case> vecCases = {
        {"pushed as spoken: each frame at once", {{0, true, 0, 0}, {20, true, 20, 1}, {41, true, 41, 2}, {59, true, 60, 3}}},
        {"pushed ahead: one frame per 20 ms", {{0, true, 0, 0}, {0, false, 20, 1}, {20, false, 40, 2}, {40, false, 60, 3}}},
        {"a little late audio keeps the clock", {{0, true, 0, 0}, {35, true, 35, 1}, {40, true, 40, 2}}},
        // Silence: the clock starts again, the tick jumps to the steady clock's period.
        {"after silence", {{0, true, 0, 0}, {20, true, 20, 1}, {200, true, 200, 10}, {200, false, 220, 11}}},
        // The pacer's sends held it until 100 ms with frames 2..5 waiting: they go at once, then
        // the clock goes on where it was; no lasting delay.
        {"the pacer came late",
         {{0, true, 0, 0}, {20, true, 20, 1}, {100, false, 100, 2}, {100, false, 100, 3}, {100, false, 100, 4},
          {100, false, 100, 5}, {101, false, 120, 6}, {140, true, 140, 7}}},
    };
    using namespace std::chrono;
    const steady_clock::time_point epoch{};
    for (const Case& c : vecCases) {
        Rtsp::RtspPacerClock clock(epoch);
        for (size_t i = 0; i < c.vecSteps.size(); ++i) {
            const Step& step = c.vecSteps[i];
            const steady_clock::time_point ready = epoch + milliseconds(step.nReadyMs);
            steady_clock::time_point due = clock.Due(ready, step.bAudioLate);
            // Not due yet: the pacer waits until then and asks again.
            if (due > ready) due = clock.Due(due, step.bAudioLate);
            const steady_clock::time_point goes = due > ready ? due : ready;
            const std::string strWhere = std::string(c.pszName) + ", frame " + std::to_string(i);
            EXPECT_EQ(duration_cast<milliseconds>(goes - epoch).count(), step.nGoesMs) << strWhere;
            EXPECT_EQ(clock.Take(), step.nTick) << strWhere;
        }
    }
}

}  // namespace
