// Orders of events that a platform and an application produce and that a scripted suite never
// meets by itself: results before their request returned, late results of an ended activity,
// stops never answered, two threads on one operation, a component destroyed under its worker.
// Each is pinned through the scripted platform's request hook, barriers and manual clocks.
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TestSync.h"
#include "plexa/PlexaTime.h"
#include "tesk/TeskTimer.h"
#include "voxlane/VoxlaneResult.h"

namespace {

using Sim::SimRequest;
using Sim::SimRequestKind;
using vtest::EventKind;
using vtest::ListenerEvent;
using vtest::Settle;
using namespace Orvo;  // the result codes

using tesk_test::Gate;

class Interleaving : public vtest::ManualTimeComponentTest {
protected:
    // The platform clock passes the confirm timeout and a re-get pass runs.
    void PassTimeout() {
        m_clock.Advance(10000);
        tesk::TeskManualTime::Advance(5000);
        Settle();
    }
    std::vector<ListenerEvent> EventsOf(EventKind kind) {
        std::vector<ListenerEvent> vecOfKind;
        for (const ListenerEvent& event : m_listener.Events()) {
            if (event.kind == kind) vecOfKind.push_back(event);
        }
        return vecOfKind;
    }
    std::vector<SimRequest> Stops() { return m_sim.Requests(SimRequestKind::StopTalk); }

    // Ways a session of id kStopAnsweredId (from a pushed start result) ends with its stop answer
    // still to come, late or again; each ends idle.
    static constexpr int kStopAnsweredId = 5;
    struct Ending {
        const char* name;
        EventKind heard;  // what its listeners hear of its end
        std::function<void()> end;
    };
    std::vector<Ending> EndingsWithAStopAnswerToCome() {
        return {
            {"dropped by the watchdog, its stop answered late", EventKind::Timeout,
             [this] {
                 ASSERT_EQ(m_pComponent->StartTalk("old", 1, kFoo, kUser, 0), kStopAnsweredId);
                 const size_t nTimeouts = EventsOf(EventKind::Timeout).size();
                 PassTimeout();
                 ASSERT_EQ(EventsOf(EventKind::Timeout).size(), nTimeouts + 1);
             }},
            {"a confirmed talk stopped and answered, the answer duplicated", EventKind::Stop,
             [this] {
                 ASSERT_EQ(m_pComponent->StartTalk("old", 1, kFoo, kUser, 0), kStopAnsweredId);
                 m_sim.DeliverStartResult(kStopAnsweredId, 0);
                 Settle();
                 ASSERT_EQ(m_pComponent->StopTalk("old", 1), 0);
                 m_sim.DeliverStopResult(kStopAnsweredId, 0);
                 Settle();
             }},
            {"a broadcast camera stopped and answered, the answer duplicated", EventKind::Stop,
             [this] {
                 ASSERT_EQ(m_pComponent->AddBroadCastCam("old", 1), 0);
                 ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
                 m_sim.DeliverStartResult(kStopAnsweredId, 0);
                 Settle();
                 ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
                 ASSERT_EQ(m_pComponent->ClearBroadCastCam(), 0);
                 m_sim.DeliverStopResult(kStopAnsweredId, 0);
                 Settle();
             }},
        };
    }

    // The talk "new" of session kStopAnsweredId, started when nBefore events had been heard, runs
    // untouched: it hears its own start result and ends on its own stop, and nothing of it is
    // left.
    void ExpectTheNewTalkUntouched(size_t nBefore) {
        constexpr int kId = kStopAnsweredId;
        EXPECT_EQ(m_listener.Events().size(), nBefore);
        EXPECT_EQ(m_pComponent->RunStatus(), 1);
        EXPECT_EQ(m_pComponent->GetTalkCamID(), "new");
        m_sim.DeliverStartResult(kId, 0);
        Settle();
        auto events = m_listener.Events();
        ASSERT_EQ(events.size(), nBefore + 1);
        EXPECT_EQ(events.back().kind, EventKind::Start);
        EXPECT_EQ(events.back().retVal, 0);
        EXPECT_EQ(events.back().sessionId, kId);
        EXPECT_EQ(events.back().cameraid, "new");
        m_sim.ClearRequests();
        EXPECT_EQ(m_pComponent->StopTalk("new", 1), 0);
        ASSERT_EQ(Stops().size(), 1u);
        EXPECT_EQ(Stops()[0].sessionId, kId);
        m_sim.DeliverStopResult(kId, 0);
        Settle();
        events = m_listener.Events();
        ASSERT_EQ(events.size(), nBefore + 2);
        EXPECT_EQ(events.back().kind, EventKind::Stop);
        EXPECT_EQ(events.back().cameraid, "new");
        EXPECT_EQ(m_pComponent->RunStatus(), 0);
        EXPECT_EQ(m_pComponent->GetTalkCamID(), "");
        PassTimeout();
        EXPECT_EQ(m_listener.Events().size(), events.size());
    }
};

// A record of an ended activity leaving the table does not end the activity that runs now.
TEST_F(Interleaving, LateResultsOfAnEndedBroadcastLeaveTheNextTalkAlone) {
    const std::vector<std::pair<const char*, std::function<void(Sim::SimPlatform&, int)>>> vecLate = {
        {"stop result", [](Sim::SimPlatform& sim, int n) { sim.DeliverStopResult(n, 0); }},
        {"start failure", [](Sim::SimPlatform& sim, int n) { sim.DeliverStartResult(n, -5); }},
        {"exception", [](Sim::SimPlatform& sim, int n) { sim.DeliverTalkException(1, n, -3); }},
        {"disconnect", [](Sim::SimPlatform& sim, int n) { sim.DeliverRtspDisconnect(n, -4); }},
    };
    for (const auto& late : vecLate) {
        SCOPED_TRACE(late.first);
        ASSERT_EQ(m_pComponent->AddBroadCastCam("b1", 1), 0);
        ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
        const int nBroadcastSession = m_sim.Requests(SimRequestKind::StartTalk).back().result;
        ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
        const int nTalk = m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0);
        ASSERT_GE(nTalk, 0);

        late.second(m_sim, nBroadcastSession);
        Settle();
        EXPECT_EQ(m_pComponent->RunStatus(), 1);
        EXPECT_EQ(m_pComponent->StartTalk("other", 1, kFoo, kUser, 0), VOXLANE_E_STATE);
        EXPECT_EQ(m_pComponent->GetTalkCamID(), "cam");

        // The talk, never confirmed, is still watched and dropped.
        PassTimeout();
        const auto vecTimeouts = EventsOf(EventKind::Timeout);
        ASSERT_FALSE(vecTimeouts.empty());
        EXPECT_EQ(vecTimeouts.back().sessionId, nTalk);
        EXPECT_EQ(m_pComponent->RunStatus(), 0);
    }
}

