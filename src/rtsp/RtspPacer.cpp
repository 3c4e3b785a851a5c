// The pacer: one thread that takes the application's audio in 20 ms frames (160 samples at
// 8000 Hz) on the RTP clock, encodes each frame once per codec in use, and sends it to every
// session that is talking and not paused. It allocates nothing per frame: the frame, the two
// encodings and the snapshot of the audience are its own, reused.
//
// Pacing: a frame goes as soon as it is complete and its time has come. The clock starts at the
// first frame (it goes at once) and then lets frame k go no earlier than 20 ms * k after it, so
// audio pushed ahead goes out at the rate of the RTP clock, and audio pushed as it is spoken goes
// out the moment its frame is complete (no wait for a tick). A frame whose audio came later than
// one frame's time starts the clock again from now; its RTP timestamp then jumps over the gap (the
// tick counts 20 ms periods of the steady clock), as a receiver expects after silence. When the
// pacer itself comes late (a frame's sends took longer than a frame) with the audio waiting, the
// clock holds and the frames behind go at once until the pacer is back on it (RtspPacerClock).
#include <chrono>

#include "RtspPacerClock.h"
#include "RtspPlatformImpl.h"

namespace Rtsp {

namespace {
constexpr size_t kFrameSamples = kPacerFrameSamples;
}  // namespace

void RtspPlatform::Impl::PacerRun() {
    int16_t frame[kFrameSamples];
    uint8_t encoded[2][kFrameSamples];
    std::vector<std::shared_ptr<RtspSession>> vecAudience;
    vecAudience.reserve(64);
    RtspPacerClock clock(std::chrono::steady_clock::now());
    for (;;) {
        {
            tesk::TeskStdLock lock(&m_audioMutex);
            bool bAudioLate = false;  // the frame was not complete when the pacer looked for it
            for (;;) {
                if (m_bPacerStop) return;
                if (m_nAudioCount < kFrameSamples) {
                    bAudioLate = true;
                    lock.Wait(m_audioCv);
                    continue;
                }
                const auto now = std::chrono::steady_clock::now();
                const auto due = clock.Due(now, bAudioLate);
                if (now >= due) break;
                lock.WaitUntil(m_audioCv, due);
            }
            const size_t nCapacity = m_vecAudio.size();
            for (size_t i = 0; i < kFrameSamples; ++i) {
                frame[i] = m_vecAudio[m_nAudioHead];
                if (++m_nAudioHead == nCapacity) m_nAudioHead = 0;
            }
            m_nAudioCount -= kFrameSamples;
        }
        const int64_t nTick = clock.Take();
        {
            tesk::TeskStdGuard guard(&m_mutex);
            vecAudience.assign(m_vecTalking.begin(), m_vecTalking.end());
        }
        bool bEncoded[2] = {false, false};
        for (const auto& pSession : vecAudience) {
            if (pSession->m_bPaused.load(std::memory_order_relaxed)) continue;
            RtspCodec codec;
            {
                tesk::TeskStdGuard guard(&pSession->m_writeMutex);
                codec = pSession->m_backCodec;
            }
            const int nIndex = codec == RtspCodec::PCMA ? 1 : 0;
            if (!bEncoded[nIndex]) {
                m_g711.Encode(codec, frame, kFrameSamples, encoded[nIndex]);
                bEncoded[nIndex] = true;
            }
            SendRtp(*pSession, encoded[nIndex], kFrameSamples, kFrameSamples, nTick);
        }
        vecAudience.clear();
    }
}

}  // namespace Rtsp
