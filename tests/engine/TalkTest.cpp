// Single talks end to end: start, results, stop, exceptions and disconnects, listeners.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Sim::SimRequestKind;
using vtest::EventKind;
using vtest::ListenerEvent;
using vtest::Settle;

// The tests begin with a bound component and with m_listener registered under state -1, which
// hears sessions of every state. A test that needs other listeners removes it first.
class Talk : public vtest::ComponentTest {};

// The road of one talk, as an application sees it.
TEST_F(Talk, RoadOfOneTalk) {
    vtest::LogCapture capture;
    const int nSession = m_pComponent->StartTalk("cam-1", 1, kFoo, kUser, 7);
    // Session ids begin at 0, so success is a result of zero or more and 0 must not be taken for a
    // failure.
    ASSERT_EQ(nSession, 0);
    // The status is 1 as soon as the platform has accepted the request, before any start result
    // has arrived.
    EXPECT_EQ(m_pComponent->RunStatus(), 1);

    const auto vecStarts = m_sim.Requests(SimRequestKind::StartTalk);
    ASSERT_EQ(vecStarts.size(), 1u);
    EXPECT_EQ(vecStarts[0].id, "cam-1");
    EXPECT_EQ(vecStarts[0].talkType, 1);
    // No media settings were made in this test, so the request carries the defaults: type 1, 16
    // bits, 8000 samples and protocol 1.
    EXPECT_EQ(vecStarts[0].audioType, 1);
    EXPECT_EQ(vecStarts[0].bitsPerSam, 16);
    EXPECT_EQ(vecStarts[0].samPerSec, 8000);
    EXPECT_EQ(vecStarts[0].mediaProtocol, 1);
    EXPECT_EQ(vecStarts[0].foo, kFoo);
    EXPECT_EQ(vecStarts[0].user, kUser);
    EXPECT_TRUE(capture.Has("Enter StartTalk,cameraid = cam-1,streamtype = 1,callbackstate = 7", 4));
    EXPECT_TRUE(capture.Has("Leave StartTalk,return : sessionid = 0 ", 4));

    Settle();  // the record is filed
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "cam-1");
    m_sim.DeliverStartResult(nSession, 0, 1, 16, 8000);
    ASSERT_TRUE(m_listener.Log().WaitFor(1));
    EXPECT_TRUE(capture.Has("Enter PlexaCallback,cbMsg->m_cmd =402,m_retVal = 0,m_sequence = 0", 4));
    EXPECT_TRUE(capture.Has("Enter OnStartTalkResult,m_retVal =0,m_cmd = 402,sessionId = 0", 4));

    EXPECT_EQ(m_pComponent->StopTalk("cam-1", 1), 0);
    const auto vecStops = m_sim.Requests(SimRequestKind::StopTalk);
    ASSERT_EQ(vecStops.size(), 1u);
    EXPECT_EQ(vecStops[0].id, "cam-1");
    EXPECT_EQ(vecStops[0].sessionId, nSession);
    EXPECT_EQ(m_pComponent->RunStatus(), 1);  // until the stop result

    m_sim.DeliverStopResult(nSession, 0);
    ASSERT_TRUE(m_listener.Log().WaitFor(2));
    // Waiting for the event only shows that the listener was called. Settling lets the worker
    // finish with the message before status and table are read.
    Settle();
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "");

    const auto events = m_listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::Start);
    EXPECT_EQ(events[0].retVal, 0);
    EXPECT_EQ(events[0].cameraid, "cam-1");
    EXPECT_EQ(events[0].sessionId, nSession);
    // The three values are those of the platform's start result, passed on unchanged.
    EXPECT_EQ(events[0].value1, 1);
    EXPECT_EQ(events[0].value2, 16);
    EXPECT_EQ(events[0].value3, 8000);
    EXPECT_EQ(events[0].callbackstate, 7);  // the session's own
    EXPECT_EQ(events[1].kind, EventKind::Stop);
    EXPECT_EQ(events[1].cameraid, "cam-1");
    EXPECT_EQ(events[1].callbackstate, -1);  // the listener's own
    int nResult = 0;
    EXPECT_EQ(m_pComponent->GetCurSoundTalkResult(nSession, &nResult), -1);  // started fine: nothing recorded
}