TEST_F(Interleaving, SecondStopResultOfADevToDevTalkLeavesTheNextTalkAlone) {
    int nSrc = -1, nDst = -1;
    ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &nSrc, &nDst, 0), 0);
    ASSERT_EQ(m_pComponent->StopDevToDevTalk("talk", "local"), 0);
    m_sim.DeliverStopResult(nDst, 0);
    Settle();
    ASSERT_EQ(m_pComponent->RunStatus(), 0);
    ASSERT_GE(m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0), 0);
    m_sim.DeliverStopResult(nSrc, 0);
    Settle();
    EXPECT_EQ(m_pComponent->RunStatus(), 1);
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "cam");
    EXPECT_EQ(EventsOf(EventKind::Stop).size(), 2u);
}

// When one leg ends, the other is stopped at the platform and nothing of the talk is left.
TEST_F(Interleaving, ADevToDevTalkWhoseOneLegEndsIsEndedWhole) {
    struct Case {
        const char* name;
        bool bTalkLegEnds;  // else the local leg
        bool bException;    // else a failed start result
        int nOtherStop;     // the platform's answer to the engine's stop of the other leg
    };
    for (const Case& c : {Case{"talk leg fails, other stop accepted", true, false, 0},
                          Case{"local leg fails, other stop refused", false, false, -9},
                          Case{"talk leg interrupted, other stop accepted", true, true, 0}}) {
        SCOPED_TRACE(c.name);
        const size_t nEventsBefore = m_listener.Events().size();
        int nSrc = -1, nDst = -1;
        ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &nSrc, &nDst, 0), 0);
        m_sim.ClearRequests();
        const int nEnding = c.bTalkLegEnds ? nDst : nSrc;
        const int nOther = c.bTalkLegEnds ? nSrc : nDst;
        const char* pszOther = c.bTalkLegEnds ? "local" : "talk";
        m_sim.PushResult(SimRequestKind::StopTalk, c.nOtherStop);
        if (c.bException) {
            m_sim.DeliverTalkException(1, nEnding, -3);
        } else {
            m_sim.DeliverStartResult(nEnding, -5);
        }
        Settle();

        EXPECT_EQ(m_pComponent->RunStatus(), 0);
        const auto vecStops = Stops();
        ASSERT_EQ(vecStops.size(), 1u);
        EXPECT_EQ(vecStops[0].id, pszOther);
        EXPECT_EQ(vecStops[0].sessionId, nOther);
        EXPECT_EQ(vecStops[0].talkType, 3);
        if (c.nOtherStop == 0) m_sim.DeliverStopResult(nOther, 0);
        Settle();

        // The other leg's listeners heard how it ended, and no record of the talk remains.
        const auto events = m_listener.Events();
        ASSERT_EQ(events.size() - nEventsBefore, 2u);
        EXPECT_EQ(events.back().kind, EventKind::Stop);
        EXPECT_EQ(events.back().cameraid, pszOther);
        EXPECT_EQ(events.back().retVal, c.nOtherStop);
        EXPECT_EQ(m_pComponent->StopDevToDevTalk("talk", "local"), VOXLANE_E_STATE);
        PassTimeout();
        EXPECT_EQ(m_listener.Events().size(), events.size());
    }
}

// Broadcast list edits racing StartBroadCast either come first or are refused: every session
// the broadcast opened is stopped by StopBroadCast.
TEST_F(Interleaving, ListEditsRacingStartBroadCastNeverHideAnOpenSession) {
    for (int i = 0; i < 200; ++i) {
        for (const char* psz : {"c1", "c2", "c3"}) ASSERT_EQ(m_pComponent->AddBroadCastCam(psz, 1), 0);
        m_sim.ClearRequests();
        std::atomic<int> nReady{0};
        auto start = [&] {
            ++nReady;
            while (nReady.load() < 2) std::this_thread::yield();
        };
        std::thread edit([&] {
            start();
            if (i % 2 == 0) {
                m_pComponent->DelBroadCastCam("c2");
            } else {
                m_pComponent->ClearBroadCastCam();
            }
        });
        start();
        ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
        edit.join();
        ASSERT_EQ(m_pComponent->StopBroadCast(), 0);

        std::set<int> setOpened, setStopped;
        for (const SimRequest& r : m_sim.Requests(SimRequestKind::StartTalk)) setOpened.insert(r.result);
        for (const SimRequest& r : Stops()) setStopped.insert(r.sessionId);
        ASSERT_EQ(setOpened, setStopped) << "iteration " << i;
        ASSERT_EQ(m_pComponent->ClearBroadCastCam(), 0);
    }
}

