// The scripted platform: what it records and answers, and how it delivers.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimTestRecorder.h"
#include "plexa/PlexaInterface.h"
#include "sim/SimPlatform.h"

namespace {

using Sim::SimRequestKind;

// Drives the scripted platform, which records each request, answers it from results pushed
// beforehand or from defaults, and delivers a message only when the test asks for one. Requests go
// in through the module pointers fetched in SetUp and are read back from the platform's record. A
// Deliver call returns after the callbacks have run, so the recorder can be read straight away
// without waiting. Record, pushed results and session ids belong to the platform, which is new for
// each test; tests that expect messages register the recorder themselves.
struct Scripted : ::testing::Test {
    Sim::SimPlatform platform;
    Plexa::IPlexaTalkModule* pTalk = nullptr;
    Plexa::IPlexaExtra_A* pExtra = nullptr;
    SimTest::Recorder recorder;

    void SetUp() override {
        pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(platform.GetFuncModule(Plexa::PLEXA_MODULE_TALK));
        pExtra = dynamic_cast<Plexa::IPlexaExtra_A*>(platform.GetFuncModule(Plexa::PLEXA_MODULE_EXTRA));
        ASSERT_NE(pTalk, nullptr);
        ASSERT_NE(pExtra, nullptr);
        // Looking up a module is a recorded request too, so without this the two lookups above
        // would come first in the record and shift the indexes the tests use.
        platform.ClearRequests();
    }
};

TEST_F(Scripted, RecordsEveryRequestWithItsArgumentsInOrder) {
    // Only its address is used, to recognise the pair in the record. Nothing may be delivered
    // while it is registered, because the callback would take this int for a recorder.
    int nUser = 0;
    intptr_t nAudioCallback = 0;
    int32_t nAudioUser = 0;
    EXPECT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &nUser), 0);
    // The arguments all differ, so two that were swapped on the way into the record would be
    // noticed.
    EXPECT_EQ(pTalk->StartTalk("cam-1", 2, 3, 16, 8000, 4, 0x1234, 0x5678, 9, 10), 0);
    EXPECT_EQ(pTalk->StopTalk(nullptr, 2, 41), 0);
    EXPECT_EQ(pTalk->PauseTalk(42), 0);
    EXPECT_EQ(pTalk->ResumeTalk(43), 0);
    EXPECT_EQ(pTalk->GetAudioCallback(&nAudioCallback, &nAudioUser), 0);
    EXPECT_EQ(pExtra->SendTalkLog(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 0);
    EXPECT_EQ(pTalk->RemoveCallback(&SimTest::Recorder::Callback, &nUser), 0);
    platform.SetModuleAvailable(Plexa::PLEXA_MODULE_EXTRA, false);
    // The lookup of a module that was switched off gives null but is still recorded, as the ninth
    // request. Switching it off is not a request and leaves no entry.
    EXPECT_EQ(platform.GetFuncModule(Plexa::PLEXA_MODULE_EXTRA), nullptr);

    EXPECT_EQ(nAudioCallback, platform.AudioCallbackValue());
    EXPECT_NE(nAudioCallback, 0);

    const auto requests = platform.Requests();
    // Eight calls on the modules and one lookup. This stops the test before the loop below could
    // read past the nine entries of order.
    ASSERT_EQ(requests.size(), 9u);
    const SimRequestKind order[] = {SimRequestKind::AddCallback, SimRequestKind::StartTalk,
                                    SimRequestKind::StopTalk,    SimRequestKind::PauseTalk,
                                    SimRequestKind::ResumeTalk,  SimRequestKind::GetAudioCallback,
                                    SimRequestKind::SendTalkLog, SimRequestKind::RemoveCallback,
                                    SimRequestKind::GetFuncModule};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].kind, order[i]) << i << " " << Sim::SimRequestKindName(requests[i].kind);
    }
    EXPECT_EQ(requests[0].callback, &SimTest::Recorder::Callback);
    EXPECT_EQ(requests[0].callbackUser, &nUser);
    const Sim::SimRequest& start = requests[1];
    EXPECT_EQ(start.id, "cam-1");
    EXPECT_FALSE(start.idNull);
    EXPECT_EQ(start.talkType, 2);
    EXPECT_EQ(start.audioType, 3);
    EXPECT_EQ(start.bitsPerSam, 16);
    EXPECT_EQ(start.samPerSec, 8000);
    EXPECT_EQ(start.mediaProtocol, 4);
    EXPECT_EQ(start.foo, 0x1234);
    EXPECT_EQ(start.user, 0x5678);
    EXPECT_EQ(start.reserved1, 9);
    EXPECT_EQ(start.reserved2, 10);
    // A null id is kept as a flag, which tells it apart from an empty one.
    EXPECT_TRUE(requests[2].idNull);
    EXPECT_EQ(requests[2].talkType, 2);
    EXPECT_EQ(requests[2].sessionId, 41);
    EXPECT_EQ(requests[3].sessionId, 42);
    EXPECT_EQ(requests[4].sessionId, 43);
    // The record holds the caller's own out pointers, so they are compared as addresses and not by
    // what was written through them.
    EXPECT_EQ(requests[5].audioCallbackOut, &nAudioCallback);
    EXPECT_EQ(requests[5].audioUser, &nAudioUser);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(requests[6].values[i], i + 1);
    EXPECT_EQ(requests[7].callbackUser, &nUser);
    EXPECT_EQ(requests[8].module, Plexa::PLEXA_MODULE_EXTRA);
    // A lookup that found no module is recorded with the result 0.
    EXPECT_EQ(requests[8].result, 0);
    EXPECT_EQ(platform.Requests(SimRequestKind::PauseTalk).size(), 1u);
}

