// The live platform on a manual clock (and once on a scaled one): what each device behaviour
// delivers, and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimTestRecorder.h"
#include "plexa/PlexaInterface.h"
#include "plexa/PlexaTime.h"
#include "sim/SimPlatform.h"

namespace {

// Where the manual clock starts: an event with a latency of 40 is due at 1040.
constexpr int64_t kT0 = 1000;

// Sets a clock for the process for its lifetime.
class ClockScope {
public:
    // The destructor goes back to the monotonic clock, not to the clock set before, so scopes must
    // not be nested. Whatever reads the clock should be gone before the scope ends.
    explicit ClockScope(Plexa::IPlexaClock* pClock) { Plexa::PlexaTime::SetClock(pClock); }
    ~ClockScope() { Plexa::PlexaTime::SetClock(nullptr); }
};

// Gives each test a manual clock, so that platform time moves only when the test moves it. The
// clock is declared before its scope, so it is destroyed after the scope has taken it out of use.
struct Live : ::testing::Test {
    Plexa::PlexaManualClock clock{kT0};
    ClockScope clockScope{&clock};
    std::unique_ptr<Sim::SimPlatform> pPlatform;
    Plexa::IPlexaTalkModule* pTalk = nullptr;
    SimTest::Recorder recorder;

    // Replaces any earlier platform, destroying it first. pTalk points into the platform and is
    // valid only as long as that one lives. A failed ASSERT leaves only this function, not the
    // test that called it.
    void Make(const Sim::SimLiveConfig& config = Sim::SimLiveConfig()) {
        pPlatform.reset();
        pPlatform = std::make_unique<Sim::SimPlatform>(Sim::SimPlatform::Mode::Live, config);
        pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(pPlatform->GetFuncModule(Plexa::PLEXA_MODULE_TALK));
        ASSERT_NE(pTalk, nullptr);
        ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);
    }
    // The recorder is declared after pPlatform and would be destroyed first; resetting the
    // platform here makes sure that no delivery reaches a recorder already gone.
    void TearDown() override { pPlatform.reset(); }

    // Returns the session's id, counted from 0 on a new platform, or the negative code of a
    // refusal. The 3, 16 and 8000 come back as values of the start message.
    int32_t Start(const char* pszId) { return pTalk->StartTalk(pszId, 1, 3, 16, 8000, 2, 0, 0, 0, 0); }
    // Waits for exactly nCount pending events. The deadline is in real time, since the manual
    // clock stands still while the platform's threads work; after 20 seconds it gives up and
    // returns false.
    bool WaitPending(size_t nCount) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pPlatform->PendingEvents() != nCount) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_F(Live, AcceptedStartIsConfirmedAfterItsLatency) {
    Make();
    Sim::SimDeviceBehavior failing;
    failing.startResult = -8;
    failing.confirmLatencyMs = 60;
    pPlatform->SetBehavior("bad", failing);
    EXPECT_EQ(Start("cam"), 0);
    EXPECT_EQ(Start("bad"), 1);
    EXPECT_EQ(pPlatform->PendingEvents(), 2u);
    EXPECT_EQ(recorder.Count(), 0u);  // never from inside the request

    // The clock reaches 1040, when only "cam" is due; "bad" follows at 1060. Waiting for the first
    // before going on fixes the order, which several delivering threads would not guarantee.
    clock.Advance(40);
    ASSERT_TRUE(recorder.WaitCount(1));
    clock.Advance(20);
    ASSERT_TRUE(recorder.WaitCount(2));
    ASSERT_TRUE(WaitPending(0));
    const auto got = recorder.Messages();
    ASSERT_EQ(got.size(), 2u);
    const int64_t dues[] = {kT0 + 40, kT0 + 60};
    const int32_t results[] = {0, -8};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].strClass, "start");
        EXPECT_EQ(got[i].nCmd, 402);
        EXPECT_EQ(got[i].nSequence, i);
        // A failing start is still accepted with an id; the -8 arrives only in its confirmation.
        EXPECT_EQ(got[i].nRetVal, results[i]);
        EXPECT_EQ(got[i].nValues[0], 3);
        EXPECT_EQ(got[i].nValues[1], 16);
        EXPECT_EQ(got[i].nValues[2], 8000);
        // The delivering thread reads the clock some time after the event fell due, so only too
        // early is an error.
        EXPECT_GE(got[i].nClock, dues[i]);
    }
}