// Two StopBroadCast calls racing: the second never ends a talk that claimed the status after the
// first one.
TEST_F(Interleaving, RacingStopBroadCastsReleaseOnlyTheirOwnBroadcast) {
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(m_pComponent->AddBroadCastCam("b1", 1), 0);
        ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
        std::atomic<int> nReady{0};
        auto start = [&] {
            ++nReady;
            while (nReady.load() < 3) std::this_thread::yield();
        };
        int nFirst = 1, nSecond = 1, nTalk = -1;
        std::thread first([&] { start(); nFirst = m_pComponent->StopBroadCast(); });
        std::thread second([&] { start(); nSecond = m_pComponent->StopBroadCast(); });
        std::thread talk([&] {
            start();
            while (m_pComponent->RunStatus() == 2) std::this_thread::yield();
            nTalk = m_pComponent->StartTalk("solo", 1, kFoo, kUser, 0);
        });
        first.join();
        second.join();
        talk.join();
        ASSERT_EQ((nFirst == 0) + (nSecond == 0), 1) << "iteration " << i;
        ASSERT_GE(nTalk, 0);
        ASSERT_EQ(m_pComponent->RunStatus(), 1) << "iteration " << i;
        m_sim.PushResult(SimRequestKind::StopTalk, -1);  // refused: the talk ends at once
        ASSERT_EQ(m_pComponent->StopTalk("solo", 1), -1);
        ASSERT_EQ(m_pComponent->RunStatus(), 0);
    }
}

// The platform answers on another thread before its request has returned: the result waits for
// its record and is handled once, in order, as soon as the record is filed. A stop answer then is
// none of the new session's (its stop was never asked for) and is dropped.
TEST_F(Interleaving, ResultsBeforeTheirRequestReturnedAreHeldAndReplayed) {
    struct Case {
        const char* name;
        int nStart;        // 0: StartTalk, 1: StartBroadCast, 2: StartDevToDevTalk
        int nRet;
        bool bAlsoStop;    // a stop answer follows the start result: never early, it is dropped
        int nStatus;       // after the results
    };
    for (const Case& c : {Case{"talk confirmed", 0, 0, false, 1}, Case{"talk failed", 0, -5, false, 0},
                          Case{"talk confirmed, a stop answer with it", 0, 0, true, 1}, Case{"broadcast", 1, 0, false, 2},
                          Case{"device-to-device", 2, 0, false, 1}}) {
        SCOPED_TRACE(c.name);
        const size_t nBefore = m_listener.Events().size();
        m_sim.SetRequestHook([&](SimRequest& request) {
            if (request.kind != SimRequestKind::StartTalk || request.result < 0) return;
            m_sim.DeliverStartResult(request.result, c.nRet);
            if (c.bAlsoStop) m_sim.DeliverStopResult(request.result, 0);
            Settle();  // the worker has seen them, before the request returns
        });
        int nSrc = -1, nDst = -1;
        std::vector<int> vecSessions;
        if (c.nStart == 0) {
            vecSessions.push_back(m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0));
        } else if (c.nStart == 1) {
            ASSERT_EQ(m_pComponent->AddBroadCastCam("b1", 1), 0);
            ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
            vecSessions.push_back(m_sim.Requests(SimRequestKind::StartTalk).back().result);
        } else {
            ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &nSrc, &nDst, 0), 0);
            vecSessions = {nDst, nSrc};
        }
        m_sim.SetRequestHook(nullptr);
        Settle();

        const auto events = m_listener.Events();
        ASSERT_EQ(events.size() - nBefore, vecSessions.size());
        for (size_t i = 0; i < vecSessions.size(); ++i) {
            const ListenerEvent& event = events[nBefore + i];
            EXPECT_EQ(event.kind, EventKind::Start);
            EXPECT_EQ(event.sessionId, vecSessions[i]);
            EXPECT_EQ(event.retVal, c.nRet);
        }
        EXPECT_EQ(m_pComponent->RunStatus(), c.nStatus);
        int nSound = 0;
        EXPECT_EQ(m_pComponent->GetCurSoundTalkResult(vecSessions[0], &nSound) == 0, c.nRet != 0);
        // A confirmed talk is not taken for an unconfirmed one.
        PassTimeout();
        EXPECT_TRUE(EventsOf(EventKind::Timeout).empty());
        EXPECT_EQ(m_pComponent->RunStatus(), c.nStatus);

        // Back to idle for the next case.
        if (c.nStart == 0 && c.nStatus == 1) {
            m_sim.PushResult(SimRequestKind::StopTalk, -1);
            m_pComponent->StopTalk("cam", 1);
        }
        if (c.nStart == 1) {
            m_pComponent->StopBroadCast();
            m_pComponent->ClearBroadCastCam();
        }
        if (c.nStart == 2) {
            m_sim.PushResult(SimRequestKind::StopTalk, -1);
            m_sim.PushResult(SimRequestKind::StopTalk, -1);
            m_pComponent->StopDevToDevTalk("talk", "local");
        }
        ASSERT_EQ(m_pComponent->RunStatus(), 0);
    }
}

