// The re-get watchdog: talks the platform never confirms are stopped and dropped. Time is
// manual on both sides: the timer manager's (tesk::TeskManualTime) and the platform clock's.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plexa/PlexaTime.h"
#include "tesk/TeskTimer.h"

namespace {

using Sim::SimRequestKind;
using vtest::EventKind;
using vtest::Settle;

class Watchdog : public vtest::ManualTimeComponentTest {
protected:
    // One timer period passes: the timer posts the pass and the worker runs it.
    void Tick(int64_t nMs = 5000) {
        tesk::TeskManualTime::Advance(nMs);
        Settle();
    }
    std::vector<Sim::SimRequest> Stops() { return m_sim.Requests(SimRequestKind::StopTalk); }
};

TEST_F(Watchdog, DropsATalkUnconfirmedForTheConfirmTimeout) {
    const int nSession = StartFiledTalk("cam", 4, 2);
    m_clock.Advance(9999);
    Tick();
    EXPECT_TRUE(Stops().empty());  // 9999 is not enough
    EXPECT_EQ(m_pComponent->RunStatus(), 1);

    m_clock.Advance(1);
    Tick();
    const auto vecStops = Stops();
    ASSERT_EQ(vecStops.size(), 1u);
    EXPECT_EQ(vecStops[0].id, "cam");
    EXPECT_EQ(vecStops[0].talkType, 2);
    EXPECT_EQ(vecStops[0].sessionId, nSession);
    const auto events = m_listener.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Timeout);
    EXPECT_EQ(events[0].sessionId, nSession);
    EXPECT_EQ(events[0].cameraid, "cam");
    EXPECT_EQ(events[0].callbackstate, 4);  // the session's own
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(m_pComponent->StopTalk("cam", 1), -7002);
}

// A start request may take a while (the platform sets up a connection inside it): a talk's start
// time is read once its request has returned, for each leg of a device-to-device talk its own.
TEST_F(Watchdog, TheConfirmTimeoutRunsFromTheReturnOfTheStartRequest) {
    enum class Watched { Talk, TalkLeg, LocalLeg };
    struct Case {
        const char* name;
        Watched watched;  // the one session left unconfirmed
    };
    for (const Case& c : {Case{"talk", Watched::Talk}, Case{"device-to-device, talk leg", Watched::TalkLeg},
                          Case{"device-to-device, local leg", Watched::LocalLeg}}) {
        SCOPED_TRACE(c.name);
        m_sim.ClearRequests();
        const size_t nEventsBefore = m_listener.Events().size();
        m_sim.SetRequestHook([&](Sim::SimRequest& request) {
            if (request.kind == SimRequestKind::StartTalk) m_clock.Advance(4000);  // the request runs
        });
        int nWatched = -1;
        int64_t nReturned = 0;  // the clock when the watched session's request returned
        if (c.watched == Watched::Talk) {
            nWatched = m_pComponent->StartTalk("cam", 1, kFoo, 0, 0);
            nReturned = m_clock.Now();
        } else {
            int nSrc = -1, nDst = -1;
            ASSERT_EQ(m_pComponent->StartDevToDevTalk("dev-a", "dev-b", &nSrc, &nDst, 0), 0);
            // The talk leg's request returned one request before the local leg's.
            nReturned = m_clock.Now() - (c.watched == Watched::TalkLeg ? 4000 : 0);
            nWatched = c.watched == Watched::TalkLeg ? nDst : nSrc;
            m_sim.DeliverStartResult(c.watched == Watched::TalkLeg ? nSrc : nDst, 0);
        }
        m_sim.SetRequestHook(nullptr);
        ASSERT_GE(nWatched, 0);
        Settle();
        m_clock.Set(nReturned + 9999);
        Tick();
        EXPECT_TRUE(Stops().empty());
        m_clock.Set(nReturned + 10000);
        Tick();
        const auto vecStops = Stops();
        ASSERT_FALSE(vecStops.empty());
        EXPECT_EQ(vecStops[0].sessionId, nWatched);
        const auto events = m_listener.Events();
        ASSERT_GT(events.size(), nEventsBefore + (c.watched == Watched::Talk ? 0 : 1));
        EXPECT_EQ(events.back().kind, EventKind::Timeout);
        EXPECT_EQ(events.back().sessionId, nWatched);
        EXPECT_EQ(m_pComponent->RunStatus(), 0);
        // The other leg's stop is answered: nothing is left for the next case.
        for (size_t i = 1; i < vecStops.size(); ++i) m_sim.DeliverStopResult(vecStops[i].sessionId, 0);
        Settle();
    }
}

TEST_F(Watchdog, ConfirmedTalksAndBroadcastsAreNeverDropped) {
    const int nSession = StartFiledTalk("cam");
    m_sim.DeliverStartResult(nSession, 0);
    m_clock.Advance(1000000);
    Tick();
    EXPECT_TRUE(Stops().empty());
    EXPECT_EQ(m_pComponent->RunStatus(), 1);
    ASSERT_EQ(m_pComponent->StopTalk("cam", 1), 0);
    m_sim.DeliverStopResult(nSession, 0);
    Settle();
    m_sim.ClearRequests();

    // Broadcast sessions carry no start time; and nothing is looked at while one is on.
    ASSERT_EQ(m_pComponent->AddBroadCastCam("b1", 1), 0);
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 0), 0);
    Settle();
    m_clock.Advance(1000000);
    Tick();
    EXPECT_TRUE(Stops().empty());
    EXPECT_EQ(m_pComponent->RunStatus(), 2);
}