TEST_F(Live, StartsThatScheduleNothingOrOnlyTheirResult) {
    struct Case {
        const char* pszName;
        Sim::SimDeviceBehavior behavior;
        int32_t nStartResult;
        size_t nPending;
    };
    // Refused at the call itself, so nothing is scheduled, not even the exception it is set up
    // with.
    Sim::SimDeviceBehavior refuse;
    refuse.startRefuse = -3;
    refuse.exceptionAtMs = 10;
    Sim::SimDeviceBehavior never;
    never.neverConfirm = true;
    Sim::SimDeviceBehavior failed;  // a failed start has no session to break
    failed.startResult = -2;
    failed.exceptionAtMs = 100;
    failed.disconnectAtMs = 100;
    const Case cases[] = {{"refused", refuse, -3, 0}, {"never confirmed", never, 0, 0}, {"failed", failed, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A recorder for each case keeps the counts apart. It ends with the loop's turn, so the
        // platform is reset at the bottom, before it goes.
        SimTest::Recorder fresh;
        Make();
        // Make has registered the fixture's recorder; it is taken off so that only the fresh one
        // is called.
        ASSERT_EQ(pTalk->RemoveCallback(&SimTest::Recorder::Callback, &recorder), 0);
        ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &fresh), 0);
        pPlatform->SetDefaultBehavior(c.behavior);
        EXPECT_EQ(Start("cam"), c.nStartResult);
        EXPECT_EQ(pPlatform->PendingEvents(), c.nPending);
        // Far past every delay set above, so an event scheduled by mistake would be delivered and
        // counted.
        clock.Advance(100000);
        ASSERT_TRUE(WaitPending(0));
        pPlatform->DeliverCommand(1, 0, 0);  // a fence through the platform threads
        const auto got = fresh.Messages();
        // The fence adds one message: two for the failed start, one for the other cases.
        ASSERT_EQ(got.size(), c.nPending + 1);
        if (c.nPending == 1) {
            EXPECT_EQ(got[0].nCmd, 402);
        }
        pPlatform.reset();
    }
}

// Device behaviours are bounded: past the limit SetBehavior refuses and changes nothing; a
// cleared device follows the default again, and Reset forgets them all, the default too.
TEST_F(Live, DeviceBehavioursAreBounded) {
    Make();
    Sim::SimDeviceBehavior refuse;
    refuse.startRefuse = -3;
    for (size_t i = 0; i < Sim::SimPlatform::kMaxBehaviors; ++i) {
        ASSERT_TRUE(pPlatform->SetBehavior("dev" + std::to_string(i), refuse));
    }
    EXPECT_FALSE(pPlatform->SetBehavior("one-too-many", refuse));
    EXPECT_TRUE(pPlatform->SetBehavior("dev0", Sim::SimDeviceBehavior()));  // a known device may change
    EXPECT_EQ(pPlatform->BehaviorCount(), Sim::SimPlatform::kMaxBehaviors);
    EXPECT_EQ(Start("one-too-many"), 0);  // the default
    EXPECT_EQ(Start("dev1"), -3);
    pPlatform->ClearBehavior("dev1");
    // Session 0 went to "one-too-many", and the refused start used up no id, so this one gets 1.
    EXPECT_EQ(Start("dev1"), 1);

    pPlatform->SetDefaultBehavior(refuse);
    pPlatform->Reset();
    EXPECT_EQ(pPlatform->BehaviorCount(), 0u);
    EXPECT_EQ(Start("dev2"), 0);  // the built-in default again, ids from 0
}