TEST_F(Talk, StartRefusals) {
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->StartTalk("", 1, kFoo, 0, 0), -7001);
    EXPECT_EQ(m_pComponent->StartTalk(nullptr, 1, kFoo, 0, 0), -7001);
    EXPECT_EQ(m_pComponent->StartTalk("cam", 1, 0, 0, 0), -7001);
    // An empty id, a null id and a zero foo share one message, so the text alone does not tell
    // which argument was wrong.
    EXPECT_EQ(capture.Find("StartTalk failed,reason: cameraid = NULL||strlen(cameraid) = 0||foo = NULL ").size(), 3u);
    EXPECT_TRUE(m_sim.Requests(SimRequestKind::StartTalk).empty());

    // Refused by the platform: its code comes back, and the engine stays idle.
    m_sim.PushResult(SimRequestKind::StartTalk, -5);
    EXPECT_EQ(m_pComponent->StartTalk("cam", 1, kFoo, 0, 0), -5);
    EXPECT_TRUE(capture.Has("Leave StartTalk,return : sessionid = -5 ", 4));
    EXPECT_EQ(m_pComponent->RunStatus(), 0);

    // Busy: only the "Enter" line.
    ASSERT_GE(m_pComponent->StartTalk("cam", 1, kFoo, 0, 0), 0);
    // From here on only the refused call is counted.
    capture.Clear();
    EXPECT_EQ(m_pComponent->StartTalk("cam2", 1, kFoo, 0, 0), -7002);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].message, "Enter StartTalk,cameraid = cam2,streamtype = 1,callbackstate = 0");
}

TEST_F(Talk, OperationsBeforeInitNeedThePlatform) {
    // The fixture hands over a bound component, so it has to be unbound first.
    m_pComponent->DetachComponent();
    vtest::LogCapture capture;
    // Without a platform the answer is -7001; -7002 would mean a busy engine for a start and an
    // unknown camera for a stop.
    EXPECT_EQ(m_pComponent->StartTalk("cam", 1, kFoo, 0, 0), -7001);
    EXPECT_EQ(m_pComponent->StopTalk("cam", 1), -7001);
    EXPECT_EQ(m_pComponent->PauseTalk(1), -7001);
    EXPECT_EQ(m_pComponent->ResumeTalk(1), -7001);
    for (const char* op : {"StartTalk", "StopTalk", "PauseTalk", "ResumeTalk"}) {
        EXPECT_TRUE(capture.Has(std::string(op) + " failed,reason: m_plexaRealInterface = NULL ", 6)) << op;
    }
}

TEST_F(Talk, TwoThreadsRacingToStartOnlyOneWins) {
    for (int round = 0; round < 20; ++round) {
        // A small barrier: each thread counts itself in and spins until both are there, so the two
        // calls begin as close together as possible. Without it the first thread could be finished
        // before the second one starts.
        std::atomic<int> nReady{0};
        int nResults[2] = {0, 0};
        auto racer = [&](int i) {
            ++nReady;
            while (nReady.load() < 2) std::this_thread::yield();
            nResults[i] = m_pComponent->StartTalk(i == 0 ? "a" : "b", 1, kFoo, 0, 0);
        };
        std::thread t0(racer, 0), t1(racer, 1);
        t0.join();
        t1.join();
        // Exactly one call is refused as busy. The other holds a session id, which is zero or
        // more, and its sign tells further down which camera has to be stopped.
        EXPECT_EQ(std::count(nResults, nResults + 2, -7002), 1) << "round " << round;
        Settle();
        // Back to idle for the next round: the platform refuses the stop, which ends it at once.
        m_sim.PushResult(SimRequestKind::StopTalk, -1);
        // The stop returns the platform's own refusal, -1, and still leaves the engine idle. A
        // stop that was accepted would keep the status at 1 until its result came.
        ASSERT_EQ(m_pComponent->StopTalk(nResults[0] >= 0 ? "a" : "b", 1), -1);
        ASSERT_EQ(m_pComponent->RunStatus(), 0);
    }
    EXPECT_EQ(m_sim.Requests(SimRequestKind::StartTalk).size(), 20u);  // the loser never asked the platform
}

