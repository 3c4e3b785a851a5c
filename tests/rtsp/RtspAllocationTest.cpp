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

#include "RtspTalkBothWays.h"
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

TEST(RtspAllocation, NothingPerFrameOnceTalking) {
    constexpr int kDevices = 4;
    {
        rtsptest::TestCamera camera;
        for (int i = 0; i < kDevices; ++i) camera.AddDevice(rtsptest::CameraDevice{"cam" + std::to_string(i),
                                                                                    i % 2 ? "PCMA" : "PCMU", 500});
        camera.Start();
        std::vector<std::pair<std::string, std::string>> vecDevices;
        for (int i = 0; i < kDevices; ++i) vecDevices.emplace_back("cam" + std::to_string(i), camera.Url("cam" + std::to_string(i)));
        rtsptest::TalkBothWays talk;
        ASSERT_EQ(talk.Start(vecDevices), "");
        Rtsp::RtspPlatform& platform = talk.Platform();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm: every path has run
        const uint64_t nSentBefore = platform.Counters("cam0").packetsSent;
        const uint64_t nHeardBefore = talk.Heard();
        g_nAllocations.store(0);
        g_bCounting.store(true);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        g_bCounting.store(false);
        const uint64_t nAllocations = g_nAllocations.load();
        const uint64_t nFrames = (platform.Counters("cam0").packetsSent - nSentBefore) * kDevices;
        const uint64_t nReceived = (talk.Heard() - nHeardBefore) / 160;
        EXPECT_GE(nFrames, 160u);
        EXPECT_GE(nReceived, 100u);
        // The test's own recording vectors may grow once or twice in the second; one allocation
        // per frame would be hundreds.
        EXPECT_LE(nAllocations, 16u) << "over " << nFrames << " frames out and " << nReceived << " in";
        std::printf("[ measured ] %llu allocations over %llu frames sent and %llu received\n",
                    (unsigned long long)nAllocations, (unsigned long long)nFrames, (unsigned long long)nReceived);
    }
    rtsptest::ShutDownServers();
    gst_deinit();
}

}  // namespace
