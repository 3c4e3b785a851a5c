// Device-to-device talk: two sessions of talk type 3, the talk device first.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Sim::SimRequestKind;
using vtest::Settle;

// Starts and stops a talk between two devices through the component, against the simulated
// platform. One start opens two sessions in a fixed order, the talk device's into m_nDst and then
// the local device's into m_nSrc; one stop finds both by device id and ends them in the same
// order. Immediate results are scripted with PushResult before the call that uses them, while
// later ones come through the Deliver calls and need Settle before the listener's events are
// checked.
class DevToDev : public vtest::ComponentTest {
protected:
    // No session id or result code here is -100, so finding it afterwards proves that the call
    // left the output alone.
    int m_nSrc = -100;
    int m_nDst = -100;
};

TEST_F(DevToDev, BothAccepted) {
    // Scripted results are handed out in request order: 11 goes to the talk device and so to
    // m_nDst, 12 to the local device and m_nSrc.
    m_sim.PushResult(SimRequestKind::StartTalk, 11);
    m_sim.PushResult(SimRequestKind::StartTalk, 12);
    vtest::LogCapture capture;
    ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &m_nSrc, &m_nDst, 6), 0);
    EXPECT_EQ(m_nDst, 11);
    EXPECT_EQ(m_nSrc, 12);
    EXPECT_EQ(m_pComponent->RunStatus(), 1);
    EXPECT_TRUE(capture.Has("Enter StartTalk,szTalkDev = talk,szLocalDev = local,callbackstate = 6", 4));
    EXPECT_TRUE(capture.Has("Leave StartDevToDevTalk,return : nSrcsessionid = 12 nDstSession", 4));
    const auto vecStarts = m_sim.Requests(SimRequestKind::StartTalk);
    ASSERT_EQ(vecStarts.size(), 2u);
    EXPECT_EQ(vecStarts[0].id, "talk");
    EXPECT_EQ(vecStarts[1].id, "local");
    for (const auto& r : vecStarts) {
        EXPECT_EQ(r.talkType, 3);
        EXPECT_EQ(r.foo, 0);
        EXPECT_EQ(r.user, 0);
    }
    Settle();
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "");  // two records

    // Both records carry the callback state; the stop stops both with talk type 3.
    m_sim.DeliverStartResult(11, 0);
    m_sim.DeliverStartResult(12, 0);
    Settle();
    ASSERT_EQ(m_listener.Events().size(), 2u);
    EXPECT_EQ(m_listener.Events()[0].callbackstate, 6);
    EXPECT_EQ(m_listener.Events()[1].callbackstate, 6);
    // 5 is not negative, so it counts as an accepted stop: the local record stays until its stop
    // result, and the listener ends with 2 start and 2 stop events.
    m_sim.PushResult(SimRequestKind::StopTalk, 0);
    m_sim.PushResult(SimRequestKind::StopTalk, 5);
    EXPECT_EQ(m_pComponent->StopDevToDevTalk("talk", "local"), 5);  // the local device's result
    EXPECT_TRUE(capture.Has("Leave StopDevToDevTalk,return : nRes = 5", 4));
    const auto vecStops = m_sim.Requests(SimRequestKind::StopTalk);
    ASSERT_EQ(vecStops.size(), 2u);
    EXPECT_EQ(vecStops[0].sessionId, 11);
    EXPECT_EQ(vecStops[0].talkType, 3);
    EXPECT_EQ(vecStops[1].sessionId, 12);
    EXPECT_EQ(m_pComponent->RunStatus(), 1);  // until the stop results
    m_sim.DeliverStopResult(11, 0);
    m_sim.DeliverStopResult(12, 0);
    Settle();
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(m_listener.Events().size(), 4u);
}

// A negative first result ends the start there: -9 is both returned and stored in m_nDst, and the
// local device gets no request.
TEST_F(DevToDev, TalkDeviceRefused) {
    m_sim.PushResult(SimRequestKind::StartTalk, -9);
    EXPECT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &m_nSrc, &m_nDst, 0), -9);
    EXPECT_EQ(m_nDst, -9);
    EXPECT_EQ(m_nSrc, -100);  // not written
    EXPECT_EQ(m_sim.Requests(SimRequestKind::StartTalk).size(), 1u);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    Settle();
    EXPECT_EQ(m_pComponent->StopDevToDevTalk("talk", "local"), -7002);
}

// A pair is kept whole or not at all. The outputs still show 11 and -4 afterwards, so a caller
// must go by the return value and not take the 11 for an open session.
TEST_F(DevToDev, LocalDeviceRefusedLeavesNothingOpen) {
    m_sim.PushResult(SimRequestKind::StartTalk, 11);
    m_sim.PushResult(SimRequestKind::StartTalk, -4);
    EXPECT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &m_nSrc, &m_nDst, 0), -4);
    EXPECT_EQ(m_nDst, 11);
    EXPECT_EQ(m_nSrc, -4);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    // The talk device's session is closed at the platform ...
    const auto vecStops = m_sim.Requests(SimRequestKind::StopTalk);
    ASSERT_EQ(vecStops.size(), 1u);
    EXPECT_EQ(vecStops[0].id, "talk");
    EXPECT_EQ(vecStops[0].talkType, 3);
    EXPECT_EQ(vecStops[0].sessionId, 11);
    // ... and no record of it stays once the pending messages are handled.
    Settle();
    EXPECT_EQ(m_pComponent->StopTalk("talk", 1), -7002);
    // With its record gone, this late result for session 11 matches nothing and the listener stays
    // silent.
    m_sim.DeliverStopResult(11, 0);
    Settle();
    EXPECT_TRUE(m_listener.Events().empty());
    EXPECT_GE(m_pComponent->StartTalk("cam", 1, kFoo, 0, 0), 0);  // not busy
}

