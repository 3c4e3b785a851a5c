// Once warm, the component allocates nothing per event, on any thread: not the platform threads
// delivering results through its registered callback, not its worker settling the tables and
// calling the listeners, not the application thread starting and stopping talks. Two allocations
// remain, each counted exactly: a new block of the sound-talk results (16384 entries, one entry
// per failed start, kept until DetachComponent), and StartBroadCast's copy of its camera list (one
// vector for the whole list, whatever its size).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchProbes.h"
#include "BenchTalks.h"
#include "plexa/PlexaTime.h"
#include "tesk/TeskMessageQueue.h"
#include "tesk/TeskTimer.h"
#include "voxlane/Voxlane.h"

namespace {

using bench::BoundComponent;
using bench::TalkEnd;

// Longer than a string's inline buffer: a recycled record must reuse the id's storage.
constexpr const char* kCamera = "1f6e2a90c4d3-camera-000017";

class StartResultFlood : public ::testing::TestWithParam<int> {};

// nProducers platform threads deliver start results for one confirmed session, at most a window
// ahead of what the listener heard (a platform's delivery threads are as many as it has). The
// recycled messages are as many as were ever out at once: the warm-up holds the worker until a
// whole window waits, so that no later stall of the worker finds the pools short.
TEST_P(StartResultFlood, AllocatesNothingPerEvent) {
    const uint64_t nProducers = static_cast<uint64_t>(GetParam());
    constexpr uint64_t kRound = 40000;
    constexpr uint64_t kWindow = 1024;
    BoundComponent bound(kCamera);
    bench::HoldingListener gate;
    ASSERT_EQ(bound.pComponent->AddListen(&gate, -1), 0);
    const int32_t nSession = bound.StartTalk();
    ASSERT_GE(nSession, 0);
    std::atomic<uint64_t> nSent{0};
    uint64_t nPerProducer = kRound / nProducers;
    bool bWindowed = true;
    bench::ProducerGang gang(static_cast<int>(nProducers), [&](int) {
        Plexa::StartTalkMsg msg = bench::StartResult(nSession, 0);
        for (uint64_t i = 0; i < nPerProducer; ++i) {
            const uint64_t n = nSent.fetch_add(1) + 1;
            if (bWindowed && n > kWindow) bench::WaitAtLeast(bound.listener.m_nStarts, n - kWindow);
            bound.platform.Deliver(msg);
        }
    });
    // Every producer a window ahead while the worker is held: more than ever waits later.
    gate.m_bHold = true;
    bWindowed = false;
    nPerProducer = kWindow + 64;
    gang.Round();
    gate.m_bHold = false;
    uint64_t nHeard = nPerProducer * nProducers;
    bench::WaitAtLeast(bound.listener.m_nStarts, nHeard);
    nSent = nHeard;
    bWindowed = true;
    nPerProducer = kRound / nProducers;
    gang.Round();
    nHeard += kRound;
    bench::WaitAtLeast(bound.listener.m_nStarts, nHeard);
    tesk::TeskMessageQueue::WaitAllIdle();
    bench::StartCountingAllocations();
    gang.Round();
    nHeard += kRound;
    bench::WaitAtLeast(bound.listener.m_nStarts, nHeard);
    tesk::TeskMessageQueue::WaitAllIdle();
    const uint64_t nAllocations = bench::StopCountingAllocations();
    EXPECT_EQ(nAllocations, 0u) << nAllocations << " allocations over " << kRound << " start results";
}

INSTANTIATE_TEST_SUITE_P(Producers, StartResultFlood, ::testing::Values(1, 4),
                         [](const auto& info) { return std::to_string(info.param) + "p"; });

// A broadcast whose platform answers every start at once, and every stop at once, from four
// delivery threads: after one broadcast of the same size, the next allocates nothing per camera
// (its results' messages were made ready by the first; short camera ids, kept in their strings'
// inline buffers: a longer id costs its list entry and index their own copies). Its one
// allocation is StartBroadCast's copy of the list.
TEST(BroadcastBurst, ABroadcastOfASizeSeenBeforeAllocatesNothingPerCamera) {
    constexpr int kCameras = 20000;
    constexpr int kThreads = 4;
    BoundComponent bound;
    std::vector<std::string> vecIds;
    for (int i = 0; i < kCameras; ++i) vecIds.push_back("cam-" + std::to_string(i));
    int32_t nFirst = 0;
    bool bStops = false;
    bench::ProducerGang gang(kThreads, [&](int nThread) {
        bench::CameraResults results;
        for (int i = nThread; i < kCameras; i += kThreads) results.Deliver(bound.platform, bStops, nFirst + i);
    });
    uint64_t nHeard = 0;
    auto broadcast = [&] {
        for (const std::string& strId : vecIds) ASSERT_EQ(bound.pComponent->AddBroadCastCam(strId.c_str(), 1), 0);
        nFirst = bound.platform.NextSession();
        ASSERT_EQ(bound.pComponent->StartBroadCast(bench::kTalkFoo, 0, 0), 0);
        bStops = false;
        gang.Round();
        bench::WaitAtLeast(bound.listener.m_nStarts, nHeard + kCameras);
        ASSERT_EQ(bound.pComponent->StopBroadCast(), 0);
        bStops = true;
        gang.Round();
        bench::WaitAtLeast(bound.listener.m_nStops, nHeard + kCameras);
        nHeard += kCameras;
        tesk::TeskMessageQueue::WaitAllIdle();
    };
    broadcast();
    bench::StartCountingAllocations();
    broadcast();
    const uint64_t nAllocations = bench::StopCountingAllocations();
    EXPECT_EQ(bound.pComponent->RunStatus(), 0);
    EXPECT_LE(nAllocations, 1u) << nAllocations << " allocations over a broadcast to " << kCameras << " cameras";
}

struct EndCase {
    const char* pszName;
    TalkEnd end;
};

class TalkCycles : public ::testing::TestWithParam<EndCase> {
protected:
    void SetUp() override {
        Plexa::PlexaTime::SetClock(&m_clock);
        tesk::TeskManualTime::Install(0);
    }
    void TearDown() override {
        tesk::TeskManualTime::Uninstall();
        Plexa::PlexaTime::SetClock(nullptr);
    }
    Plexa::PlexaManualClock m_clock{1000};
};

// Whole talks on the application thread, each ended one way, the results delivered on it through
// the callback (the bench platform has no threads of its own).
TEST_P(TalkCycles, ATalkEndedThisWayAllocatesNothingOnceWarm) {
    constexpr int32_t kRegetPeriod = 1000;
    constexpr uint64_t kWarmUp = 16384;
    constexpr uint64_t kCycles = 20000;
    BoundComponent bound(kCamera);
    ASSERT_EQ(bound.pComponent->SetReGetStreamTime(kRegetPeriod), 0);
    uint64_t nEnded = 0;
    auto cycle = [&] { bench::RunTalkCycle(bound, GetParam().end, m_clock, kRegetPeriod, ++nEnded); };
    for (uint64_t i = 0; i < kWarmUp; ++i) cycle();
    tesk::TeskMessageQueue::WaitAllIdle();
    bench::StartCountingAllocations();
    for (uint64_t i = 0; i < kCycles; ++i) cycle();
    tesk::TeskMessageQueue::WaitAllIdle();
    const uint64_t nAllocations = bench::StopCountingAllocations();
    EXPECT_EQ(bound.pComponent->RunStatus(), 0);
    // A failed start's result is kept: the table takes a new block for every 16384 of them.
    constexpr uint64_t kBlock = 16384;
    const uint64_t nAllowed =
        GetParam().end == TalkEnd::FailedStart ? (kWarmUp + kCycles + kBlock - 1) / kBlock - (kWarmUp + kBlock - 1) / kBlock : 0;
    EXPECT_LE(nAllocations, nAllowed) << nAllocations << " allocations over " << kCycles << " talks";
}

INSTANTIATE_TEST_SUITE_P(Ends, TalkCycles,
                         ::testing::Values(EndCase{"Stopped", TalkEnd::Stopped},
                                           EndCase{"FailedStart", TalkEnd::FailedStart},
                                           EndCase{"Exception", TalkEnd::Exception},
                                           EndCase{"Disconnect", TalkEnd::Disconnect},
                                           EndCase{"Watchdog", TalkEnd::Watchdog}),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
