// The pacer: one thread that takes the application's audio in 20 ms frames (160 samples at
// 8000 Hz) on the RTP clock, encodes each frame once per codec in use, and sends it to every
// session that is talking and not paused. It allocates nothing per frame: the frame, the two
// encodings and the snapshot of the audience are its own, reused.
#include <chrono>

#include "RtspPlatformImpl.h"

namespace Rtsp {

namespace {
constexpr size_t kFrameSamples = 160;
constexpr std::chrono::milliseconds kFrame(20);
constexpr std::chrono::milliseconds kMaxLate(200);  // later than this: the clock starts again from now
}  // namespace

void RtspPlatform::Impl::PacerRun() {
    int16_t frame[kFrameSamples];
    uint8_t encoded[2][kFrameSamples];
    std::vector<std::shared_ptr<RtspSession>> vecAudience;
    vecAudience.reserve(64);
    auto next = std::chrono::steady_clock::now();
    int64_t nTick = 0;
    for (;;) {
        next += kFrame;
        ++nTick;
        bool bFrame = false;
        {
            tesk::TeskStdLock lock(&m_audioMutex);
            if (lock.WaitUntil(m_audioCv, next, [this]() TESK_REQUIRES(m_audioMutex) { return m_bPacerStop; })) return;
            if (m_nAudioCount >= kFrameSamples) {
                const size_t nCapacity = m_vecAudio.size();
                for (size_t i = 0; i < kFrameSamples; ++i) {
                    frame[i] = m_vecAudio[m_nAudioHead];
                    if (++m_nAudioHead == nCapacity) m_nAudioHead = 0;
                }
                m_nAudioCount -= kFrameSamples;
                bFrame = true;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - next > kMaxLate) next = now;
        if (!bFrame) continue;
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