TEST_F(Scripted, PushedResultsComeFirstInFirstOutThenTheDefaults) {
    // Default session ids count up from 0; a pushed result does not use one up.
    platform.PushResult(SimRequestKind::StartTalk, -5);
    platform.PushResult(SimRequestKind::StartTalk, 70);
    EXPECT_EQ(pTalk->StartTalk("a", 0, 0, 0, 0, 0, 0, 0, 0, 0), -5);
    EXPECT_EQ(pTalk->StartTalk("a", 0, 0, 0, 0, 0, 0, 0, 0, 0), 70);
    // Both pushed results are used up, so this is the first start to take a default id.
    EXPECT_EQ(pTalk->StartTalk("a", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(pTalk->StartTalk("a", 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);

    platform.PushResult(SimRequestKind::StopTalk, -1);
    platform.PushResult(SimRequestKind::PauseTalk, -2);
    platform.PushResult(SimRequestKind::ResumeTalk, -3);
    platform.PushResult(SimRequestKind::SendTalkLog, 4);
    platform.PushResult(SimRequestKind::GetAudioCallback, -6);
    intptr_t nAudio = 0;
    int32_t nAudioUser = 0;
    EXPECT_EQ(pTalk->StopTalk("a", 0, 1), -1);
    EXPECT_EQ(pTalk->PauseTalk(1), -2);
    EXPECT_EQ(pTalk->ResumeTalk(1), -3);
    EXPECT_EQ(pExtra->SendTalkLog(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 4);
    EXPECT_EQ(pTalk->GetAudioCallback(&nAudio, &nAudioUser), -6);
    EXPECT_EQ(nAudio, 0);  // refused: nothing written
    // A pushed result answers one request only: the -1 went to the first stop, and this one gets
    // the default 0.
    EXPECT_EQ(pTalk->StopTalk("a", 0, 1), 0);
    EXPECT_EQ(pTalk->PauseTalk(1), 0);
    platform.SetAudioCallbackValue(0x77);
    // This time the request is accepted, so the value is written to the out parameter that the
    // refused call left at 0.
    EXPECT_EQ(pTalk->GetAudioCallback(&nAudio, &nAudioUser), 0);
    EXPECT_EQ(nAudio, 0x77);

    const auto starts = platform.Requests(SimRequestKind::StartTalk);
    ASSERT_EQ(starts.size(), 4u);
    // The record holds the answer that was given, whether it was pushed, like this -5, or a
    // default id, like the 1 of the fourth start.
    EXPECT_EQ(starts[0].result, -5);
    EXPECT_EQ(starts[3].result, 1);

    // A refused registration registers nothing.
    platform.PushResult(SimRequestKind::AddCallback, -9);
    EXPECT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), -9);
    // The callback must not be registered when the caller was told that AddCallback failed.
    EXPECT_EQ(platform.CallbackCount(), 0u);
}

// A long run cannot fill the memory: the record keeps the newest requests up to its limit and
// counts the ones it let go; Reset forgets everything a script left behind.
TEST_F(Scripted, RecordIsBoundedAndResetForgetsTheScript) {
    platform.SetRequestLimit(3);
    for (int i = 0; i < 5; ++i) pTalk->PauseTalk(i);
    auto requests = platform.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Sessions 0 to 4 were paused under a limit of 3, so 0 and 1 were let go and 2, 3 and 4
    // remain.
    EXPECT_EQ(requests.front().sessionId, 2);  // the newest three
    EXPECT_EQ(requests.back().sessionId, 4);
    EXPECT_EQ(platform.DroppedRequests(), 2u);
    platform.SetRequestLimit(1);  // a lower limit lets go at once
    EXPECT_EQ(platform.Requests().size(), 1u);
    // The two dropped earlier and the two that the lower limit pushed out just now.
    EXPECT_EQ(platform.DroppedRequests(), 4u);
    platform.ClearRequests();
    // Clearing the record also sets the count of dropped requests back to 0.
    EXPECT_EQ(platform.DroppedRequests(), 0u);
    platform.SetRequestLimit(0);  // nothing kept, still counted
    pTalk->PauseTalk(9);
    EXPECT_TRUE(platform.Requests().empty());
    EXPECT_EQ(platform.DroppedRequests(), 1u);
    // Makes room for the requests of the second half, which checks what Reset forgets.
    platform.SetRequestLimit(100);

    // Uses up id 0, so that getting 0 again after the Reset shows that the ids were restarted.
    EXPECT_EQ(pTalk->StartTalk("a", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    platform.PushResult(SimRequestKind::StartTalk, 40);
    platform.PushResult(SimRequestKind::StopTalk, -1);
    platform.ClearPushedResults();
    // The pushed -1 was cleared, so the stop gets its default answer.
    EXPECT_EQ(pTalk->StopTalk("a", 0, 0), 0);
    // Left unused on purpose, as are the module switched off and the audio value set below: Reset
    // has to undo all three.
    platform.PushResult(SimRequestKind::StartTalk, 41);
    platform.SetModuleAvailable(Plexa::PLEXA_MODULE_EXTRA, false);
    platform.SetAudioCallbackValue(0x77);
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);

    platform.Reset();
    EXPECT_TRUE(platform.Requests().empty());
    EXPECT_EQ(pTalk->StartTalk("a", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);  // 41 is gone, ids from 0 again
    EXPECT_NE(platform.GetFuncModule(Plexa::PLEXA_MODULE_EXTRA), nullptr);
    // The built-in value is back in place of the 0x77 set above.
    EXPECT_EQ(platform.AudioCallbackValue(), 0x5EED0A0D);
    EXPECT_EQ(platform.CallbackCount(), 1u);  // registrations stay
}

TEST_F(Scripted, DeliverRunsOnAPlatformThreadAndReturnsAfterTheCallback) {
    // Shared by the callback on a platform thread and the releaser thread. The mutex guards the
    // fields, and the one condition variable signals both entering and release.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool bEntered = false;
        bool bRelease = false;
        bool bFinished = false;
        std::thread::id thread;
    } gate;
    std::atomic<bool> bDeliverReturned{false};
    // Captures nothing, so that it converts to the plain function pointer AddCallback takes; the
    // gate reaches it through pUser.
    auto callback = [](int32_t, Plexa::PlexaCBMessage*, void* pUser) -> int32_t {
        Gate& g = *static_cast<Gate*>(pUser);
        std::unique_lock<std::mutex> lock(g.mutex);
        g.thread = std::this_thread::get_id();
        g.bEntered = true;
        g.cv.notify_all();
        // Holds the delivery inside the callback until the releaser has looked whether
        // DeliverCommand came back too early.
        g.cv.wait(lock, [&] { return g.bRelease; });
        g.bFinished = true;
        return 0;
    };
    ASSERT_EQ(pTalk->AddCallback(callback, &gate), 0);
    // Starts with the value that fails the test, so the check below passes only if the releaser
    // really looked.
    bool bReturnedWhileInside = true;
    // DeliverCommand blocks the test thread until the callback is done, so another thread has to
    // open the gate or the test would hang.
    std::thread releaser([&] {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.cv.wait(lock, [&] { return gate.bEntered; });
        // The callback is still waiting at this point, so a true here would mean that the delivery
        // returned before its callback had finished.
        bReturnedWhileInside = bDeliverReturned.load();
        gate.bRelease = true;
        gate.cv.notify_all();
    });
    platform.DeliverCommand(999, 1, 2);
    bDeliverReturned = true;
    releaser.join();
    EXPECT_FALSE(bReturnedWhileInside);
    std::lock_guard<std::mutex> lock(gate.mutex);
    EXPECT_TRUE(gate.bFinished);
    // The callback ran on a thread of the platform and not on the one that asked for the delivery.
    EXPECT_NE(gate.thread, std::this_thread::get_id());
}

TEST_F(Scripted, EachDeliveryBuildsItsMessageClass) {
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);
    EXPECT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);  // kept once
    EXPECT_EQ(platform.CallbackCount(), 1u);

    // The 7 arrives as the sequence, where start results carry their session id, and the last
    // three arguments become the three values checked below.
    platform.DeliverStartResult(7, 0, 1, 16, 8000);
    platform.DeliverStopResult(8, -3);
    platform.DeliverTalkException(0, 9, -4, "dev", "broke");
    platform.DeliverRtspDisconnect(10, -5);
    platform.DeliverCommand(555, 11, -6);
    platform.DeliverNull(12);
    // A message the test built itself goes out as its own class too, with the second argument of
    // Deliver passed along as the callback's parameter.
    Plexa::TalkExpctionMsg own;
    own.m_nScope = 1;
    own.sessionId = 13;
    // One character is enough, because the constructor zeroed the rest of the field and so ends
    // the text.
    own.m_szDevice[0] = 'x';
    platform.Deliver(own, 14);

    const auto got = recorder.Messages();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].strClass, "start");
    EXPECT_EQ(got[0].nCmd, 402);
    EXPECT_EQ(got[0].nSequence, 7);
    EXPECT_EQ(got[0].nValues[0], 1);
    EXPECT_EQ(got[0].nValues[1], 16);
    EXPECT_EQ(got[0].nValues[2], 8000);
    EXPECT_EQ(got[1].strClass, "stop");
    EXPECT_EQ(got[1].nCmd, 403);
    EXPECT_EQ(got[1].nSessionId, 8);
    EXPECT_EQ(got[1].nRetVal, -3);
    EXPECT_EQ(got[2].strClass, "exception");
    EXPECT_EQ(got[2].nCmd, 406);
    EXPECT_EQ(got[2].nScope, 0);
    EXPECT_EQ(got[2].nSessionId, 9);
    EXPECT_EQ(got[2].nRetVal, -4);
    EXPECT_EQ(got[2].strDevice, "dev");
    EXPECT_EQ(got[2].strDescription, "broke");
    EXPECT_EQ(got[3].strClass, "disconnect");
    EXPECT_EQ(got[3].nCmd, 83);
    EXPECT_EQ(got[3].nSessionId, 10);
    EXPECT_EQ(got[4].strClass, "plain");
    EXPECT_EQ(got[4].nCmd, 555);
    EXPECT_EQ(got[4].nSequence, 11);
    EXPECT_EQ(got[4].nRetVal, -6);
    // With no message to read, the parameter 12 is all that a null delivery carries.
    EXPECT_TRUE(got[5].bNull);
    EXPECT_EQ(got[5].nCbParam, 12);
    EXPECT_EQ(got[6].strClass, "exception");
    EXPECT_EQ(got[6].nSessionId, 13);
    EXPECT_EQ(got[6].strDevice, "x");
    EXPECT_EQ(got[6].nCbParam, 14);
    // Nothing was ever delivered by a request itself.
    for (const auto& received : got) EXPECT_NE(received.thread, std::this_thread::get_id());
}