TEST_F(Live, StopIsAnsweredAfterItsLatency) {
    Make();
    Sim::SimDeviceBehavior behavior;
    behavior.stopResult = 6;
    behavior.stopLatencyMs = 30;
    pPlatform->SetDefaultBehavior(behavior);
    Sim::SimDeviceBehavior stubborn;
    // A refused stop returns its code at once and schedules no answer, so nothing is pending after
    // it.
    stubborn.stopRefuse = -4;
    pPlatform->SetBehavior("stubborn", stubborn);

    EXPECT_EQ(Start("cam"), 0);
    clock.Advance(40);
    ASSERT_TRUE(recorder.WaitCount(1));
    ASSERT_TRUE(WaitPending(0));
    EXPECT_EQ(pTalk->StopTalk("stubborn", 1, 0), -4);
    EXPECT_EQ(pPlatform->PendingEvents(), 0u);
    EXPECT_EQ(pTalk->StopTalk("cam", 1, 0), 0);
    EXPECT_EQ(pTalk->StopTalk("cam", 1, 77), 0);  // a session the platform never gave out
    EXPECT_EQ(pPlatform->PendingEvents(), 2u);
    clock.Advance(30);
    ASSERT_TRUE(recorder.WaitCount(3));
    const auto got = recorder.Messages();
    std::set<int32_t> setStopped;
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].strClass, "stop");
        EXPECT_EQ(got[i].nCmd, 403);
        EXPECT_EQ(got[i].nRetVal, 6);
        // The stops were made at 1040 and take 30, so they are due at 1070.
        EXPECT_GE(got[i].nClock, kT0 + 70);
        setStopped.insert(got[i].nSessionId);
    }
    // Both answers are due at the same moment and may arrive in either order, so they are compared
    // as a set.
    EXPECT_EQ(setStopped, (std::set<int32_t>{0, 77}));
}

TEST_F(Live, ExceptionsAndDisconnectsComeAtTheirTimeUnlessTheSessionEnded) {
    Make();
    Sim::SimDeviceBehavior both;  // the exception ends the session: its disconnect never comes
    both.exceptionAtMs = 500;
    both.exceptionCode = -11;
    both.disconnectAtMs = 800;
    both.disconnectCode = -12;
    Sim::SimDeviceBehavior cut;
    cut.disconnectAtMs = 300;
    cut.disconnectCode = -13;
    Sim::SimDeviceBehavior stopped;  // stopped before its exception
    stopped.exceptionAtMs = 200;
    pPlatform->SetBehavior("both", both);
    pPlatform->SetBehavior("cut", cut);
    pPlatform->SetBehavior("stopped", stopped);
    ASSERT_EQ(Start("both"), 0);
    ASSERT_EQ(Start("cut"), 1);
    ASSERT_EQ(Start("stopped"), 2);
    // Three events for "both" (confirmation, exception, disconnect) and two each for "cut" and
    // "stopped": 3 + 2 + 2 = 7. The three confirmations come at 40, which leaves four.
    EXPECT_EQ(pPlatform->PendingEvents(), 7u);

    clock.Advance(40);
    ASSERT_TRUE(recorder.WaitCount(3));
    ASSERT_TRUE(WaitPending(4));
    ASSERT_EQ(pTalk->StopTalk("stopped", 1, 2), 0);
    EXPECT_EQ(pPlatform->PendingEvents(), 4u);  // its exception gone, its stop result added
    clock.Advance(30);
    ASSERT_TRUE(recorder.WaitCount(4));
    clock.Set(kT0 + 300);
    ASSERT_TRUE(recorder.WaitCount(5));
    // The exception of "both" is delivered and takes its disconnect, due at 800, with it, so
    // nothing is left pending.
    clock.Set(kT0 + 500);
    ASSERT_TRUE(recorder.WaitCount(6));
    ASSERT_TRUE(WaitPending(0));
    // Well past 800: had the disconnect survived, it would show up as an extra message.
    clock.Set(kT0 + 100000);
    pPlatform->DeliverCommand(1, 0, 0);  // a fence through the platform threads

    const auto got = recorder.Messages();
    // Three confirmations, one stop result, one disconnect, one exception and the fence. The
    // confirmations share one due time, so their order is not checked.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[3].nCmd, 403);
    EXPECT_EQ(got[3].nSessionId, 2);
    EXPECT_EQ(got[4].strClass, "disconnect");
    EXPECT_EQ(got[4].nCmd, 83);
    EXPECT_EQ(got[4].nSessionId, 1);
    EXPECT_EQ(got[4].nRetVal, -13);
    EXPECT_GE(got[4].nClock, kT0 + 300);
    EXPECT_EQ(got[5].strClass, "exception");
    EXPECT_EQ(got[5].nCmd, 406);
    EXPECT_EQ(got[5].nScope, 1);
    EXPECT_EQ(got[5].nSessionId, 0);
    EXPECT_EQ(got[5].nRetVal, -11);
    EXPECT_EQ(got[5].strDevice, "both");
    EXPECT_GE(got[5].nClock, kT0 + 500);
    EXPECT_EQ(got[6].nCmd, 1);  // the fence, and nothing else
}