TEST_F(Talk, StopFindsTheFirstRecordOfTheCamera) {
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->StopTalk(nullptr, 1), -7001);
    EXPECT_TRUE(capture.Has("StopTalk failed,reason: cameraid = NULL ", 6));

    // Right after the start, before the worker filed the record, there is nothing to stop...
    m_sim.PushResult(SimRequestKind::StartTalk, 7);
    const int nSession = m_pComponent->StartTalk("cam", 3, kFoo, 0, 0);
    ASSERT_EQ(nSession, 7);
    Settle();
    EXPECT_EQ(m_pComponent->StopTalk("other", 1), -7002);
    EXPECT_TRUE(capture.Has("StopTalk failed,reason: sessionid < 0 ", 6));
    EXPECT_EQ(m_pComponent->StopTalk("CAM", 1), -7002);  // case-sensitive

    // Two records with one camera id (the second from a device-to-device start): the lower
    // session id is stopped.
    int nSrc = 0, nDst = 0;
    ASSERT_EQ(m_pComponent->StopTalk("cam", 3), 0);
    m_sim.DeliverStopResult(7, 0);
    Settle();
    m_sim.PushResult(SimRequestKind::StartTalk, 7);
    m_sim.PushResult(SimRequestKind::StartTalk, 3);
    ASSERT_EQ(m_pComponent->StartDevToDevTalk("cam", "cam", &nSrc, &nDst, 0), 0);
    Settle();
    m_sim.ClearRequests();
    EXPECT_EQ(m_pComponent->StopTalk("cam", 4), 0);
    const auto vecStops = m_sim.Requests(SimRequestKind::StopTalk);
    ASSERT_EQ(vecStops.size(), 1u);
    EXPECT_EQ(vecStops[0].sessionId, 3);
    EXPECT_EQ(vecStops[0].talkType, 4);  // the caller's stream type, unchanged
    EXPECT_TRUE(capture.Has("Leave StopTalk,return : nRes = 0", 4));
}

TEST_F(Talk, StopRefusedByThePlatformEndsTheTalkAtOnce) {
    const int nSession = StartFiledTalk("cam");
    // The platform will refuse the stop. No stop result can then be expected, so the engine must
    // end the talk itself or it would stay busy for good.
    m_sim.PushResult(SimRequestKind::StopTalk, -9);
    EXPECT_EQ(m_pComponent->StopTalk("cam", 1), -9);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(m_pComponent->StopTalk("cam", 1), -7002);  // the record is gone
    // A late result for the session that has just been dropped: with its record gone, no listener
    // may hear of it.
    m_sim.DeliverStartResult(nSession, 0);
    Settle();
    EXPECT_TRUE(m_listener.Events().empty());
    // A busy engine would answer -7002, so an id of zero or more shows that the talk has really
    // ended.
    EXPECT_GE(m_pComponent->StartTalk("cam", 1, kFoo, 0, 0), 0);  // not busy
}

TEST_F(Talk, PauseAndResumeGoStraightToThePlatform) {
    vtest::LogCapture capture;
    // The pushed -4 comes back unchanged from PauseTalk; ResumeTalk has no pushed result and
    // reports 0.
    m_sim.PushResult(SimRequestKind::PauseTalk, -4);
    EXPECT_EQ(m_pComponent->PauseTalk(42), -4);  // never issued: still sent
    EXPECT_EQ(m_pComponent->ResumeTalk(43), 0);
    ASSERT_EQ(m_sim.Requests(SimRequestKind::PauseTalk).size(), 1u);
    EXPECT_EQ(m_sim.Requests(SimRequestKind::PauseTalk)[0].sessionId, 42);
    EXPECT_EQ(m_sim.Requests(SimRequestKind::ResumeTalk)[0].sessionId, 43);
    EXPECT_TRUE(capture.Has("Enter PauseTalk,sessionId = 42", 4));
    EXPECT_TRUE(capture.Has("Leave PauseTalk,return: nRes = -4", 4));
    EXPECT_TRUE(capture.Has("Enter ResumeTalk,sessionId = 43", 4));
    EXPECT_TRUE(capture.Has("Leave ResumeTalk,return: nRes = 0", 4));
    // Neither call touches the engine's own state: it was idle before and is still idle.
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
}