TEST_F(Watchdog, OnePassDropsEveryOverdueTalk) {
    int nSrc = 0, nDst = 0;
    ASSERT_EQ(m_pComponent->StartDevToDevTalk("dev-a", "dev-b", &nSrc, &nDst, 1), 0);
    Settle();
    m_clock.Advance(10000);
    Tick();
    const auto vecStops = Stops();
    ASSERT_EQ(vecStops.size(), 2u);
    EXPECT_EQ(vecStops[0].sessionId, nDst);  // ascending session id
    EXPECT_EQ(vecStops[0].talkType, 1);      // the records' stream type
    EXPECT_EQ(vecStops[1].sessionId, nSrc);
    EXPECT_EQ(m_listener.Events().size(), 2u);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(m_pComponent->StopDevToDevTalk("dev-a", "dev-b"), -7002);  // nothing left open
}

// The pass finds the overdue records by their deadlines but handles them in ascending session
// id, whichever ran out first.
TEST_F(Watchdog, OverdueRecordsAreHandledInAscendingSessionIdWhateverTheirDeadlines) {
    m_sim.PushResult(SimRequestKind::StartTalk, 9);  // the talk leg, started first
    m_sim.PushResult(SimRequestKind::StartTalk, 4);
    m_sim.SetRequestHook([&](Sim::SimRequest& request) {
        if (request.kind == SimRequestKind::StartTalk) m_clock.Advance(3000);
    });
    int nSrc = 0, nDst = 0;
    ASSERT_EQ(m_pComponent->StartDevToDevTalk("dev-a", "dev-b", &nSrc, &nDst, 1), 0);
    m_sim.SetRequestHook(nullptr);
    ASSERT_EQ(nDst, 9);
    ASSERT_EQ(nSrc, 4);
    Settle();
    m_clock.Advance(10000);  // both overdue, session 9 for 3000 units longer
    Tick();
    const auto vecStops = Stops();
    ASSERT_EQ(vecStops.size(), 2u);
    EXPECT_EQ(vecStops[0].sessionId, 4);
    EXPECT_EQ(vecStops[1].sessionId, 9);
    const auto events = m_listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].sessionId, 4);
    EXPECT_EQ(events[1].sessionId, 9);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
}

TEST_F(Watchdog, TimeoutsReachOnlyListenersOfTheSessionsState) {
    vtest::RecordingListener two, one;
    ASSERT_EQ(m_pComponent->AddListen(&two, 2), 0);
    ASSERT_EQ(m_pComponent->AddListen(&one, 1), 0);
    StartFiledTalk("cam", 1);
    m_clock.Advance(10000);
    Tick();
    EXPECT_TRUE(two.Events().empty());
    ASSERT_EQ(one.Events().size(), 1u);
    EXPECT_EQ(one.Events()[0].callbackstate, 1);
    EXPECT_EQ(m_listener.Events().size(), 1u);
}

TEST_F(Watchdog, PeriodIsCheckedAndReArmsTheTimer) {
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->SetReGetStreamTime(0), -7002);
    EXPECT_EQ(m_pComponent->SetReGetStreamTime(-5), -7002);
    EXPECT_TRUE(capture.Has("Enter SetReGetStreamTime ,time = -5", 4));
    EXPECT_EQ(capture.Find("SetReGetStreamTime failed,reason: time<= 0").size(), 2u);

    StartFiledTalk("cam");
    m_clock.Advance(10000);
    ASSERT_EQ(m_pComponent->SetReGetStreamTime(750), 0);  // re-armed from now
    Tick(749);
    EXPECT_TRUE(Stops().empty());
    Tick(1);
    EXPECT_EQ(Stops().size(), 1u);

    // Exactly one timer runs, with the new period: the old one (due at 5000) is gone.
    Tick(3751);  // t = 4501: passes at 1500 ... 4500 found nothing overdue
    StartFiledTalk("cam");
    m_clock.Advance(10000);
    Tick(499);  // t = 5000
    EXPECT_EQ(Stops().size(), 1u);
    Tick(250);  // t = 5250
    EXPECT_EQ(Stops().size(), 2u);
}

TEST_F(Watchdog, PeriodSetBeforeInitIsTheFirstTimersPeriod) {
    m_pComponent->DetachComponent();
    ASSERT_EQ(m_pComponent->SetReGetStreamTime(300), 0);  // no timer exists: only stored
    Tick(10000);
    ASSERT_EQ(m_pComponent->Init(&m_sim), 0);
    ASSERT_EQ(m_pComponent->AddListen(&m_listener, -1), 0);
    StartFiledTalk("cam");
    m_clock.Advance(10000);
    Tick(299);
    EXPECT_TRUE(Stops().empty());
    Tick(1);
    EXPECT_EQ(Stops().size(), 1u);
}

TEST_F(Watchdog, ListenerMayStartTheNextTalkFromATimeout) {
    int nNext = -1;
    m_listener.m_onEvent = [&](const vtest::ListenerEvent& event) {
        if (event.kind == EventKind::Timeout) nNext = m_pComponent->StartTalk("next", 1, kFoo, 0, 0);
    };
    StartFiledTalk("cam");
    m_clock.Advance(10000);
    Tick();
    EXPECT_GE(nNext, 0);
    EXPECT_EQ(m_pComponent->RunStatus(), 1);  // the new talk's, not reset by the pass
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "next");
}

}  // namespace
