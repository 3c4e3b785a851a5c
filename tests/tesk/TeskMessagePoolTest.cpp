#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tesk/TeskMessagePool.h"
#include "TestSync.h"
#include "tesk/TeskMessageQueue.h"

namespace {

using tesk::TeskMessage;
using tesk::TeskMessagePool;
using tesk::TeskRefPtr;

std::atomic<int> g_nLiveMsgs{0};

// Counts its constructions and destructions: a pool constructs each object once and destroys it
// only with the pool.
class PoolMsg : public TeskMessage {
public:
    PoolMsg() : TeskMessage(5) { g_nLiveMsgs.fetch_add(1); }
    int m_nValue = 0;

protected:
    ~PoolMsg() override { g_nLiveMsgs.fetch_sub(1); }
};

using Pool = TeskMessagePool<PoolMsg>;

class MessagePoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(g_nLiveMsgs.load(), 0); }
    void TearDown() override { EXPECT_EQ(g_nLiveMsgs.load(), 0) << "every object destroyed with its pool"; }
};

TEST_F(MessagePoolTest, AnObjectComesBackOnlyWhenItsLastReferenceGoes) {
    TeskRefPtr<Pool> pPool(new Pool());
    PoolMsg* pFirst = pPool->Take();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->refcount(), 0) << "taken as a new message: nobody holds it yet";
    pFirst->m_nValue = 41;

    TeskRefPtr<PoolMsg> pHeld(pFirst);
    TeskRefPtr<PoolMsg> pAlsoHeld(pFirst);
    pHeld.reset();
    // One reference is still out: whatever else is taken, never this one.
    std::vector<TeskRefPtr<PoolMsg>> vecOthers;
    for (int i = 0; i < 100; ++i) {
        vecOthers.emplace_back(pPool->Take());
        ASSERT_NE(vecOthers.back().get(), pFirst);
    }
    vecOthers.clear();
    const uint32_t nMade = pPool->Size();

    pAlsoHeld.reset();  // the last reference: back in the pool, unchanged
    std::vector<TeskRefPtr<PoolMsg>> vecAgain;
    for (uint32_t i = 0; i < nMade; ++i) vecAgain.emplace_back(pPool->Take());
    const auto itAgain = std::find(vecAgain.begin(), vecAgain.end(), pFirst);
    ASSERT_NE(itAgain, vecAgain.end()) << "given back when its last reference went";
    EXPECT_EQ((*itAgain)->m_nValue, 41) << "the taker sets what it uses";
    EXPECT_EQ((*itAgain)->refcount(), 1);
    EXPECT_EQ(pPool->Size(), nMade) << "nothing new made while objects were free";
}

// The owner lets go while objects are out (queued, held): the pool stays until the last of them
// comes back, then goes with every object it made.
TEST_F(MessagePoolTest, OutlivesItsOwnerUntilTheLastObjectIsBack) {
    TeskRefPtr<Pool> pPool(new Pool());
    std::vector<TeskRefPtr<PoolMsg>> vecOut;
    for (int i = 0; i < 10; ++i) vecOut.emplace_back(pPool->Take());
    const int nMade = static_cast<int>(pPool->Size());
    vecOut.resize(3);  // seven back, three still out
    pPool.reset();
    EXPECT_EQ(g_nLiveMsgs.load(), nMade);
    vecOut.resize(1);
    EXPECT_EQ(g_nLiveMsgs.load(), nMade);
    vecOut.clear();
    EXPECT_EQ(g_nLiveMsgs.load(), 0);
}

// Objects given back inside a give-back batch wait in the batch's chains: free for takers once it
// closes (taking as many again makes nothing new), and a pool whose owner let go meanwhile goes
// with the last of them when the batch hands them back.
TEST_F(MessagePoolTest, WhatABatchGivesBackIsFreeOnceItClosesAndTheLastOneTakesAClosedPool) {
    TeskRefPtr<Pool> pPool(new Pool());
    std::vector<TeskRefPtr<PoolMsg>> vecOut;
    for (int i = 0; i < 100; ++i) vecOut.emplace_back(pPool->Take());  // more than one chain's worth
    const uint32_t nMade = pPool->Size();
    {
        tesk::TeskPoolGiveBatch batch;
        vecOut.clear();
    }
    for (uint32_t i = 0; i < nMade; ++i) vecOut.emplace_back(pPool->Take());
    EXPECT_EQ(pPool->Size(), nMade) << "everything the batch gave back was free again";

    const int nLive = g_nLiveMsgs.load();
    {
        tesk::TeskPoolGiveBatch batch;
        vecOut.clear();  // into the batch's chains
        pPool.reset();   // the owner goes: the pool waits for its objects
        EXPECT_EQ(g_nLiveMsgs.load(), nLive);
    }
    EXPECT_EQ(g_nLiveMsgs.load(), 0) << "the batch's hand-back took the pool with its last object";
}

// One thread gives back objects of three pools to one shard in one batch, interleaved: a batch
// keeps chains of two pools a shard, so the third one's objects take a chain's place again and
// again. Every object of every pool is free once the batch closes.
TEST_F(MessagePoolTest, ABatchGivingBackThreePoolsInterleavedFreesEveryObject) {
    TeskRefPtr<Pool> apPools[3] = {TeskRefPtr<Pool>(new Pool()), TeskRefPtr<Pool>(new Pool()),
                                   TeskRefPtr<Pool>(new Pool())};
    std::vector<TeskRefPtr<PoolMsg>> vecOut;
    for (int i = 0; i < 300; ++i) vecOut.emplace_back(apPools[i % 3]->Take());
    uint32_t anMade[3];
    for (int p = 0; p < 3; ++p) anMade[p] = apPools[p]->Size();
    {
        tesk::TeskPoolGiveBatch batch;
        vecOut.clear();
    }
    for (int p = 0; p < 3; ++p) {
        std::vector<TeskRefPtr<PoolMsg>> vecAgain;
        for (uint32_t i = 0; i < anMade[p]; ++i) vecAgain.emplace_back(apPools[p]->Take());
        EXPECT_EQ(apPools[p]->Size(), anMade[p]) << "pool " << p << ": every object it gave back was free again";
    }
}