// A broadcast stopped while its camera's start request is in flight: the camera's record is filed
// stopping (its stop asked for at once), behind its start result, which came before it was filed
// and is held. The stop answer, which comes inside that stop request, waits behind the held
// start result: the listeners hear the start, then the stop.
TEST_F(Interleaving, AStopAnswerWaitsBehindTheResultsHeldForItsRecord) {
    constexpr int kId = 9;
    ASSERT_EQ(m_pComponent->AddBroadCastCam("b1", 1), 0);
    m_sim.PushResult(SimRequestKind::StartTalk, kId);
    m_sim.SetRequestHook([&](SimRequest& request) {
        if (request.kind == SimRequestKind::StartTalk) {
            m_sim.DeliverStartResult(kId, 0);  // before the record: held
            Settle();
            int nStopped = -1;
            std::thread([&] { nStopped = m_pComponent->StopBroadCast(); }).join();  // another thread's
            ASSERT_EQ(nStopped, 0);
        } else if (request.kind == SimRequestKind::StopTalk && request.sessionId == kId) {
            m_sim.DeliverStopResult(kId, 0);  // the worker takes it once the record is filed
        }
    });
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
    m_sim.SetRequestHook(nullptr);
    Settle();
    ASSERT_EQ(Stops().size(), 1u);
    const auto events = m_listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::Start);
    EXPECT_EQ(events[0].sessionId, kId);
    EXPECT_EQ(events[1].kind, EventKind::Stop);
    EXPECT_EQ(events[1].cameraid, "b1");
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    PassTimeout();  // nothing of it is left
    EXPECT_EQ(m_listener.Events().size(), 2u);
}

// Results cross the intake in recycled messages: one held for its record keeps its own while
// the results handled meanwhile go back to the pool and come out again, and is replayed intact.
TEST_F(Interleaving, AHeldResultKeepsItsMessageWhileLaterResultsRecycleTheirs) {
    for (const char* psz : {"camA", "camB"}) ASSERT_EQ(m_pComponent->AddBroadCastCam(psz, 1), 0);
    m_sim.PushResult(SimRequestKind::StartTalk, 3);
    m_sim.PushResult(SimRequestKind::StartTalk, 40);
    m_sim.SetRequestHook([&](SimRequest& request) {
        if (request.kind != SimRequestKind::StartTalk || request.result != 40) return;
        m_sim.DeliverStartResult(40, -12, 7, 8, 9);  // before its record: held
        for (int i = 0; i < 300; ++i) m_sim.DeliverStartResult(3, 0, 100 + i, 16, 8000);
        Settle();
    });
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
    m_sim.SetRequestHook(nullptr);
    Settle();
    const auto events = m_listener.Events();
    ASSERT_EQ(events.size(), 301u);
    EXPECT_EQ(events[299].value1, 399);
    const ListenerEvent replayed = events.back();
    EXPECT_EQ(replayed.kind, EventKind::Start);
    EXPECT_EQ(replayed.sessionId, 40);
    EXPECT_EQ(replayed.retVal, -12);
    EXPECT_EQ(std::make_tuple(replayed.value1, replayed.value2, replayed.value3), std::make_tuple(7, 8, 9));
    int nSound = 0;
    EXPECT_EQ(m_pComponent->GetCurSoundTalkResult(40, &nSound), 0);
    EXPECT_EQ(nSound, -12);
}

