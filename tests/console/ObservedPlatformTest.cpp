// The record in front of a platform that keeps none: every request passes through unchanged,
// StartTalk and StopTalk are noted with their results, and each delivery is observed (with the
// device of its session) before the registered callback gets it, and never after its removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plexa/PlexaMessages.h"
#include "run/ObservedPlatform.h"
#include "sim/SimPlatform.h"

namespace Console {
namespace {

// Puts ObservedPlatform around a scripted simulator and checks both directions of traffic: talk
// requests going down and deliveries coming up. The observer lambda and the registered callback
// append to one shared Seen list, so a single comparison of that list proves their relative order
// as well as their content. Deliveries run on the calling thread, which lets the test read the
// list right after them without waiting or locking.
struct Seen {
    std::vector<std::string> lstOrder;  // "observer 402 cam1 0 0", "callback 402"
};

int32_t Callback(int32_t nCbParam, Plexa::PlexaCBMessage* pMsg, void* pUserData) {
    (void)nCbParam;
    // The cast is unchecked, so pUserData has to be the Seen that was given to AddCallback.
    static_cast<Seen*>(pUserData)->lstOrder.push_back("callback " + std::to_string(pMsg->m_cmd));
    return 0;
}

TEST(ObservedPlatform, NotesRequestsAndObservesDeliveriesBeforeTheCallback) {
    Sim::SimLiveConfig live;
    live.deliverOnCaller = true;
    Sim::SimPlatform sim(Sim::SimPlatform::Mode::Scripted, live);
    Seen seen;
    ObservedPlatform observed(&sim, [&seen](const PlatformEvent& event) {
        seen.lstOrder.push_back("observer " + std::to_string(event.cmd) + " " + event.id + " " +
                                std::to_string(event.sessionId) + " " + std::to_string(event.retVal));
    });
    auto* pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(observed.GetFuncModule(Plexa::PLEXA_MODULE_TALK));
    ASSERT_NE(pTalk, nullptr);
    EXPECT_EQ(observed.GetFuncModule(Plexa::PLEXA_MODULE_EXTRA), sim.GetFuncModule(Plexa::PLEXA_MODULE_EXTRA));
    ASSERT_EQ(pTalk->AddCallback(&Callback, &seen), 0);
    EXPECT_EQ(sim.CallbackCount(), 1u);

    EXPECT_EQ(pTalk->StartTalk("cam1", 1, 1, 16, 8000, 1, 0, 0, 0, 0), 0);
    // The next StartTalk uses up this scripted result: cam2 gets -5, while cam1 before it got 0.
    sim.PushResult(Sim::SimRequestKind::StartTalk, -5);
    EXPECT_EQ(pTalk->StartTalk("cam2", 2, 1, 16, 8000, 1, 0, 0, 0, 0), -5);
    sim.PushResult(Sim::SimRequestKind::StopTalk, -9);
    EXPECT_EQ(pTalk->StopTalk("cam1", 1, 0), -9);
    const std::vector<PlatformRequest> lstRequest = observed.TakeRequests();
    ASSERT_EQ(lstRequest.size(), 3u);
    EXPECT_TRUE(lstRequest[0].kind == PlatformRequest::Kind::StartTalk && lstRequest[0].id == "cam1" &&
                lstRequest[0].result == 0);
    EXPECT_TRUE(lstRequest[1].id == "cam2" && lstRequest[1].result == -5);
    EXPECT_TRUE(lstRequest[2].kind == PlatformRequest::Kind::StopTalk && lstRequest[2].sessionId == 0 &&
                lstRequest[2].result == -9);
    // Taking the requests empties the record, so a second call returns nothing.
    EXPECT_TRUE(observed.TakeRequests().empty());
    // Passed on as given.
    EXPECT_EQ(sim.Requests(Sim::SimRequestKind::StartTalk).at(1).talkType, 2);

    // Session 0 is what cam1's accepted start returned. The refused stop (-9) did not forget it,
    // so deliveries made by number alone are still traced to cam1.
    sim.DeliverStartResult(0, 0);
    sim.DeliverRtspDisconnect(0, -4);
    // Session 7 was never started here; door1 comes from the message itself.
    sim.DeliverTalkException(1, 7, -3, "door1");
    sim.DeliverStopResult(0, 0);
    const std::vector<std::string> lstExpected = {
        "observer 402 cam1 0 0", "callback 402", "observer 83 cam1 0 -4", "callback 83",
        "observer 406 door1 7 -3", "callback 406", "observer 403 cam1 0 0", "callback 403"};
    EXPECT_EQ(seen.lstOrder, lstExpected);

    ASSERT_EQ(pTalk->RemoveCallback(&Callback, &seen), 0);
    EXPECT_EQ(sim.CallbackCount(), 0u);
    seen.lstOrder.clear();
    sim.DeliverStartResult(1, 0);
    EXPECT_TRUE(seen.lstOrder.empty());
}

}  // namespace
}  // namespace Console