// Reserve makes the objects a known number of takers will hold at once: taking that many grows
// the pool no further.
TEST_F(MessagePoolTest, AReservedPoolHoldsThatManyOutWithoutGrowing) {
    TeskRefPtr<Pool> pPool(new Pool());
    constexpr uint32_t kOut = 5000;
    ASSERT_TRUE(pPool->Reserve(kOut));
    EXPECT_EQ(pPool->Size(), kOut);
    std::vector<TeskRefPtr<PoolMsg>> vecOut;
    std::vector<std::thread> takers;
    std::mutex mutexOut;
    for (int t = 0; t < 4; ++t) {
        takers.emplace_back([&] {
            std::vector<TeskRefPtr<PoolMsg>> vecMine;
            for (uint32_t n = 0; n < kOut / 4; ++n) vecMine.emplace_back(pPool->Take());
            std::lock_guard<std::mutex> lock(mutexOut);
            for (auto& p : vecMine) vecOut.push_back(std::move(p));
        });
    }
    for (auto& t : takers) t.join();
    EXPECT_EQ(pPool->Size(), kOut);
    ASSERT_TRUE(pPool->Reserve(kOut / 2));
    EXPECT_EQ(pPool->Size(), kOut) << "a pool holding enough makes none";
}

class CountingQueue : public tesk::TeskMessageQueue {
public:
    CountingQueue() : TeskMessageQueue(1, 0) {}
    void OnMessage(TeskMessage* pMsg) override {
        m_bHeld = m_bHold.load();
        EXPECT_TRUE(tesk_test::WaitUntil([this] { return !m_bHold.load(); }));
        m_nSum += static_cast<PoolMsg*>(pMsg)->m_nValue;
    }
    long long m_nSum = 0;  // the worker's, read after WaitAllIdle
    std::atomic<bool> m_bHold{false};  // the worker waits inside its dispatch while set
    std::atomic<bool> m_bHeld{false};  // a dispatch began while m_bHold was set
};

// The use it is made for: producer threads take, fill and push, the worker's release gives each
// object back. Every value arrives once; the pool grows only to what was out at once, and a
// steady flow makes nothing new.
TEST_F(MessagePoolTest, ProducersTakeWhileTheWorkerGivesBack) {
    TeskRefPtr<Pool> pPool(new Pool());
    TeskRefPtr<CountingQueue> pQueue(new CountingQueue());
    ASSERT_EQ(pQueue->Start(), 0);
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    auto produce = [&](int nThreads, int nPerProducer) {
        std::vector<std::thread> producers;
        for (int p = 0; p < nThreads; ++p) {
            producers.emplace_back([&, nPerProducer] {
                for (int n = 1; n <= nPerProducer; ++n) {
                    PoolMsg* pMsg = pPool->Take();
                    ASSERT_NE(pMsg, nullptr);
                    ASSERT_EQ(pMsg->refcount(), 0) << "an object handed out twice";
                    pMsg->m_nValue = n;
                    ASSERT_EQ(pQueue->PushMsg(pMsg), 0);
                }
            });
        }
        for (auto& t : producers) t.join();
    };
    // The worker held in its first dispatch: every object taken stays out, so that the most out
    // at once is known. The pool grows by a quarter only when every object is out: it ends up
    // holding at least that many and at most a quarter (and one step of 8) more. One taker, so
    // that no taker can miss an object another is about to find.
    constexpr int kHeld = 8000;
    constexpr uint32_t kOut = kHeld;
    pQueue->m_bHold = true;
    produce(1, kHeld);
    ASSERT_TRUE(tesk_test::WaitUntil([&] { return pQueue->m_bHeld.load(); }));
    EXPECT_GE(pPool->Size(), kOut);
    EXPECT_LE(pPool->Size(), kOut + kOut / 4 + 8) << "the pool grew past what was out at once";
    pQueue->m_bHold = false;
    tesk::TeskMessageQueue::WaitAllIdle();
    const long long nHeldSum = static_cast<long long>(kHeld) * (kHeld + 1) / 2;
    EXPECT_EQ(pQueue->m_nSum, nHeldSum);
    pQueue->m_nSum = 0;

    // Then a flood with the worker giving back while the producers take.
    produce(kProducers, kPerProducer);
    tesk::TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(pQueue->m_nSum, static_cast<long long>(kProducers) * kPerProducer * (kPerProducer + 1) / 2);
    const uint32_t nMade = pPool->Size();

    // Steady state: a second round with the worker keeping up makes nothing new.
    for (int n = 0; n < 1000; ++n) {
        PoolMsg* pMsg = pPool->Take();
        pMsg->m_nValue = 0;
        ASSERT_EQ(pQueue->PushMsg(pMsg), 0);
        tesk::TeskMessageQueue::WaitAllIdle();
    }
    EXPECT_EQ(pPool->Size(), nMade);
    pQueue->Stop();
}

}  // namespace