// The platform may give the id of an ended session to the next one. A result of the ended session
// coming while no start is in flight is late: the next session of that id never hears of it.
TEST_F(Interleaving, LateResultsOfAnEndedSessionLeaveTheNextSessionOfItsIdAlone) {
    constexpr int kId = 5;
    enum class Ended { Watchdog, FailedStart };
    enum class Next { Talk, Broadcast, DevToDev };
    struct Late {
        const char* name;
        Ended ended;
        std::function<void(Sim::SimPlatform&)> deliver;
    };
    const std::vector<Late> vecLate = {
        {"stop answered late", Ended::Watchdog, [](Sim::SimPlatform& sim) { sim.DeliverStopResult(kId, 0); }},
        {"start answered late", Ended::Watchdog, [](Sim::SimPlatform& sim) { sim.DeliverStartResult(kId, -12); }},
        {"exception", Ended::Watchdog, [](Sim::SimPlatform& sim) { sim.DeliverTalkException(1, kId, -3); }},
        {"disconnect", Ended::Watchdog, [](Sim::SimPlatform& sim) { sim.DeliverRtspDisconnect(kId, -4); }},
        {"failed start answered twice", Ended::FailedStart,
         [](Sim::SimPlatform& sim) { sim.DeliverStartResult(kId, -12); }},
    };
    for (const Late& late : vecLate) {
        for (Next next : {Next::Talk, Next::Broadcast, Next::DevToDev}) {
            SCOPED_TRACE(std::string(late.name) + ", next " +
                         (next == Next::Talk ? "talk" : next == Next::Broadcast ? "broadcast" : "device-to-device"));
            // Session kId ends: dropped by the watchdog (its stop sent), or failed at the start.
            m_sim.PushResult(SimRequestKind::StartTalk, kId);
            ASSERT_EQ(m_pComponent->StartTalk("old", 1, kFoo, kUser, 0), kId);
            if (late.ended == Ended::Watchdog) {
                const size_t nTimeouts = EventsOf(EventKind::Timeout).size();
                PassTimeout();
                ASSERT_EQ(EventsOf(EventKind::Timeout).size(), nTimeouts + 1);
            } else {
                m_sim.DeliverStartResult(kId, -12);
                Settle();
            }
            ASSERT_EQ(m_pComponent->RunStatus(), 0);
            late.deliver(m_sim);
            Settle();
            const size_t nBefore = m_listener.Events().size();

            // The next session is given kId.
            m_sim.PushResult(SimRequestKind::StartTalk, kId);
            int nSrc = -1, nDst = -1;
            const char* pszCam = "new";
            if (next == Next::Talk) {
                ASSERT_EQ(m_pComponent->StartTalk("new", 1, kFoo, kUser, 0), kId);
            } else if (next == Next::Broadcast) {
                ASSERT_EQ(m_pComponent->AddBroadCastCam("new", 1), 0);
                ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
            } else {
                pszCam = "talk";
                ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &nSrc, &nDst, 0), 0);
                ASSERT_EQ(nDst, kId);
            }
            Settle();
            EXPECT_EQ(m_listener.Events().size(), nBefore);
            EXPECT_EQ(m_pComponent->RunStatus(), next == Next::Broadcast ? 2 : 1);
            if (next == Next::Talk) {
                EXPECT_EQ(m_pComponent->GetTalkCamID(), "new");
            }

            // Its own start result is heard, and it ends as it should.
            m_sim.DeliverStartResult(kId, 0);
            Settle();
            auto events = m_listener.Events();
            ASSERT_EQ(events.size(), nBefore + 1);
            EXPECT_EQ(events.back().kind, EventKind::Start);
            EXPECT_EQ(events.back().retVal, 0);
            EXPECT_EQ(events.back().cameraid, pszCam);
            if (next == Next::Talk) {
                ASSERT_EQ(m_pComponent->StopTalk("new", 1), 0);
            } else if (next == Next::Broadcast) {
                ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
                ASSERT_EQ(m_pComponent->ClearBroadCastCam(), 0);
            } else {
                ASSERT_EQ(m_pComponent->StopDevToDevTalk("talk", "local"), 0);
                m_sim.DeliverStopResult(nSrc, 0);
            }
            m_sim.DeliverStopResult(kId, 0);
            Settle();
            events = m_listener.Events();
            EXPECT_EQ(events.back().kind, EventKind::Stop);
            EXPECT_EQ(events.back().cameraid, pszCam);
            EXPECT_EQ(m_pComponent->RunStatus(), 0);
            // No record of either session is left.
            PassTimeout();
            EXPECT_EQ(m_listener.Events().size(), events.size());
        }
    }
}

// The platform answers only the stops the component asked for, of sessions it filed: a stop answer
// for a session with no record is never early, even while a start is in flight. One coming inside
// the next start, which the platform gives the ended session's id, leaves the new talk alone.
TEST_F(Interleaving, AStopAnswerOfAnEndedSessionComingDuringTheNextStartOfItsIdLeavesItAlone) {
    constexpr int kId = kStopAnsweredId;
    for (const Ending& ending : EndingsWithAStopAnswerToCome()) {
        SCOPED_TRACE(ending.name);
        // One case; a failed assertion ends it, and the next case starts from idle all the same.
        [&] {
            m_sim.PushResult(SimRequestKind::StartTalk, kId);
            ending.end();
            ASSERT_EQ(m_pComponent->RunStatus(), 0);
            const size_t nBefore = m_listener.Events().size();

            m_sim.PushResult(SimRequestKind::StartTalk, kId);
            m_sim.SetRequestHook([&](SimRequest& request) {
                if (request.kind != SimRequestKind::StartTalk) return;
                m_sim.DeliverStopResult(kId, 0);  // the ended session's
                Settle();                         // the worker has seen it, before the request returns
            });
            ASSERT_EQ(m_pComponent->StartTalk("new", 1, kFoo, kUser, 0), kId);
            m_sim.SetRequestHook(nullptr);
            Settle();
            ExpectTheNewTalkUntouched(nBefore);
        }();
        m_sim.SetRequestHook(nullptr);
        ASSERT_EQ(m_pComponent->RunStatus(), 0);
    }
}