TEST_F(Scripted, ManyStartResultsComeInOrderFromOnePlatformThread) {
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);
    // Sends fifty start results for the sessions 100 to 149, each with the result -4, in a single
    // call.
    platform.DeliverStartResults(100, 50, -4);
    const auto got = recorder.Messages();
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(got[i].nCmd, 402);
        EXPECT_EQ(got[i].nSequence, 100 + i);
        EXPECT_EQ(got[i].nRetVal, -4);
        // Compared with the first one, so a run that was split over several threads would fail
        // here.
        EXPECT_EQ(got[i].thread, got[0].thread);
    }
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
}

TEST_F(Scripted, ExceptionTextsAreCutToTheirFields) {
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);
    const std::string strDevice(100, 'd');
    const std::string strDescription(2000, 'e');
    platform.DeliverTalkException(1, 3, -1, strDevice, strDescription);
    const auto got = recorder.Messages();
    ASSERT_EQ(got.size(), 1u);
    // Of the 100 and 2000 characters passed in, the first 63 and the first 1023 arrive; the rest
    // is cut off instead of running into the next field.
    EXPECT_EQ(got[0].strDevice, strDevice.substr(0, 63));
    EXPECT_EQ(got[0].strDescription, strDescription.substr(0, 1023));
}

TEST_F(Scripted, EveryRegisteredPairIsCalledAndRemovedOnesAreNot) {
    SimTest::Recorder other;
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &other), 0);
    platform.DeliverCommand(1, 0, 0);
    // A pair is the function and the user pointer together. Both recorders share the function, so
    // only the pointer tells which one to remove.
    EXPECT_EQ(pTalk->RemoveCallback(&SimTest::Recorder::Callback, &recorder), 0);
    EXPECT_EQ(platform.CallbackCount(), 1u);
    platform.DeliverCommand(2, 0, 0);
    // The removed recorder saw only the first command, the other one saw both.
    EXPECT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(other.Count(), 2u);
}