TEST_F(DevToDev, RefusalsBeforeAnythingIsSent) {
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->StartDevToDevTalk("talk", "", &m_nSrc, &m_nDst, 0), -7001);
    EXPECT_EQ(m_pComponent->StartDevToDevTalk(nullptr, "local", &m_nSrc, &m_nDst, 0), -7001);
    EXPECT_EQ(capture.Find("StartTalk failed,reason: NULL == szTalkDev || NULL == szLocalDev ||0 == strlen(szTalkDev) "
                           "|| 0 == strlen(szLocalDev) ").size(), 2u);
    EXPECT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", nullptr, &m_nDst, 0), -7001);
    EXPECT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &m_nSrc, nullptr, 0), -7001);
    EXPECT_EQ(m_pComponent->StopDevToDevTalk(nullptr, "local"), -7001);
    EXPECT_EQ(m_pComponent->StopDevToDevTalk("talk", nullptr), -7001);
    EXPECT_TRUE(m_sim.Requests(SimRequestKind::StartTalk).empty());
    EXPECT_EQ(m_nSrc, -100);
    EXPECT_EQ(m_nDst, -100);

    // Busy with a broadcast: only the "Enter" line.
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 0), 0);
    // Drops the lines of the earlier refusals and of the broadcast's start, so that the count
    // below covers the refused call alone.
    capture.Clear();
    EXPECT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &m_nSrc, &m_nDst, 0), -7002);
    EXPECT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(m_nDst, -100);
}

// Return value and status go with the local device's stop: -7 then 0 gives 0 and status 1, while 0
// then -6 gives -6 and status 0, although the talk device's stop result is still to come.
TEST_F(DevToDev, StopsWithRefusals) {
    struct Case {
        int nTalkStop;
        int nLocalStop;
        int nResult;
        int nRunStatus;
    };
    for (const Case& c : {Case{-7, 0, 0, 1}, Case{0, -6, -6, 0}}) {
        SCOPED_TRACE(testing::Message() << c.nTalkStop << " / " << c.nLocalStop);
        ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "local", &m_nSrc, &m_nDst, 0), 0);
        Settle();
        m_sim.PushResult(SimRequestKind::StopTalk, c.nTalkStop);
        m_sim.PushResult(SimRequestKind::StopTalk, c.nLocalStop);
        EXPECT_EQ(m_pComponent->StopDevToDevTalk("talk", "local"), c.nResult);
        EXPECT_EQ(m_pComponent->RunStatus(), c.nRunStatus);
        // Neither is stopped twice: a refused stop's record is gone at once, an accepted one
        // waits for its result, which alone reaches the listener.
        EXPECT_EQ(m_pComponent->StopTalk("talk", 1), -7002);
        EXPECT_EQ(m_pComponent->StopTalk("local", 1), -7002);
        // The listener keeps the previous case's events, so only the growth is compared.
        const size_t nBefore = m_listener.Events().size();
        m_sim.DeliverStopResult(m_nDst, 0);
        m_sim.DeliverStopResult(m_nSrc, 0);
        Settle();
        ASSERT_EQ(m_pComponent->RunStatus(), 0);
        EXPECT_EQ(m_listener.Events().size() - nBefore, size_t{1});
    }
}

// Both sessions are filed under one id, so the stop has to choose: of 8 and 3 it takes 3, though 8
// was opened first.
TEST_F(DevToDev, StopFindsTheLowerSessionAndReportsAMissingLocalDevice) {
    m_sim.PushResult(SimRequestKind::StartTalk, 8);
    m_sim.PushResult(SimRequestKind::StartTalk, 3);
    ASSERT_EQ(m_pComponent->StartDevToDevTalk("talk", "talk", &m_nSrc, &m_nDst, 0), 0);
    Settle();
    m_sim.ClearRequests();
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->StopDevToDevTalk("talk", "missing"), -7002);
    EXPECT_TRUE(capture.Has("StopDevToDevTalk failed,reason: nLocalSession < 0 ", 6));
    const auto vecStops = m_sim.Requests(SimRequestKind::StopTalk);
    ASSERT_EQ(vecStops.size(), 1u);  // the talk device's stop was sent and stays sent
    EXPECT_EQ(vecStops[0].sessionId, 3);
    // Now the talk device is the missing one; the code is the same -7002, and the log text tells
    // the two cases apart.
    EXPECT_EQ(m_pComponent->StopDevToDevTalk("missing", "talk"), -7002);
    EXPECT_TRUE(capture.Has("StopDevToDevTalk failed,reason: nTalkDevsessionid < 0 ", 6));
}

}  // namespace