TEST_F(Talk, StartFailureEndsTheTalkAndIsRecordedOnce) {
    vtest::RecordingListener second;
    ASSERT_EQ(m_pComponent->AddListen(&second, -1), 0);
    vtest::LogCapture capture;
    m_sim.PushResult(SimRequestKind::StartTalk, 9);
    // The pushed result makes this session 9, and 5 is its callback state.
    StartFiledTalk("cam", 5);
    m_sim.DeliverStartResult(9, -5);
    Settle();
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(m_pComponent->StopTalk("cam", 1), -7002);
    // Each listener hears of the failure once, with the session's state 5, although both were
    // registered under -1.
    for (auto* pListener : {&m_listener, &second}) {
        ASSERT_EQ(pListener->Events().size(), 1u);
        EXPECT_EQ(pListener->Events()[0].retVal, -5);
        EXPECT_EQ(pListener->Events()[0].callbackstate, 5);
    }
    int nResult = 0;
    // The result is filed under the session id and can still be read after the talk has gone.
    ASSERT_EQ(m_pComponent->GetCurSoundTalkResult(9, &nResult), 0);
    EXPECT_EQ(nResult, -5);

    // With no listener matching, the failure is recorded all the same.
    m_pComponent->DeleteListen(&m_listener, 0);
    // The state given when deleting need not match: the listener was added with -1 and is removed
    // with 0.
    m_pComponent->DeleteListen(&second, 0);
    m_sim.PushResult(SimRequestKind::StartTalk, 10);
    StartFiledTalk("cam");
    // A positive code counts as a failure too: 17 ends the talk and is recorded just as -5 was.
    m_sim.DeliverStartResult(10, 17);
    Settle();
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    ASSERT_EQ(m_pComponent->GetCurSoundTalkResult(10, &nResult), 0);
    EXPECT_EQ(nResult, 17);
    // Session 11 never failed, so there is no entry. The output keeps the 17 of the call before,
    // and a caller must look at the return value first.
    EXPECT_EQ(m_pComponent->GetCurSoundTalkResult(11, &nResult), -1);
    EXPECT_EQ(nResult, 17);  // not written
}

TEST_F(Talk, ResultsForUnknownSessionsChangeNothing) {
    StartFiledTalk("cam");
    vtest::LogCapture capture;
    // All four kinds of platform message are sent for an id that was never issued, while a real
    // talk is running that they must not disturb.
    m_sim.DeliverStartResult(55, 0);
    m_sim.DeliverStopResult(55, 0);
    m_sim.DeliverTalkException(1, 55, -1);
    m_sim.DeliverRtspDisconnect(55, -1);
    Settle();
    EXPECT_TRUE(m_listener.Events().empty());
    EXPECT_EQ(m_pComponent->RunStatus(), 1);
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "cam");
    EXPECT_TRUE(capture.Has("Enter OnStopTalkResult,m_retVal =0,m_cmd = 403", 4));
    EXPECT_TRUE(capture.Has("Enter OnStopTalkResult,m_retVal =0,m_cmd = 403,sessionId = 55", 4));
    // A disconnect makes the engine stop a session it knows; for an unknown one no stop request
    // may go out.
    EXPECT_TRUE(m_sim.Requests(SimRequestKind::StopTalk).empty());
}

TEST_F(Talk, ListenersHearTheSessionsTheirStateSelects) {
    struct Case {
        int nListenerState;
        int nSessionState;
        bool bHears;
    };
    const Case cases[] = {{-1, 3, true}, {-1, -1, true}, {3, 3, true}, {5, 3, false}, {3, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nListenerState << " / " << c.nSessionState);
        vtest::RecordingListener listener;
        ASSERT_EQ(m_pComponent->AddListen(&listener, c.nListenerState), 0);
        const int nSession = StartFiledTalk("cam", c.nSessionState);
        m_sim.DeliverStartResult(nSession, 0);
        ASSERT_EQ(m_pComponent->StopTalk("cam", 1), 0);
        m_sim.DeliverStopResult(nSession, 0);
        Settle();
        const auto events = listener.Events();
        ASSERT_EQ(events.size(), c.bHears ? 2u : 0u);
        if (c.bHears) {
            EXPECT_EQ(events[0].callbackstate, c.nSessionState);   // start: the session's
            EXPECT_EQ(events[1].callbackstate, c.nListenerState);  // stop: the listener's
        }
        ASSERT_EQ(m_pComponent->DeleteListen(&listener, 99), 0);
    }
}

