// Broadcast: the camera list, one session per listed camera, and the stop of them all.
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Sim::SimRequestKind;
using vtest::EventKind;
using vtest::Settle;

class Broadcast : public vtest::ComponentTest {
protected:
    std::vector<std::string> Ids(SimRequestKind kind) {
        std::vector<std::string> vecIds;
        for (const auto& r : m_sim.Requests(kind)) vecIds.push_back(r.id);
        return vecIds;
    }
};

TEST_F(Broadcast, ListRules) {
    EXPECT_EQ(m_pComponent->AddBroadCastCam(nullptr, 1), -1);
    EXPECT_EQ(m_pComponent->AddBroadCastCam("", 1), -1);
    EXPECT_EQ(m_pComponent->DelBroadCastCam(nullptr), -1);
    EXPECT_EQ(m_pComponent->AddBroadCastCam("cam1", 1), 0);
    EXPECT_EQ(m_pComponent->AddBroadCastCam("cam1", 2), 0);  // listed once, with talk type 1
    EXPECT_EQ(m_pComponent->AddBroadCastCam("cam2", 5), 0);
    EXPECT_EQ(m_pComponent->AddBroadCastCam("cam3", 6), 0);
    EXPECT_EQ(m_pComponent->DelBroadCastCam("nope"), 0);
    EXPECT_EQ(m_pComponent->DelBroadCastCam("cam3"), 0);
    EXPECT_EQ(m_pComponent->AddBroadCastCam("cam2", 7), 0);  // listed (and indexed) before: keeps type 5
    EXPECT_EQ(m_pComponent->AddBroadCastCam("cam4", 1), 0);
    EXPECT_EQ(m_pComponent->DelBroadCastCam("cam4"), 0);  // the camera just listed goes again
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 3), 0);
    const auto vecStarts = m_sim.Requests(SimRequestKind::StartTalk);
    ASSERT_EQ(vecStarts.size(), 2u);
    EXPECT_EQ(vecStarts[0].id, "cam1");
    EXPECT_EQ(vecStarts[0].talkType, 1);
    EXPECT_EQ(vecStarts[0].foo, kFoo);
    EXPECT_EQ(vecStarts[0].user, kUser);
    EXPECT_EQ(vecStarts[1].id, "cam2");
    EXPECT_EQ(vecStarts[1].talkType, 5);

    // While it is on the list is frozen, and no other activity starts.
    EXPECT_EQ(m_pComponent->AddBroadCastCam("cam4", 1), -1);
    EXPECT_EQ(m_pComponent->DelBroadCastCam("cam1"), -1);
    EXPECT_EQ(m_pComponent->ClearBroadCastCam(), -1);
    EXPECT_EQ(m_pComponent->StartTalk("cam", 1, kFoo, 0, 0), -7002);
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 0), -7002);
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(m_pComponent->RunStatus(), 2);
}

// The index of a long list keeps its room: a short list cleared from it (id by id) and listed
// again is listed afresh, each camera once, with the talk type it was listed with last.
TEST_F(Broadcast, AShortListAfterALongOneIsClearedAndListedAfresh) {
    for (int i = 0; i < 400; ++i) ASSERT_EQ(m_pComponent->AddBroadCastCam(("cam" + std::to_string(i)).c_str(), 1), 0);
    ASSERT_EQ(m_pComponent->ClearBroadCastCam(), 0);
    for (int nRound = 0; nRound < 2; ++nRound) {
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(m_pComponent->AddBroadCastCam(("cam" + std::to_string(i)).c_str(), 2 + nRound), 0);
        }
        ASSERT_EQ(m_pComponent->AddBroadCastCam("cam3", 9), 0);  // listed already
        if (nRound == 0) {
            ASSERT_EQ(m_pComponent->ClearBroadCastCam(), 0);
        }
    }
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 3), 0);
    const auto vecStarts = m_sim.Requests(SimRequestKind::StartTalk);
    ASSERT_EQ(vecStarts.size(), 5u);
    for (size_t i = 0; i < vecStarts.size(); ++i) {
        EXPECT_EQ(vecStarts[i].id, "cam" + std::to_string(i));
        EXPECT_EQ(vecStarts[i].talkType, 3);
    }
}

