// Devices that send their own audio over the connection (interleaved, 50 packets a second each,
// and their RTCP reports) cost no allocation per packet: not ours, not GStreamer's, not GLib's.
// Every malloc, calloc and realloc of the process is counted (the cameras are a process of their
// own, tools/testcam), over one second of four devices talking both ways, with a sink that
// takes the decoded audio.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "RtspTalkBothWays.h"
#include "TestCamProcess.h"
#include "plexa/PlexaInterface.h"
#include "rtsp/RtspPlatform.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
std::atomic<bool> g_bCounting{false};
std::atomic<uint64_t> g_nAllocations{0};

void Count() {
    if (g_bCounting.load(std::memory_order_relaxed)) g_nAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* malloc(size_t nSize) {
    Count();
    return __libc_malloc(nSize);
}
extern "C" void* calloc(size_t nCount, size_t nSize) {
    Count();
    return __libc_calloc(nCount, nSize);
}
extern "C" void* realloc(void* p, size_t nSize) {
    Count();
    return __libc_realloc(p, nSize);
}

namespace {

struct Window {
    uint64_t nAllocations = 0;
    uint64_t nPacketsIn = 0;
};

// Four devices talking both ways; the allocations of one second once every path has run.
Window Measure() {
    constexpr int kDevices = 4;
    Window window;
    testcam_support::TestCamProcess camera;
    std::string strError;
    std::vector<std::string> vecArgs = {"--own-audio", "on"};
    for (int i = 0; i < kDevices; ++i) {
        vecArgs.push_back("--device");
        vecArgs.push_back("cam" + std::to_string(i) + (i % 2 ? ",codec=PCMA" : ",codec=PCMU"));
    }
    EXPECT_TRUE(camera.Start(vecArgs, strError)) << strError;
    if (!camera.Running()) return window;
    {
        std::vector<std::pair<std::string, std::string>> vecDevices;
        for (int i = 0; i < kDevices; ++i) vecDevices.emplace_back("cam" + std::to_string(i), camera.Url("cam" + std::to_string(i)));
        rtsptest::TalkBothWays talk;
        const std::string strStarted = talk.Start(vecDevices);
        EXPECT_EQ(strStarted, "");
        if (!strStarted.empty()) return window;
        Rtsp::RtspPlatform& platform = talk.Platform();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // warm: every path has run
        auto packetsIn = [&] {
            uint64_t n = 0;
            for (const Rtsp::RtspDevice& device : talk.Devices()) n += platform.Counters(device.name).packetsReceived;
            return n;
        };
        const uint64_t nInBefore = packetsIn();
        const uint64_t nHeardBefore = talk.Heard();
        g_nAllocations.store(0);
        g_bCounting.store(true);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        g_bCounting.store(false);
        window.nAllocations = g_nAllocations.load();
        window.nPacketsIn = packetsIn() - nInBefore;
        EXPECT_GE(talk.Heard() - nHeardBefore, window.nPacketsIn * 100);  // decoded, handed over
    }
    EXPECT_EQ(camera.Stop(), 0);
    return window;
}

TEST(RtspReceiveAllocation, NothingPerIncomingPacket) {
    const Window window = Measure();
    std::printf("[ measured ] %llu allocations over %llu packets received\n", (unsigned long long)window.nAllocations,
                (unsigned long long)window.nPacketsIn);
    EXPECT_GE(window.nPacketsIn, 150u);
    // One allocation per packet would be 200 in the second; the timers of the platform's threads
    // may allocate once or twice.
    EXPECT_LE(window.nAllocations, 8u) << "over " << window.nPacketsIn << " packets";
    gst_deinit();
}

}  // namespace