TEST_F(Talk, ListenersAreCalledInAddressOrderAndKeepTheirFirstState) {
    m_pComponent->DeleteListen(&m_listener, 0);
    vtest::EventLog shared;
    vtest::RecordingListener pair[2] = {vtest::RecordingListener(&shared), vtest::RecordingListener(&shared)};
    vtest::RecordingListener* pHigh = &pair[1];
    vtest::RecordingListener* pLow = &pair[0];
    ASSERT_EQ(m_pComponent->AddListen(pHigh, 3), 0);  // added first, higher address
    ASSERT_EQ(m_pComponent->AddListen(pLow, 3), 0);
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->AddListen(pLow, -1), -7001);  // already there: keeps 3
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].message, "Enter AddListen,callbackstate = -1");

    const int nSession = StartFiledTalk("cam", 4);  // state 4: nobody hears it
    m_sim.DeliverStartResult(nSession, 0);
    ASSERT_EQ(m_pComponent->StopTalk("cam", 1), 0);
    m_sim.DeliverStopResult(nSession, 0);
    Settle();
    EXPECT_EQ(shared.Size(), 0u);

    const int nSecond = StartFiledTalk("cam", 3);
    m_sim.DeliverStartResult(nSecond, 0);
    Settle();
    const auto events = shared.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].listener, pLow);
    EXPECT_EQ(events[1].listener, pHigh);

    EXPECT_EQ(m_pComponent->DeleteListen(pLow, 99), 0);
    EXPECT_EQ(m_pComponent->DeleteListen(pLow, 3), -7001);
    EXPECT_EQ(m_pComponent->DeleteListen(pHigh, 3), 0);
}

TEST_F(Talk, TalkExceptionEndsTheSessionsItConcerns) {
    // Three records: two from a device-to-device start, then one more filed by hand.
    int nSrc = 0, nDst = 0;
    // Makes two sessions at once, so that an exception for one session and one for all can be told
    // apart.
    ASSERT_EQ(m_pComponent->StartDevToDevTalk("dev-a", "dev-b", &nSrc, &nDst, 2), 0);
    Settle();
    vtest::LogCapture capture;
    // Scope 1 concerns only the session it names, and 77 was never issued, so both records stay.
    m_sim.DeliverTalkException(1, 77, -8);  // an unknown session: only the log line
    Settle();
    EXPECT_TRUE(m_listener.Events().empty());
    EXPECT_TRUE(capture.Has("Enter OnTalkException,m_retVal =-8,m_cmd = 406", 4));

    // With scope 0 the session id carries no meaning: both sessions end, not just the one with id
    // 0.
    m_sim.DeliverTalkException(0, 0, -8);  // scope 0: every session
    Settle();
    const auto events = m_listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::Interrupted);
    // The lower id belongs to the session on "dev-a", which is the one returned through the second
    // output.
    EXPECT_EQ(events[0].sessionId, nDst);  // ascending session id
    EXPECT_EQ(events[0].cameraid, "dev-a");
    EXPECT_EQ(events[1].sessionId, nSrc);
    EXPECT_EQ(events[1].retVal, -8);
    EXPECT_EQ(events[1].callbackstate, -1);  // the listener's own
    // Both records have gone, so the engine is idle without waiting for any stop result.
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_TRUE(m_sim.Requests(SimRequestKind::StopTalk).empty());  // no stop for an exception
}