TEST_F(Broadcast, CamerasRefusedAtOnceOrFailingTheirStart) {
    for (const char* cam : {"cam1", "cam2", "cam3"}) ASSERT_EQ(m_pComponent->AddBroadCastCam(cam, 1), 0);
    m_sim.PushResult(SimRequestKind::StartTalk, 10);
    m_sim.PushResult(SimRequestKind::StartTalk, -3);  // cam2 refused at once
    m_sim.PushResult(SimRequestKind::StartTalk, 12);
    vtest::LogCapture capture;
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 8), 0);
    EXPECT_TRUE(capture.Has("Enter StartBroadCast, callbackstate = 8", 4));
    EXPECT_TRUE(capture.Has("Enter StartBroadCast, StartTalk ,strCamId = cam2,nTalkType = 1,m_DefaultAudioType = 1,"
                            "m_nBitsPerSam = 16,m_nSamPerSec = 8000,m_DefaultMediaProtocol = 1", 4));
    Settle();
    m_sim.DeliverStartResult(10, 0);
    m_sim.DeliverStartResult(12, -6);  // cam3 fails: its record goes, the broadcast stays on
    Settle();
    const auto events = m_listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].cameraid, "cam1");
    EXPECT_EQ(events[1].cameraid, "cam3");
    EXPECT_EQ(events[1].retVal, -6);
    EXPECT_EQ(events[1].callbackstate, 8);
    EXPECT_EQ(m_pComponent->RunStatus(), 2);

    // The stop goes to every camera that got a session, the failed one included; cam1's stop
    // is refused, so its record goes at once.
    m_sim.ClearRequests();
    m_sim.PushResult(SimRequestKind::StopTalk, -1);
    capture.Clear();
    ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
    EXPECT_EQ(Ids(SimRequestKind::StopTalk), (std::vector<std::string>{"cam1", "cam3"}));
    EXPECT_TRUE(capture.Has("Enter StopBroadCast", 4));
    EXPECT_TRUE(capture.Has("Leave StopBroadCast", 4));
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    EXPECT_EQ(m_pComponent->StopTalk("cam1", 1), -7002);  // refused stop: record gone
    EXPECT_EQ(m_pComponent->StopBroadCast(), -7002);

    // The list is empty afterwards: a new broadcast sends nothing.
    m_sim.ClearRequests();
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 0), 0);
    EXPECT_TRUE(m_sim.Requests(SimRequestKind::StartTalk).empty());
    EXPECT_EQ(m_pComponent->RunStatus(), 2);
    EXPECT_EQ(m_pComponent->StopBroadCast(), 0);
}

TEST_F(Broadcast, AcceptedStopsEndWithTheirResults) {
    ASSERT_EQ(m_pComponent->AddBroadCastCam("cam1", 1), 0);
    ASSERT_EQ(m_pComponent->StartBroadCast(0, 0, 0), 0);  // a null foo is passed on
    EXPECT_EQ(m_sim.Requests(SimRequestKind::StartTalk)[0].foo, 0);
    Settle();
    ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    m_sim.DeliverStopResult(0, 0);
    Settle();
    ASSERT_EQ(m_listener.Events().size(), 1u);
    EXPECT_EQ(m_listener.Events()[0].kind, EventKind::Stop);
    EXPECT_EQ(m_listener.Events()[0].cameraid, "cam1");
}

TEST_F(Broadcast, ARefusedStopOfOneCameraKeepsTheBroadcastOn) {
    ASSERT_EQ(m_pComponent->AddBroadCastCam("cam1", 1), 0);
    ASSERT_EQ(m_pComponent->AddBroadCastCam("cam2", 1), 0);
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 0), 0);
    Settle();
    m_sim.PushResult(SimRequestKind::StopTalk, -1);
    EXPECT_EQ(m_pComponent->StopTalk("cam1", 1), -1);
    EXPECT_EQ(m_pComponent->RunStatus(), 2);  // still on, so it can still be stopped whole
    m_sim.ClearRequests();
    EXPECT_EQ(m_pComponent->StopBroadCast(), 0);
    EXPECT_EQ(m_sim.Requests(SimRequestKind::StopTalk).size(), 2u);
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
}

TEST_F(Broadcast, RefusalsWhileATalkRunsAndWithoutPlatform) {
    StartFiledTalk("cam");
    vtest::LogCapture capture;
    EXPECT_EQ(m_pComponent->AddBroadCastCam("b", 1), -1);
    EXPECT_EQ(m_pComponent->DelBroadCastCam("b"), -1);
    EXPECT_EQ(m_pComponent->ClearBroadCastCam(), -1);
    EXPECT_EQ(m_pComponent->StopBroadCast(), -7002);
    ASSERT_EQ(capture.Lines().size(), 1u);  // only StopBroadCast's "Enter" line
    EXPECT_EQ(m_pComponent->RunStatus(), 1);

    m_pComponent->DetachComponent();
    EXPECT_EQ(m_pComponent->AddBroadCastCam("b", 1), 0);
    EXPECT_EQ(m_pComponent->StartBroadCast(kFoo, 0, 0), -7001);
    EXPECT_TRUE(capture.Has("StartBroadCast failed,reason: m_plexaRealInterface = NULL ", 6));
    EXPECT_EQ(m_pComponent->AddBroadCastCam("c", 1), 0);  // still idle
}

