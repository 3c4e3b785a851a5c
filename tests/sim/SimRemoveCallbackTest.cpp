// The platform's promise: once RemoveCallback has returned, the pair is never called again, even
// with deliveries in flight on other platform threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "plexa/PlexaInterface.h"
#include "sim/SimPlatform.h"

namespace {

constexpr int kInFlight = 3;

// A callback that counts its calls, notes calls that overlap a finished RemoveCallback, and
// (while closed) holds every call until the test opens it.
struct GatedPair {
    std::mutex mutex;
    std::condition_variable cv;
    int nEntered = 0;
    bool bOpen = true;
    std::atomic<int> nCalls{0};
    std::atomic<bool> bRemoveReturned{false};
    std::atomic<int> nCallsSeenAfterRemove{0};

    static int32_t Callback(int32_t, Plexa::PlexaCBMessage*, void* pUser) {
        GatedPair& self = *static_cast<GatedPair*>(pUser);
        self.nCalls++;
        if (self.bRemoveReturned) self.nCallsSeenAfterRemove++;
        std::unique_lock<std::mutex> lock(self.mutex);
        ++self.nEntered;
        self.cv.notify_all();
        self.cv.wait(lock, [&] { return self.bOpen; });
        lock.unlock();
        if (self.bRemoveReturned) self.nCallsSeenAfterRemove++;  // RemoveCallback returned while inside
        return 0;
    }
    bool WaitEntered(int nCount) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return nEntered >= nCount; });
    }
    void SetOpen(bool bSet) {
        std::lock_guard<std::mutex> lock(mutex);
        bOpen = bSet;
        cv.notify_all();
    }
};

struct RemoveCallback : ::testing::Test {
    Sim::SimPlatform platform{Sim::SimPlatform::Mode::Scripted, Config()};
    Plexa::IPlexaTalkModule* pTalk =
        dynamic_cast<Plexa::IPlexaTalkModule*>(platform.GetFuncModule(Plexa::PLEXA_MODULE_TALK));
    std::vector<std::thread> vecDeliverers;

    static Sim::SimLiveConfig Config() {
        Sim::SimLiveConfig config;
        config.threads = kInFlight + 1;
        return config;
    }
    void DeliverOnThreads(int nCount) {
        for (int i = 0; i < nCount; ++i) vecDeliverers.emplace_back([this] { platform.DeliverCommand(1, 0, 0); });
    }
    void JoinDeliverers() {
        for (std::thread& thread : vecDeliverers) thread.join();
        vecDeliverers.clear();
    }
    bool WaitCallbackCount(size_t nCount) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (platform.CallbackCount() != nCount) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_F(RemoveCallback, WaitsForTheCallsOfThePairInFlight) {
    GatedPair pair;
    pair.SetOpen(false);
    ASSERT_EQ(pTalk->AddCallback(&GatedPair::Callback, &pair), 0);
    DeliverOnThreads(kInFlight);
    ASSERT_TRUE(pair.WaitEntered(kInFlight));

    std::thread remover([&] {
        pTalk->RemoveCallback(&GatedPair::Callback, &pair);
        pair.bRemoveReturned = true;
    });
    ASSERT_TRUE(WaitCallbackCount(0));  // the removal has begun
    EXPECT_FALSE(pair.bRemoveReturned);
    pair.SetOpen(true);
    remover.join();
    JoinDeliverers();
    EXPECT_EQ(pair.nCallsSeenAfterRemove, 0);

    DeliverOnThreads(2);
    JoinDeliverers();
    EXPECT_EQ(pair.nCalls, kInFlight);
}

TEST_F(RemoveCallback, DeliveriesAlreadyUnderwaySkipTheRemovedPair) {
    // The deliveries are held in the first pair while the second is removed; they have seen the
    // second pair registered, and must not call it once its removal has returned.
    GatedPair holder;
    GatedPair removed;
    holder.SetOpen(false);
    ASSERT_EQ(pTalk->AddCallback(&GatedPair::Callback, &holder), 0);
    ASSERT_EQ(pTalk->AddCallback(&GatedPair::Callback, &removed), 0);
    DeliverOnThreads(kInFlight);
    ASSERT_TRUE(holder.WaitEntered(kInFlight));

    // This platform waits only for the removed pair's own calls, so this returns at once.
    pTalk->RemoveCallback(&GatedPair::Callback, &removed);
    removed.bRemoveReturned = true;
    holder.SetOpen(true);
    JoinDeliverers();
    EXPECT_EQ(removed.nCalls, 0);
    EXPECT_EQ(holder.nCalls, kInFlight);
}

TEST_F(RemoveCallback, ManyDeliveriesAgainstAConcurrentRemove) {
    // No gate: deliveries race the removal on every platform thread; ThreadSanitizer and the
    // counter check the outcome.
    GatedPair pair;
    ASSERT_EQ(pTalk->AddCallback(&GatedPair::Callback, &pair), 0);
    std::atomic<bool> bGo{false};
    for (int i = 0; i < kInFlight; ++i) {
        vecDeliverers.emplace_back([&] {
            while (!bGo) std::this_thread::yield();
            for (int n = 0; n < 200; ++n) platform.DeliverCommand(1, 0, 0);
        });
    }
    bGo = true;
    ASSERT_TRUE(pair.WaitEntered(10));
    pTalk->RemoveCallback(&GatedPair::Callback, &pair);
    pair.bRemoveReturned = true;
    const int nAtRemove = pair.nCalls;
    JoinDeliverers();
    EXPECT_EQ(pair.nCallsSeenAfterRemove, 0);
    EXPECT_EQ(pair.nCalls, nAtRemove);
}

}  // namespace