// The same answer taken once the next record of its id is filed: pushed inside the next start
// while the worker is busy (a listener of the ended session starts the next talk from the callback
// that tells it of the end), or given after the next StartTalk has returned. The platform answers
// only the stops asked for, and the stop of that record was not: the answer is late.
TEST_F(Interleaving, AStopAnswerOfAnEndedSessionTakenAfterTheNextRecordOfItsIdIsFiledLeavesItAlone) {
    constexpr int kId = kStopAnsweredId;
    enum class When { InsideTheStartWorkerBusy, AfterTheStartReturned };
    for (const Ending& ending : EndingsWithAStopAnswerToCome()) {
        for (When when : {When::InsideTheStartWorkerBusy, When::AfterTheStartReturned}) {
            SCOPED_TRACE(std::string(ending.name) +
                         (when == When::InsideTheStartWorkerBusy ? ", inside the next start, the worker busy"
                                                                 : ", after the next start returned"));
            [&] {
                m_sim.PushResult(SimRequestKind::StartTalk, kId);
                m_sim.PushResult(SimRequestKind::StartTalk, kId);  // the next session's
                size_t nBefore = 0;
                if (when == When::InsideTheStartWorkerBusy) {
                    // On the worker: the next talk's record is filed before the worker takes the
                    // answer the platform gives inside its start.
                    int nNew = -1;
                    m_listener.m_onEvent = [&](const ListenerEvent& event) {
                        if (nNew >= 0 || event.kind != ending.heard || event.cameraid != "old") return;
                        nBefore = m_listener.Events().size();
                        nNew = m_pComponent->StartTalk("new", 1, kFoo, kUser, 0);
                    };
                    m_sim.SetRequestHook([&](SimRequest& request) {
                        if (request.kind == SimRequestKind::StartTalk && request.id == "new") {
                            m_sim.DeliverStopResult(kId, 0);
                        }
                    });
                    ending.end();
                    Settle();
                    m_listener.m_onEvent = nullptr;
                    m_sim.SetRequestHook(nullptr);
                    ASSERT_EQ(nNew, kId);
                } else {
                    ending.end();
                    ASSERT_EQ(m_pComponent->RunStatus(), 0);
                    nBefore = m_listener.Events().size();
                    ASSERT_EQ(m_pComponent->StartTalk("new", 1, kFoo, kUser, 0), kId);
                    m_sim.DeliverStopResult(kId, 0);
                    Settle();
                }
                ExpectTheNewTalkUntouched(nBefore);
            }();
            m_listener.m_onEvent = nullptr;
            m_sim.SetRequestHook(nullptr);
            ASSERT_EQ(m_pComponent->RunStatus(), 0);
        }
    }
}

// What stays ambiguous: any other result of an ended session (a start result, an exception, a
// disconnect) that comes while a start is in flight cannot be told from an early result of the
// session that start opens, should the platform give it the same id. It is taken for the new
// session's own (held, then replayed onto its record). A stop answer never is (above).
TEST_F(Interleaving, AnOldResultComingDuringAStartOfItsIdIsTakenForTheNewSessions) {
    constexpr int kId = 5;
    struct Case {
        const char* name;
        std::function<void(Sim::SimPlatform&)> deliver;
        EventKind heard;
        int nRet;
    };
    const std::vector<Case> vecCases = {
        {"start answered late", [](Sim::SimPlatform& sim) { sim.DeliverStartResult(kId, -12); }, EventKind::Start, -12},
        {"exception", [](Sim::SimPlatform& sim) { sim.DeliverTalkException(1, kId, -3); }, EventKind::Interrupted, -3},
        {"disconnect", [](Sim::SimPlatform& sim) { sim.DeliverRtspDisconnect(kId, -4); }, EventKind::Interrupted, -4},
    };
    for (const Case& c : vecCases) {
        SCOPED_TRACE(c.name);
        m_sim.PushResult(SimRequestKind::StartTalk, kId);
        ASSERT_EQ(m_pComponent->StartTalk("old", 1, kFoo, kUser, 0), kId);
        PassTimeout();  // dropped by the watchdog
        ASSERT_EQ(m_pComponent->RunStatus(), 0);
        const size_t nBefore = m_listener.Events().size();
        m_sim.PushResult(SimRequestKind::StartTalk, kId);
        m_sim.SetRequestHook([&](SimRequest& request) {
            if (request.kind != SimRequestKind::StartTalk) return;
            c.deliver(m_sim);  // the old session's, or the new one's early end
            Settle();
        });
        ASSERT_EQ(m_pComponent->StartTalk("new", 1, kFoo, kUser, 0), kId);
        m_sim.SetRequestHook(nullptr);
        Settle();
        const auto events = m_listener.Events();
        ASSERT_EQ(events.size(), nBefore + 1);
        EXPECT_EQ(events.back().kind, c.heard);
        EXPECT_EQ(events.back().retVal, c.nRet);
        EXPECT_EQ(events.back().cameraid, "new");
        EXPECT_EQ(m_pComponent->RunStatus(), 0);
    }
}

// What was held for a session whose record did not come is dropped once no start is in flight:
// a later session of that id does not hear of it.
TEST_F(Interleaving, ResultsHeldDuringAStartAreDroppedOnceItReturns) {
    struct Case {
        const char* name;
        int nStartResult;  // the platform's answer to the start request in flight
    };
    for (const Case& c : {Case{"start accepted", 7}, Case{"start refused", -5}}) {
        SCOPED_TRACE(c.name);
        m_sim.PushResult(SimRequestKind::StartTalk, c.nStartResult);
        m_sim.SetRequestHook([&](SimRequest& request) {
            if (request.kind != SimRequestKind::StartTalk) return;
            m_sim.DeliverStartResult(8, -12);  // no record: held while this start is in flight
            m_sim.DeliverTalkException(1, 8, -3);
            Settle();
        });
        ASSERT_EQ(m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0), c.nStartResult);
        m_sim.SetRequestHook(nullptr);
        if (c.nStartResult >= 0) {
            m_sim.PushResult(SimRequestKind::StopTalk, -1);
            ASSERT_EQ(m_pComponent->StopTalk("cam", 1), -1);
        }
        m_sim.PushResult(SimRequestKind::StartTalk, 8);
        ASSERT_EQ(m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0), 8);
        Settle();
        EXPECT_TRUE(m_listener.Events().empty());
        EXPECT_EQ(m_pComponent->RunStatus(), 1);
        int nSound = 0;
        EXPECT_NE(m_pComponent->GetCurSoundTalkResult(8, &nSound), 0);
        m_sim.PushResult(SimRequestKind::StopTalk, -1);
        ASSERT_EQ(m_pComponent->StopTalk("cam", 1), -1);
    }
}

