// G.711 through GStreamer's elements, driven without a pipeline: every sample comes back, in
// order, within the codec's error, call after call.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "RtspG711.h"

namespace {

TEST(RtspG711, RoundTripKeepsEverySampleInOrder) {
    gst_init(nullptr, nullptr);
    {
        Rtsp::RtspG711 g711;
        std::string strWhat;
        ASSERT_TRUE(g711.Init(&strWhat)) << strWhat;
        for (Rtsp::RtspCodec codec : {Rtsp::RtspCodec::PCMU, Rtsp::RtspCodec::PCMA}) {
            size_t nPhase = 0;
            for (int nFrame = 0; nFrame < 20; ++nFrame) {
                const size_t nSamples = nFrame % 2 ? 160 : 97;  // lengths vary from call to call
                std::vector<int16_t> pcm(nSamples);
                for (size_t i = 0; i < nSamples; ++i, ++nPhase)
                    pcm[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 700.0 * double(nPhase) / 8000.0));
                std::vector<uint8_t> bytes(nSamples);
                ASSERT_EQ(g711.Encode(codec, pcm.data(), nSamples, bytes.data()), nSamples);
                std::vector<int16_t> back(nSamples);
                ASSERT_EQ(g711.Decode(codec, bytes.data(), nSamples, back.data()), nSamples);
                for (size_t i = 0; i < nSamples; ++i) {
                    // G.711's step is at most 1/16 of the value's magnitude (plus the smallest step).
                    EXPECT_LE(std::abs(back[i] - pcm[i]), std::abs(pcm[i]) / 16 + 16)
                        << "codec " << int(codec) << " frame " << nFrame << " sample " << i;
                }
            }
        }
    }
    gst_deinit();
}

}  // namespace