// Returns the sequence numbers of 20 confirmations in the order they arrive. Each call makes a new
// platform, whose ids start at 0 again, so the results of two calls can be compared. The recorder
// is declared before the platform and so outlives it.
std::vector<int32_t> ConfirmOrder(Plexa::PlexaManualClock* pClock, uint64_t nSeed) {
    Sim::SimLiveConfig config;
    config.threads = 1;  // one thread: deliveries in due order
    config.seed = nSeed;
    SimTest::Recorder recorder;
    Sim::SimPlatform platform(Sim::SimPlatform::Mode::Live, config);
    auto* pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(platform.GetFuncModule(Plexa::PLEXA_MODULE_TALK));
    pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder);
    Sim::SimDeviceBehavior behavior;
    behavior.confirmLatencyMs = 10;
    behavior.jitterMs = 1000;
    platform.SetDefaultBehavior(behavior);
    // The manual clock stands still between these starts, so only the jitter can put their
    // confirmations in a different order.
    for (int i = 0; i < 20; ++i) pTalk->StartTalk("cam", 1, 0, 0, 0, 0, 0, 0, 0, 0);
    // The fixed latency of 10 plus the full jitter of 1000, so all 20 are due.
    pClock->Advance(1010);
    std::vector<int32_t> vecOrder;
    // A timeout gives an empty list, which the caller's check for 20 entries catches.
    if (!recorder.WaitCount(20)) return vecOrder;
    for (const auto& received : recorder.Messages()) vecOrder.push_back(received.nSequence);
    return vecOrder;
}

TEST_F(Live, TheSameSeedGivesTheSameJitter) {
    const std::vector<int32_t> vecFirst = ConfirmOrder(&clock, 7);
    ASSERT_EQ(vecFirst.size(), 20u);
    // Without this the comparisons would prove little: had the jitter changed nothing, every seed
    // would give the order of the starts.
    EXPECT_FALSE(std::is_sorted(vecFirst.begin(), vecFirst.end()));
    EXPECT_EQ(ConfirmOrder(&clock, 7), vecFirst);
    EXPECT_NE(ConfirmOrder(&clock, 8), vecFirst);
}

// Broadcast to many cameras: a few platform threads carry every event, and the observer sees
// each one on the delivering thread just before its callbacks.
struct ObservedDelivery {
    // Guards all the members below, as the observer and the callback run on several platform
    // threads at once.
    std::mutex mutex;
    std::map<int32_t, std::thread::id> mapObserved;
    std::set<std::thread::id> setThreads;
    int nUnobserved = 0;
    size_t nDelivered = 0;

    // For a start confirmation the sequence number is the session's id, the key the observer
    // stored. An event never observed, or observed on another thread than this one, counts as
    // unobserved.
    static int32_t Callback(int32_t, Plexa::PlexaCBMessage* pMsg, void* pUser) {
        auto& self = *static_cast<ObservedDelivery*>(pUser);
        std::lock_guard<std::mutex> lock(self.mutex);
        auto it = self.mapObserved.find(pMsg->m_sequence);
        if (it == self.mapObserved.end() || it->second != std::this_thread::get_id()) ++self.nUnobserved;
        self.setThreads.insert(std::this_thread::get_id());
        ++self.nDelivered;
        return 0;
    }
};