// Push-to-talk released at once: the talk is stopped, never left on.
TEST_F(Interleaving, StopRightAfterTheStartStopsTheTalk) {
    const int nSession = m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0);
    ASSERT_GE(nSession, 0);
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "cam");
    EXPECT_EQ(m_pComponent->StopTalk("cam", 1), 0);
    ASSERT_EQ(Stops().size(), 1u);
    EXPECT_EQ(Stops()[0].sessionId, nSession);

    int nSrc = -1, nDst = -1;
    m_sim.DeliverStopResult(nSession, 0);
    Settle();
    ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &nSrc, &nDst, 0), 0);
    EXPECT_EQ(m_pComponent->StopDevToDevTalk("talk", "local"), 0);
    EXPECT_EQ(Stops().size(), 3u);
}

// A camera whose broadcast session is still ending gets a talk of its own: StopTalk stops that
// talk, not the session of the ended broadcast.
TEST_F(Interleaving, StopTalkStopsTheRunningTalkNotAnEndingSessionOfTheSameCamera) {
    ASSERT_EQ(m_pComponent->AddBroadCastCam("cam", 1), 0);
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
    ASSERT_EQ(m_pComponent->StopBroadCast(), 0);  // its stop result has not come yet
    const int nTalk = m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0);
    m_sim.ClearRequests();
    ASSERT_EQ(m_pComponent->StopTalk("cam", 1), 0);
    ASSERT_EQ(Stops().size(), 1u);
    EXPECT_EQ(Stops()[0].sessionId, nTalk);
    EXPECT_EQ(m_pComponent->StopTalk("cam", 1), VOXLANE_E_STATE);  // nothing is stopped twice
}

// A stop the platform accepted and never answers ends after the confirm timeout.
TEST_F(Interleaving, AStopNeverAnsweredEndsAfterTheTimeout) {
    struct Case {
        const char* name;
        int nKind;  // 0: StopTalk, 1: StopBroadCast, 2: StopDevToDevTalk
        size_t nSessions;
    };
    for (const Case& c : {Case{"talk", 0, 1}, Case{"broadcast", 1, 1}, Case{"device-to-device", 2, 2}}) {
        SCOPED_TRACE(c.name);
        const size_t nBefore = m_listener.Events().size();
        int nSrc = -1, nDst = -1;
        if (c.nKind == 0) {
            ASSERT_GE(m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0), 0);
            ASSERT_EQ(m_pComponent->StopTalk("cam", 1), 0);
        } else if (c.nKind == 1) {
            ASSERT_EQ(m_pComponent->AddBroadCastCam("b1", 1), 0);
            ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
            ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
        } else {
            ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &nSrc, &nDst, 0), 0);
            ASSERT_EQ(m_pComponent->StopDevToDevTalk("talk", "local"), 0);
        }
        m_clock.Advance(9999);
        tesk::TeskManualTime::Advance(5000);
        Settle();
        EXPECT_EQ(m_listener.Events().size(), nBefore);
        PassTimeout();
        const auto events = m_listener.Events();
        ASSERT_EQ(events.size() - nBefore, c.nSessions);
        for (size_t i = nBefore; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, EventKind::Stop);
            EXPECT_EQ(events[i].retVal, VOXLANE_E_NO_ANSWER);
            EXPECT_EQ(events[i].callbackstate, -1);  // the listener's own
        }
        EXPECT_EQ(m_pComponent->RunStatus(), 0);
    }
    EXPECT_GE(m_pComponent->StartTalk("next", 1, kFoo, kUser, 0), 0);
}

// Several threads on the settings, the client component and the talk log: every start carries one
// whole set of media values, never a mix (and ThreadSanitizer sees no race).
TEST_F(Interleaving, SettingsAndClientComponentChangeSafelyUnderUse) {
    vtest::FakeClient clientA, clientB;
    clientB.m_nUserId = 7;
    ASSERT_EQ(m_pComponent->SetClientComponent(&clientA), 0);
    std::atomic<bool> bDone{false};
    std::thread settings([&] {
        for (int i = 0; !bDone.load(); ++i) {
            if (i % 2 == 0) {
                m_pComponent->SetDefaultMediaTran(1, 1, 16, 8000);
                m_pComponent->SetClientComponent(&clientA);
            } else {
                m_pComponent->SetDefaultMediaTran(2, 7, 24, 48000);
                m_pComponent->SetClientComponent(&clientB);
            }
        }
    });
    std::thread uploads([&] {
        for (int i = 0; i < 300; ++i) m_pComponent->UploadTalklog(1, 2, 3, 4, 5, 6, 7, 8, 9);
    });
    for (int i = 0; i < 300; ++i) {
        ASSERT_GE(m_pComponent->StartTalk("cam", 1, kFoo, kUser, 0), 0);
        m_sim.PushResult(SimRequestKind::StopTalk, -1);
        ASSERT_EQ(m_pComponent->StopTalk("cam", 1), -1);
    }
    uploads.join();
    bDone = true;
    settings.join();
    const std::set<std::tuple<int, int, int, int>> setWhole = {{1, 1, 16, 8000}, {2, 7, 24, 48000}};
    for (const SimRequest& r : m_sim.Requests(SimRequestKind::StartTalk)) {
        EXPECT_EQ(setWhole.count({r.mediaProtocol, r.audioType, r.bitsPerSam, r.samPerSec}), 1u);
    }
    for (const SimRequest& r : m_sim.Requests(SimRequestKind::SendTalkLog)) {
        EXPECT_TRUE(r.values[0] == 42 || r.values[0] == 7);
    }
}