TEST_F(Scripted, EveryPairIsCalledOnceHoweverManyAreRegistered) {
    for (size_t nPairs : {1u, 4u, 5u, 9u}) {
        // Made in full size before registering, because the platform keeps pointers to the
        // elements and a growing vector would move them.
        std::vector<SimTest::Recorder> vecRecorders(nPairs);
        for (auto& pairRecorder : vecRecorders) {
            ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &pairRecorder), 0);
        }
        platform.DeliverStartResults(10, 2, 0);
        platform.DeliverCommand(1, 0, 0);
        for (size_t i = 0; i < nPairs; ++i) {
            const auto got = vecRecorders[i].Messages();
            // Each pair gets the two start results, 10 and 11, and then the command. A pair called
            // twice would have more, a pair left out fewer.
            ASSERT_EQ(got.size(), 3u) << nPairs << " pairs, pair " << i;
            EXPECT_EQ(got[0].nSequence, 10);
            EXPECT_EQ(got[1].nSequence, 11);
            EXPECT_EQ(got[2].nCmd, 1);
        }
        // The platform lives on into the next pass but these recorders do not, so each pair has to
        // be removed before the vector goes.
        for (auto& pairRecorder : vecRecorders) {
            ASSERT_EQ(pTalk->RemoveCallback(&SimTest::Recorder::Callback, &pairRecorder), 0);
        }
    }
}

