// Once sessions play, the platform allocates nothing per audio frame: not the pacer encoding and
// sending the application's audio to every device, not the loop receiving, decoding and handing
// the devices' audio to the sink. Counted through a replaced operator new (every C++ allocation
// of the process, ours and the test's; GStreamer's own C allocations are not ours and not
// counted), over one second of four devices talking both ways: 200 frames out, about 200 in.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "RtspTestCamera.h"
#include "plexa/PlexaInterface.h"
#include "rtsp/RtspPlatform.h"

namespace {
std::atomic<bool> g_bCounting{false};
std::atomic<uint64_t> g_nAllocations{0};

void* Allocate(std::size_t nSize) {
    if (g_bCounting.load(std::memory_order_relaxed)) g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(nSize ? nSize : 1);
}
}  // namespace

void* operator new(std::size_t nSize) {
    void* p = Allocate(nSize);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t nSize) {
    void* p = Allocate(nSize);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

int32_t Callback(int32_t, Plexa::PlexaCBMessage*, void* pUser) {
    auto* pStarted = static_cast<std::atomic<int>*>(pUser);
    pStarted->fetch_add(1);
    return 0;
}

TEST(RtspAllocation, NothingPerFrameOnceTalking) {
    constexpr int kDevices = 4;
    {
        rtsptest::TestCamera camera;
        for (int i = 0; i < kDevices; ++i) camera.AddDevice(rtsptest::CameraDevice{"cam" + std::to_string(i),
                                                                                    i % 2 ? "PCMA" : "PCMU", 500});
        camera.Start();
        Rtsp::RtspPlatform platform;
        std::vector<Rtsp::RtspDevice> vecDevices;
        for (int i = 0; i < kDevices; ++i) {
            Rtsp::RtspDevice device;
            device.name = "cam" + std::to_string(i);
            device.url = camera.Url(device.name);
            vecDevices.push_back(device);
        }
        Rtsp::RtspDirectoryError error;
        ASSERT_TRUE(platform.SetDirectory(vecDevices, &error)) << error.Text();
        std::atomic<uint64_t> nHeard{0};
        platform.SetAudioSink([&](int32_t, const char*, const int16_t*, size_t n) { nHeard.fetch_add(n); });
        auto* pTalk = static_cast<Plexa::IPlexaTalkModule*>(platform.GetFuncModule(Plexa::PLEXA_MODULE_TALK));
        std::atomic<int> nResults{0};
        ASSERT_EQ(pTalk->AddCallback(&Callback, &nResults), 0);
        for (const Rtsp::RtspDevice& device : vecDevices)
            ASSERT_GE(pTalk->StartTalk(device.name.c_str(), 2, 1, 16, 8000, 1, 1, 0, 0, 0), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (nResults.load() < kDevices && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(nResults.load(), kDevices);

        std::vector<int16_t> tone(8000 * 3);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 8000.0));
        ASSERT_EQ(platform.PushAudio(tone.data(), tone.size()), int32_t(tone.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm: every path has run
        const uint64_t nSentBefore = platform.Counters("cam0").packetsSent;
        const uint64_t nHeardBefore = nHeard.load();
        g_nAllocations.store(0);
        g_bCounting.store(true);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        g_bCounting.store(false);
        const uint64_t nAllocations = g_nAllocations.load();
        const uint64_t nFrames = (platform.Counters("cam0").packetsSent - nSentBefore) * kDevices;
        const uint64_t nReceived = (nHeard.load() - nHeardBefore) / 160;
        EXPECT_GE(nFrames, 160u);
        EXPECT_GE(nReceived, 100u);
        // The test's own recording vectors may grow once or twice in the second; one allocation
        // per frame would be hundreds.
        EXPECT_LE(nAllocations, 16u) << "over " << nFrames << " frames out and " << nReceived << " in";
        std::printf("[ measured ] %llu allocations over %llu frames sent and %llu received\n",
                    (unsigned long long)nAllocations, (unsigned long long)nFrames, (unsigned long long)nReceived);
        ASSERT_EQ(pTalk->RemoveCallback(&Callback, &nResults), 0);
    }
    rtsptest::ShutDownServers();
    gst_deinit();
}

}  // namespace