// A broadcast's records are recycled for the next one only once their sessions ended: a broadcast
// started while the last one's stops are still out, and a third one after both, each hear their
// own cameras, and the stops still out end the cameras they were made for.
TEST_F(Broadcast, ABroadcastStartedWhileTheLastOnesStopsAreOutKeepsTheirRecordsApart) {
    auto broadcast = [&](const std::vector<std::string>& vecCams) {
        for (const std::string& strCam : vecCams) EXPECT_EQ(m_pComponent->AddBroadCastCam(strCam.c_str(), 1), 0);
        m_sim.ClearRequests();
        EXPECT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
        std::vector<int> vecSessions;
        for (const auto& r : m_sim.Requests(SimRequestKind::StartTalk)) vecSessions.push_back(r.result);
        for (int nSession : vecSessions) m_sim.DeliverStartResult(nSession, 0);
        Settle();
        EXPECT_EQ(m_pComponent->StopBroadCast(), 0);
        return vecSessions;
    };
    // What the listener heard since nFrom: (kind, camera) in order.
    auto heard = [&](size_t nFrom) {
        std::vector<std::pair<EventKind, std::string>> vecHeard;
        const auto events = m_listener.Events();
        for (size_t i = nFrom; i < events.size(); ++i) vecHeard.emplace_back(events[i].kind, events[i].cameraid);
        return vecHeard;
    };
    const std::vector<int> vecFirst = broadcast({"a1", "a2", "a3"});
    const size_t nSecondFrom = m_listener.Events().size();
    const std::vector<int> vecSecond = broadcast({"b1", "b2"});
    EXPECT_EQ(heard(nSecondFrom), (std::vector<std::pair<EventKind, std::string>>{{EventKind::Start, "b1"},
                                                                                   {EventKind::Start, "b2"}}));
    const size_t nStopsFrom = m_listener.Events().size();
    for (int nSession : vecFirst) m_sim.DeliverStopResult(nSession, 0);
    for (int nSession : vecSecond) m_sim.DeliverStopResult(nSession, 0);
    Settle();
    EXPECT_EQ(heard(nStopsFrom),
              (std::vector<std::pair<EventKind, std::string>>{{EventKind::Stop, "a1"}, {EventKind::Stop, "a2"},
                                                             {EventKind::Stop, "a3"}, {EventKind::Stop, "b1"},
                                                             {EventKind::Stop, "b2"}}));
    const size_t nThirdFrom = m_listener.Events().size();
    const std::vector<int> vecThird = broadcast({"c1", "c2", "c3", "c4", "c5", "c6"});
    for (int nSession : vecThird) m_sim.DeliverStopResult(nSession, 0);
    Settle();
    std::vector<std::pair<EventKind, std::string>> vecExpected;
    for (EventKind kind : {EventKind::Start, EventKind::Stop}) {
        for (const char* pszCam : {"c1", "c2", "c3", "c4", "c5", "c6"}) vecExpected.emplace_back(kind, pszCam);
    }
    EXPECT_EQ(heard(nThirdFrom), vecExpected);
}

// A broadcast of 100,000 cameras with a re-get pass every millisecond starts and stops every
// camera. (That it does so as promptly as with the default period, a pass costing what is overdue
// and not what is filed, is make bench's goal broadcast_100000_reget_1ms_vs_default; that a pass
// with nothing overdue takes no lock, EngineWatchdog's test. A pass that walked the table under
// the connection lock starved StartBroadCast for minutes.)
TEST_F(Broadcast, AHugeBroadcastWithAOneUnitPeriodEndsPromptly) {
    constexpr int kCameras = 100000;
    ASSERT_EQ(m_pComponent->SetReGetStreamTime(1), 0);
    for (int i = 0; i < kCameras; ++i) {
        ASSERT_EQ(m_pComponent->AddBroadCastCam(("cam-" + std::to_string(i)).c_str(), 1), 0);
    }
    m_sim.ClearRequests();
    ASSERT_EQ(m_pComponent->StartBroadCast(kFoo, kUser, 0), 0);
    EXPECT_EQ(m_pComponent->RunStatus(), 2);
    ASSERT_EQ(m_pComponent->StopBroadCast(), 0);
    EXPECT_EQ(m_sim.Requests().size() + m_sim.DroppedRequests(), 2u * kCameras);  // each started and stopped
    EXPECT_EQ(m_pComponent->RunStatus(), 0);
    ASSERT_EQ(m_pComponent->SetReGetStreamTime(5000), 0);
}

}  // namespace