// A callback may keep a reference to a start result of a run: what it keeps is never filled
// again for a later result.
TEST_F(Scripted, AStartResultACallbackKeptStaysAsDelivered) {
    using Kept = std::vector<tesk::TeskRefPtr<Plexa::PlexaCBMessage>>;
    const Plexa::PlexaCallbackFn keepEvenOnes = [](int32_t, Plexa::PlexaCBMessage* pMsg, void* pUser) -> int32_t {
        // Building a counted pointer from pMsg adds a reference, which keeps the message alive
        // after the callback has returned.
        if (pMsg->m_sequence % 2 == 0) static_cast<Kept*>(pUser)->emplace_back(pMsg);
        return 0;
    };
    Kept vecKept;
    ASSERT_EQ(pTalk->AddCallback(keepEvenOnes, &vecKept), 0);
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);
    // Sends the sequences 20 to 25, of which 20, 22 and 24 are kept.
    platform.DeliverStartResults(20, 6, -3);
    ASSERT_EQ(vecKept.size(), 3u);
    for (size_t i = 0; i < vecKept.size(); ++i) {
        EXPECT_EQ(vecKept[i]->m_cmd, 402);
        // If a kept message were filled again for the next result, the first one would show 21 or
        // more here instead of 20.
        EXPECT_EQ(vecKept[i]->m_sequence, 20 + 2 * static_cast<int32_t>(i));
        EXPECT_EQ(vecKept[i]->m_retVal, -3);
    }
    const auto got = recorder.Messages();
    ASSERT_EQ(got.size(), 6u);
    // The results that nobody kept must come through unchanged as well, in order and without gaps.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i].nSequence, 20 + i);
    // vecKept is a local while the platform belongs to the fixture and outlives it, so the pair is
    // taken out before the vector goes.
    EXPECT_EQ(pTalk->RemoveCallback(keepEvenOnes, &vecKept), 0);
}