TEST_F(Talk, RtspDisconnectStopsTheSessionOnceWhoeverListens) {
    // Run with no, one and two listeners: the stop request comes from the engine itself and must
    // be sent once, not once per listener and not left out when nobody listens.
    for (int nListeners : {0, 1, 2}) {
        SCOPED_TRACE(nListeners);
        // Succeeds in the first round only; later rounds find the listener already gone, so the
        // result is ignored.
        m_pComponent->DeleteListen(&m_listener, 0);
        vtest::RecordingListener listeners[2];
        for (int i = 0; i < nListeners; ++i) ASSERT_EQ(m_pComponent->AddListen(&listeners[i], -1), 0);
        m_sim.ClearRequests();
        // State 0 and stream type 6. The unusual type lets the stop request below show where its
        // type comes from.
        const int nSession = StartFiledTalk("cam", 0, 6);
        m_sim.DeliverRtspDisconnect(nSession, -11);
        Settle();
        const auto vecStops = m_sim.Requests(SimRequestKind::StopTalk);
        ASSERT_EQ(vecStops.size(), 1u);
        EXPECT_EQ(vecStops[0].sessionId, nSession);
        EXPECT_EQ(vecStops[0].talkType, 6);  // the record's stream type
        for (int i = 0; i < nListeners; ++i) {
            ASSERT_EQ(listeners[i].Events().size(), 1u);
            EXPECT_EQ(listeners[i].Events()[0].kind, EventKind::Interrupted);
            EXPECT_EQ(listeners[i].Events()[0].retVal, -11);
        }
        // The talk ends with the disconnect: no stop result was delivered here, and the status is
        // idle nevertheless.
        EXPECT_EQ(m_pComponent->RunStatus(), 0);
        EXPECT_EQ(m_pComponent->StopTalk("cam", 1), -7002);
        // The listeners live only for this round, so they have to leave the table before the array
        // is destroyed.
        for (int i = 0; i < nListeners; ++i) m_pComponent->DeleteListen(&listeners[i], 0);
    }
}

TEST_F(Talk, ListenerMayStopTheTalkFromItsStartResult) {
    // The starting values differ from every result expected below, so a callback that never ran
    // would be noticed.
    int nStop = 1;
    std::string strCamera;
    int nStatus = -1;
    // Works on the running session from inside its own start result. The record must still be
    // there at this point, since both the camera id and the status are read from the callback.
    m_listener.m_onEvent = [&](const ListenerEvent& event) {
        if (event.kind != EventKind::Start) return;
        strCamera = m_pComponent->GetTalkCamID();
        nStatus = m_pComponent->RunStatus();
        m_sim.PushResult(SimRequestKind::StopTalk, -2);  // refused: the record goes at once
        nStop = m_pComponent->StopTalk(event.cameraid.c_str(), 1);
        // The record has already gone with the refused stop. Pause and resume need none, as they
        // go straight to the platform; here they only have to return.
        m_pComponent->PauseTalk(event.sessionId);
        m_pComponent->ResumeTalk(event.sessionId);
    };
    const int nSession = StartFiledTalk("cam");
    m_sim.DeliverStartResult(nSession, 0);
    Settle();
    EXPECT_EQ(strCamera, "cam");
    EXPECT_EQ(nStatus, 1);
    EXPECT_EQ(nStop, -2);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    // A new talk may start from inside a callback too.
    m_listener.m_onEvent = [&](const ListenerEvent& event) {
        // The engine must count as idle before it notifies: if the interrupted talk were still
        // running, this start would be refused with -7002.
        if (event.kind == EventKind::Interrupted) nStop = m_pComponent->StartTalk("next", 1, kFoo, 0, 0);
    };
    const int nThird = StartFiledTalk("cam");
    m_sim.DeliverTalkException(0, 0, -1);
    Settle();
    // Ids go on rising, so a value above the interrupted session proves a new session and rules
    // out an error code.
    EXPECT_GT(nStop, nThird);
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "next");
}

TEST_F(Talk, GetTalkCamIdOnlyForOneRunningSingleTalk) {
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "");
    ASSERT_EQ(m_pComponent->StartTalk("cam", 1, kFoo, 0, 0), 0);
    Settle();
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "cam");
    ASSERT_EQ(m_pComponent->StopTalk("cam", 1), 0);
    m_sim.DeliverStopResult(0, 0);
    Settle();
    ASSERT_EQ(m_pComponent->AddBroadCastCam("b1", 1), 0);
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 0), 0);
    Settle();
    EXPECT_EQ(m_pComponent->GetTalkCamID(), "");  // one record, but a broadcast
}

}  // namespace
