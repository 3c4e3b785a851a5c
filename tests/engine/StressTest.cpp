// Many application threads and platform deliveries at once, with listeners calling back into
// the component: nothing may crash, deadlock or leave the engine in a state it cannot leave.
// Seeded, bounded; ThreadSanitizer and AddressSanitizer builds run it too.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using vtest::EventKind;

// Calls back into the component from inside each notification, while other threads use it and the
// platform goes on delivering. A lock held by the engine across a notification and needed again by
// one of these calls would show up as a deadlock.
class ReentrantListener : public vtest::RecordingListener {
public:
    explicit ReentrantListener(Orvo::IVoxlaneComponent* pComponent) : m_pComponent(pComponent) {
        // The stored lambda captures this, so the object must stay at its address for as long as
        // it is registered.
        m_onEvent = [this](const vtest::ListenerEvent& event) {
            int nResult = 0;
            m_pComponent->GetTalkCamID();
            m_pComponent->RunStatus();
            m_pComponent->GetCurSoundTalkResult(event.sessionId, &nResult);
            // The session id decides who acts, which mixes both paths: session 9 is stopped from
            // its own start result, session 10 is left to the other threads.
            if (event.kind == EventKind::Start && (event.sessionId % 3) == 0) {
                m_pComponent->StopTalk(event.cameraid.c_str(), 1);
            }
            // Only every fifth interrupted session starts a new talk, so that interruptions do not
            // always breed another start.
            if (event.kind == EventKind::Interrupted && (event.sessionId % 5) == 0) {
                m_pComponent->StartTalk("from-listener", 1, 1, 0, 0);
            }
        };
    }

private:
    Orvo::IVoxlaneComponent* m_pComponent;
};

TEST(Stress, ConcurrentOperationsAndDeliveries) {
    Sim::SimPlatform sim;
    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    ASSERT_EQ(pComponent->Init(&sim), 0);
    ReentrantListener shared(pComponent);
    ASSERT_EQ(pComponent->AddListen(&shared, -1), 0);

    constexpr int kAppThreads = 4;
    constexpr int kOps = 1500;
    std::atomic<int> nLastSession{0};
    std::atomic<bool> bDone{false};
    // All application threads draw from the same five ids, so they keep meeting on the same
    // camera. The two device ids also serve as plain talk cameras, which mixes single talks with
    // device-to-device ones.
    const char* kCameras[] = {"cam-0", "cam-1", "cam-2", "dev-a", "dev-b"};

    auto app = [&](unsigned nSeed) {
        std::mt19937 rng(nSeed);
        ReentrantListener own(pComponent);
        bool bOwnAdded = false;
        for (int i = 0; i < kOps; ++i) {
            const char* cam = kCameras[rng() % 5];
            int nSrc = 0, nDst = 0, nResult = 0;
            switch (rng() % 12) {
                case 0:
                case 1: {
                    // Gives the states -1, 0 and 1. The cast comes before the subtraction because
                    // the generator's result is unsigned and 0 - 1 would wrap round.
                    const int n = pComponent->StartTalk(cam, 1, 1, 0, static_cast<int>(rng() % 3) - 1);
                    // Negative values are error codes. Storing one would aim the platform threads
                    // at sessions that never existed.
                    if (n >= 0) nLastSession = n;
                    break;
                }
                case 2: pComponent->StopTalk(cam, 1); break;
                case 3: pComponent->PauseTalk(nLastSession); pComponent->ResumeTalk(nLastSession); break;
                case 4: pComponent->AddBroadCastCam(cam, 1); break;
                case 5:
                    // A broadcast start reports 0 and no session id, so the target is just moved
                    // on by one. Reading and writing are two separate steps, but a lost update
                    // does not matter, as the value only serves as an aim.
                    if (pComponent->StartBroadCast(1, 0, 0) == 0) nLastSession = nLastSession + 1;
                    break;
                case 6: pComponent->StopBroadCast(); break;
                case 7:
                    if (pComponent->StartDevToDevTalk("dev-a", "dev-b", &nSrc, &nDst, 0) == 0) nLastSession = nSrc;
                    break;
                case 8: pComponent->StopDevToDevTalk("dev-a", "dev-b"); break;
                case 9:
                    if (bOwnAdded) pComponent->DeleteListen(&own, 0);
                    else pComponent->AddListen(&own, static_cast<int>(rng() % 2));
                    bOwnAdded = !bOwnAdded;
                    break;
                case 10: pComponent->GetCurSoundTalkResult(nLastSession, &nResult); break;
                default: pComponent->GetTalkCamID(); pComponent->RunStatus(); break;
            }
        }
        if (bOwnAdded) pComponent->DeleteListen(&own, 0);  // before it goes out of scope
    };
    auto platform = [&](unsigned nSeed) {
        std::mt19937 rng(nSeed);
        while (!bDone) {
            // Aims at one of the four latest ids: with 10 stored, 7 to 10. Early on this can be
            // negative or already ended, which tests deliveries for unknown sessions under load.
            const int nSession = nLastSession - static_cast<int>(rng() % 4);
            switch (rng() % 6) {
                case 0:
                case 1: sim.DeliverStartResult(nSession, rng() % 4 == 0 ? -5 : 0); break;
                case 2: sim.DeliverStopResult(nSession, 0); break;
                // One exception in four has scope 0 and so hits all sessions at once, whatever id
                // it carries.
                case 3: sim.DeliverTalkException(rng() % 4 == 0 ? 0 : 1, nSession, -8); break;
                case 4: sim.DeliverRtspDisconnect(nSession, -9); break;
                default: sim.DeliverCommand(500, nSession, 0); break;
            }
        }
    };

    std::vector<std::thread> vecPlatform;
    // Every thread has its own seed, 100 and 101 here and 1 to 4 for the application threads. The
    // draws are repeatable, the interleaving is not.
    for (unsigned i = 0; i < 2; ++i) vecPlatform.emplace_back(platform, 100 + i);
    std::vector<std::thread> vecApp;
    for (unsigned i = 0; i < kAppThreads; ++i) vecApp.emplace_back(app, 1 + i);
    // The application threads end first while deliveries still run; only then does bDone stop the
    // platform threads, which would otherwise loop for ever.
    for (auto& t : vecApp) t.join();
    bDone = true;
    for (auto& t : vecPlatform) t.join();
    vtest::Settle();

    const int nStatus = pComponent->RunStatus();
    // Timing decides which state is left, so all three valid ones pass; an error code does not.
    EXPECT_TRUE(nStatus == 0 || nStatus == 1 || nStatus == 2) << nStatus;
    // Whatever state the storm left, the application can always get back to idle.
    pComponent->StopBroadCast();
    // A talk may still be running here, and the detach must succeed all the same.
    EXPECT_EQ(pComponent->DetachComponent(), 0);
    EXPECT_EQ(pComponent->Init(&sim), 0);
    EXPECT_EQ(pComponent->RunStatus(), 0);
    EXPECT_GE(pComponent->StartTalk("after", 1, 1, 0, 0), 0);
    EXPECT_EQ(pComponent->DetachComponent(), 0);
    // Guards against an empty storm: without a single notification the re-entrant calls would
    // never have been tried.
    EXPECT_GT(shared.Events().size(), 0u);
}

}  // namespace