// A platform made to deliver on the caller (the fuzzers'): every delivery, single or many, runs
// the registered callbacks on the calling thread before it returns, and removed pairs are not
// called.
TEST(ScriptedOnCaller, DeliveriesRunOnTheCallingThread) {
    Sim::SimLiveConfig config;
    config.deliverOnCaller = true;
    Sim::SimPlatform platform(Sim::SimPlatform::Mode::Scripted, config);
    auto* pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(platform.GetFuncModule(Plexa::PLEXA_MODULE_TALK));
    ASSERT_NE(pTalk, nullptr);
    SimTest::Recorder recorder, removed;
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &recorder), 0);
    ASSERT_EQ(pTalk->AddCallback(&SimTest::Recorder::Callback, &removed), 0);
    // Removed before the first delivery, so it must end with no messages at all.
    ASSERT_EQ(pTalk->RemoveCallback(&SimTest::Recorder::Callback, &removed), 0);
    platform.DeliverStopResult(7, -2);
    platform.DeliverStartResults(100, 3, 0);
    platform.DeliverNull();
    const auto got = recorder.Messages();
    // One stop result, three start results and the null message: indexes 1 to 3 hold the sequences
    // 100 to 102, and the null one comes last at 4.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].nCmd, 403);
    EXPECT_EQ(got[1].nSequence, 100);
    EXPECT_EQ(got[3].nSequence, 102);
    EXPECT_TRUE(got[4].bNull);
    // The opposite of the fixture tests, where a callback must never run on the thread of the
    // test.
    for (const auto& received : got) EXPECT_EQ(received.thread, std::this_thread::get_id());
    EXPECT_EQ(removed.Count(), 0u);
}

}  // namespace