// --- Binding and teardown, each with its own component (only one engine of the process binds).

class LogGate {
public:
    LogGate(std::string strLine, Gate* pGate) : m_strLine(std::move(strLine)), m_pGate(pGate) {
        tesk::TeskPrintLog::instance().SetSink(&LogGate::Sink, this);
        m_nOldThreshold = tesk::TeskPrintLog::instance().GetThreshold();
        tesk::TeskPrintLog::instance().SetThreshold(0);
    }
    ~LogGate() {
        tesk::TeskPrintLog::instance().SetSink(nullptr, nullptr);
        tesk::TeskPrintLog::instance().SetThreshold(m_nOldThreshold);
    }

private:
    static void Sink(void* pContext, const tesk::TeskLogRecord& record) {
        auto* self = static_cast<LogGate*>(pContext);
        if (record.pszMessage != nullptr && self->m_strLine == record.pszMessage) self->m_pGate->Open();
    }
    std::string m_strLine;
    Gate* m_pGate;
    int m_nOldThreshold = 0;
};

TEST(Binding, ARefusedCallbackRemovalNeverReachesFreedMemory) {
    Sim::SimPlatform sim;
    vtest::LogCapture capture;
    {
        Orvo::CVoxlaneInstance instance;
        Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
        ASSERT_EQ(pComponent->Init(&sim), 0);
        sim.PushResult(SimRequestKind::RemoveCallback, -1);
        EXPECT_EQ(pComponent->DetachComponent(), 0);
    }
    EXPECT_EQ(sim.CallbackCount(), 1u);  // the platform still calls it
    EXPECT_FALSE(capture.Find("RemoveCallback failed,reason: nRes = -1, the callback stays registered").empty());
    sim.DeliverStartResult(0, 0);  // reaches a handle that points at nothing

    // A new component binds beside the stale registration and hears only its own.
    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    vtest::RecordingListener listener;
    ASSERT_EQ(pComponent->Init(&sim), 0);
    ASSERT_EQ(pComponent->AddListen(&listener, -1), 0);
    const int nSession = pComponent->StartTalk("cam", 1, 0x1234, 0, 0);
    sim.DeliverStartResult(nSession, 0);
    Settle();
    EXPECT_EQ(listener.Events().size(), 1u);
    pComponent->DetachComponent();
}

// Destroying a bound instance: the worker stops before the facade lets go, so a listener calling
// back meanwhile reaches a live engine.
TEST(Binding, DestroyingABoundInstanceStopsTheWorkerFirst) {
    Sim::SimPlatform sim;
    auto* pInstance = new Orvo::CVoxlaneInstance();
    Orvo::IVoxlaneComponent* pComponent = pInstance->CreateVoxlaneInstance();
    ASSERT_EQ(pComponent->Init(&sim), 0);
    Gate inCallback, detaching;
    int nStatusSeen = 0;
    vtest::RecordingListener listener;
    listener.m_onEvent = [&](const ListenerEvent&) {
        inCallback.Open();
        detaching.Wait();
        nStatusSeen = pComponent->RunStatus();
        pComponent->GetTalkCamID();
    };
    ASSERT_EQ(pComponent->AddListen(&listener, -1), 0);
    const int nSession = pComponent->StartTalk("cam", 1, 0x1234, 0, 0);
    sim.DeliverStartResult(nSession, 0);
    ASSERT_TRUE(inCallback.Wait());
    {
        LogGate gate("Enter DetachComponent", &detaching);
        std::thread destroyer([&] { delete pInstance; });
        destroyer.join();
    }
    EXPECT_NE(nStatusSeen, VOXLANE_E_MISSING);
    EXPECT_EQ(sim.CallbackCount(), 0u);
}

// Destroying the instance from inside a listener: the listeners after it are not called, the
// engine is freed once its worker has returned, and the process can bind again.
TEST(Binding, DestroyingTheInstanceFromAListenerIsDeferred) {
    Sim::SimPlatform sim;
    auto* pInstance = new Orvo::CVoxlaneInstance();
    Orvo::IVoxlaneComponent* pComponent = pInstance->CreateVoxlaneInstance();
    ASSERT_EQ(pComponent->Init(&sim), 0);
    vtest::RecordingListener listeners[2];  // called in address order
    Gate deleted;
    listeners[0].m_onEvent = [&](const ListenerEvent&) {
        delete pInstance;
        deleted.Open();
    };
    ASSERT_EQ(pComponent->AddListen(&listeners[0], -1), 0);
    ASSERT_EQ(pComponent->AddListen(&listeners[1], -1), 0);
    const int nSession = pComponent->StartTalk("cam", 1, 0x1234, 0, 0);
    sim.DeliverStartResult(nSession, 0);
    ASSERT_TRUE(deleted.Wait());

    Orvo::CVoxlaneInstance next;
    Orvo::IVoxlaneComponent* pNext = next.CreateVoxlaneInstance();
    EXPECT_EQ(pNext->Init(&sim), 0);  // waits for the teardown
    EXPECT_TRUE(listeners[1].Events().empty());
    EXPECT_EQ(sim.CallbackCount(), 1u);  // the new one's
    pNext->DetachComponent();
}

}  // namespace