TEST_F(Live, BroadcastToManyCamerasUsesThePoolThreads) {
    constexpr int kCameras = 2000;
    Sim::SimLiveConfig config;
    config.threads = 3;
    Make(config);
    ObservedDelivery observed;
    ASSERT_EQ(pTalk->AddCallback(&ObservedDelivery::Callback, &observed), 0);
    pPlatform->SetEventObserver([&](const Sim::SimEvent& event) {
        std::lock_guard<std::mutex> lock(observed.mutex);
        observed.mapObserved[event.sessionId] = std::this_thread::get_id();
    });
    Sim::SimDeviceBehavior behavior;
    behavior.jitterMs = 50;
    pPlatform->SetDefaultBehavior(behavior);
    for (int i = 0; i < kCameras; ++i) ASSERT_EQ(Start(("cam" + std::to_string(i)).c_str()), i);
    // Covers the default latency of 40 and a jitter of up to 50.
    clock.Advance(100);
    ASSERT_TRUE(recorder.WaitCount(kCameras));
    // The recorder's count alone does not show that the second callback has finished too, so the
    // test also waits until nothing is pending before it reads the results.
    ASSERT_TRUE(WaitPending(0));
    std::lock_guard<std::mutex> lock(observed.mutex);
    EXPECT_EQ(observed.nDelivered, static_cast<size_t>(kCameras));
    EXPECT_EQ(observed.nUnobserved, 0);
    // An upper bound only: how the events are spread is up to the scheduler, and fewer threads may
    // carry them all.
    EXPECT_LE(observed.setThreads.size(), 3u);
}

// Events due are delivered; those still pending when the platform goes are dropped, none
// delivered by the destruction or after it.
TEST_F(Live, PendingEventsAreDroppedAtDestruction) {
    Make();
    for (int i = 0; i < 25; ++i) Start("due");
    clock.Advance(40);
    ASSERT_TRUE(recorder.WaitCount(25));
    ASSERT_TRUE(WaitPending(0));
    for (int i = 0; i < 25; ++i) Start("later");  // due 40 from now: the platform goes first
    EXPECT_EQ(pPlatform->PendingEvents(), 25u);
    pPlatform.reset();
    // Read after the platform has been destroyed, so a delivery made by its destructor would be
    // counted here.
    EXPECT_EQ(recorder.Count(), 25u);
}

TEST(LiveScaled, DelaysFollowTheScaledPlatformClock) {
    constexpr double kScale = 200.0;
    Plexa::PlexaScaledClock clock(kScale);
    ClockScope clockScope(&clock);
    Sim::SimLiveConfig config;
    // The same scale as the clock's, so that the platform's waits in real time agree with the time
    // it reads: 2000 / 200 = 10 ms.
    config.timeScale = kScale;
    // Outside the inner block, so the platform is destroyed first while its recorder and the
    // scaled clock still exist.
    SimTest::Recorder recorder;
    {
        Sim::SimPlatform platform(Sim::SimPlatform::Mode::Live, config);
        auto* pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(platform.GetFuncModule(Plexa::PLEXA_MODULE_TALK));
        ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);
        Sim::SimDeviceBehavior behavior;
        behavior.confirmLatencyMs = 2000;  // 10 ms of real time
        platform.SetDefaultBehavior(behavior);
        // Read before the start is requested, so the event cannot be due earlier than nStart +
        // 2000.
        const int64_t nStart = Plexa::PlexaTime::GetTime();
        ASSERT_EQ(pTalk->StartTalk("cam", 1, 0, 0, 0, 0, 0, 0, 0, 0), 0);
        ASSERT_TRUE(recorder.WaitCount(1));
        EXPECT_GE(recorder.Messages()[0].nClock, nStart + 2000);
    }
}

}  // namespace
