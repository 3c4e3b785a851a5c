#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TestSync.h"
#include "tesk/TeskMessageQueue.h"

namespace {

using tesk::TeskMessage;
using tesk::TeskMessageQueue;
using tesk::TeskRefPtr;
using tesk_test::Gate;
using tesk_test::WaitUntil;

// A message that counts its destruction, so tests see every reference released.
class CountedMsg : public TeskMessage {
public:
    CountedMsg(int32_t nType, int nValue, std::atomic<int>* pDtors) : TeskMessage(nType), m_nValue(nValue), m_pDtors(pDtors) {}
    const int m_nValue;

protected:
    ~CountedMsg() override { m_pDtors->fetch_add(1); }

private:
    std::atomic<int>* m_pDtors;
};

// A queue whose dispatch runs a test-supplied function; it records what it dispatched.
class TestQueue : public TeskMessageQueue {
public:
    TestQueue() : TeskMessageQueue(1, 16) {}
    std::function<void(TestQueue*, CountedMsg*)> m_fnOnMessage;

    void OnMessage(TeskMessage* pMsg) override {
        auto* pCounted = static_cast<CountedMsg*>(pMsg);
        {
            std::lock_guard<std::mutex> lock(m_mutexSeen);
            m_vecSeen.push_back(pCounted->m_nValue);
        }
        if (m_fnOnMessage) m_fnOnMessage(this, pCounted);
    }
    std::vector<int> Seen() {
        std::lock_guard<std::mutex> lock(m_mutexSeen);
        return m_vecSeen;
    }
    bool Asleep() const { return IsWorkerAsleep(); }

private:
    std::mutex m_mutexSeen;
    std::vector<int> m_vecSeen;
};

class MessageQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& q : m_vecQueues) q->Stop();
        m_vecQueues.clear();
        EXPECT_EQ(m_nDtors.load(), m_nCreated.load()) << "every message released once";
    }
    TestQueue* NewQueue() {
        m_vecQueues.emplace_back(new TestQueue());
        return m_vecQueues.back().get();
    }
    CountedMsg* NewMsg(int nValue, int32_t nType = 1) {
        ++m_nCreated;
        return new CountedMsg(nType, nValue, &m_nDtors);
    }
    int Push(TestQueue* q, int nValue) {
        TeskRefPtr<CountedMsg> msg(NewMsg(nValue));
        return q->PushMsg(msg.get());
    }

    std::atomic<int> m_nDtors{0};
    std::atomic<int> m_nCreated{0};
    std::vector<TeskRefPtr<TestQueue>> m_vecQueues;
};

// Four producers, each on a lane of its own, and twelve, sharing lanes.
TEST_F(MessageQueueTest, KeepsPushOrderOfEachProducerAndDispatchesOnTheWorkerOnly) {
    for (int kProducers : {4, 12}) {
        SCOPED_TRACE(kProducers);
        TestQueue* q = NewQueue();
        std::atomic<bool> bWrongThread{false};
        std::atomic<int> nInFlight{0};
        std::atomic<bool> bOverlap{false};
        q->m_fnOnMessage = [&](TestQueue* pQueue, CountedMsg* pMsg) {
            if (!pQueue->IsWorkerThread()) bWrongThread = true;
            if (nInFlight.fetch_add(1) != 0) bOverlap = true;
            if (pMsg->refcount() < 1) bWrongThread = true;
            nInFlight.fetch_sub(1);
        };
        ASSERT_EQ(q->Start(), 0);
        EXPECT_TRUE(q->IsRunning());

        constexpr int kPerProducer = 3000;  // well past the reserved slots
        std::vector<CountedMsg*> vecMsgs;
        for (int i = 0; i < kProducers * kPerProducer; ++i) vecMsgs.push_back(NewMsg(i));
        Gate go;
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                go.Wait();
                for (int n = 0; n < kPerProducer; ++n) {
                    CountedMsg* pMsg = vecMsgs[p * kPerProducer + n];  // count 0: the queue's reference is the only one
                    EXPECT_EQ(q->PushMsg(pMsg), 0);
                }
            });
        }
        go.Open();
        for (auto& t : producers) t.join();
        TeskMessageQueue::WaitAllIdle();

        const std::vector<int> vecSeen = q->Seen();
        ASSERT_EQ(vecSeen.size(), static_cast<size_t>(kProducers * kPerProducer));
        std::vector<int> vecLast(kProducers, -1);
        for (int nValue : vecSeen) {
            const int p = nValue / kPerProducer;
            EXPECT_LT(vecLast[p], nValue) << "producer " << p << " out of order";
            vecLast[p] = nValue;
        }
        EXPECT_FALSE(bWrongThread);
        EXPECT_FALSE(bOverlap);
        EXPECT_EQ(q->QueueSize(), 0u);
        EXPECT_EQ(m_nDtors.load(), m_nCreated.load()) << "released after dispatch";
    }
}

// Pushes ordered across threads keep their order: each thread pushes only once the previous
// thread's push returned (they push onto different lanes), so the dispatch order is the push
// order. Once with the worker keeping up, once with it held at the first message until every
// push is in, so that it takes one backlog interleaved over four lanes and many blocks.
TEST_F(MessageQueueTest, APushAfterAnotherThreadsPushReturnedIsDispatchedAfterIt) {
    for (bool bHeld : {false, true}) {
        SCOPED_TRACE(bHeld ? "worker held" : "worker free");
        TestQueue* q = NewQueue();
        Gate release;
        if (bHeld) {
            q->m_fnOnMessage = [&](TestQueue*, CountedMsg* pMsg) {
                if (pMsg->m_nValue == 0) release.Wait();
            };
        } else {
            release.Open();
        }
        ASSERT_EQ(q->Start(), 0);
        constexpr int kThreads = 4;
        constexpr int kPushes = 4000;
        std::atomic<int> nNext{0};
        auto pusher = [&](int nTurn) {
            for (;;) {
                const int n = nNext.load(std::memory_order_acquire);
                if (n >= kPushes) return;
                if (n % kThreads != nTurn) {
                    std::this_thread::yield();
                    continue;
                }
                EXPECT_EQ(Push(q, n), 0);
                nNext.store(n + 1, std::memory_order_release);
            }
        };
        std::vector<std::thread> others;
        for (int t = 1; t < kThreads; ++t) others.emplace_back(pusher, t);
        pusher(0);
        for (auto& t : others) t.join();
        release.Open();
        TeskMessageQueue::WaitAllIdle();
        const std::vector<int> vecSeen = q->Seen();
        ASSERT_EQ(vecSeen.size(), static_cast<size_t>(kPushes));
        for (int i = 0; i < kPushes; ++i) ASSERT_EQ(vecSeen[static_cast<size_t>(i)], i);
    }
}

// The worker is held inside a dispatch while more messages wait, some already taken in its batch
// and some still pending. Stop from another thread must release them all undispatched, and
// nothing may be dispatched once it returned. Start then runs the queue again.
TEST_F(MessageQueueTest, StopReleasesTakenAndPendingMessagesAndNothingRunsAfterIt) {
    TestQueue* q = NewQueue();
    Gate firstEntered, firstGo, secondEntered, secondGo;
    q->m_fnOnMessage = [&](TestQueue*, CountedMsg* pMsg) {
        if (pMsg->m_nValue == 0) {
            firstEntered.Open();
            firstGo.Wait();
        } else if (pMsg->m_nValue == 1) {
            secondEntered.Open();
            secondGo.Wait();
        }
    };
    ASSERT_EQ(q->Start(), 0);
    ASSERT_EQ(Push(q, 0), 0);
    ASSERT_TRUE(firstEntered.Wait());
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(Push(q, i), 0);  // the worker takes 1..3 in one batch
    EXPECT_EQ(q->QueueSize(), 3u);
    firstGo.Open();
    ASSERT_TRUE(secondEntered.Wait());
    EXPECT_EQ(q->QueueSize(), 0u);
    for (int i = 4; i <= 200; ++i) ASSERT_EQ(Push(q, i), 0);  // still pending, over several blocks of slots

    std::atomic<bool> bStopReturned{false};
    std::thread stopper([&] {
        EXPECT_EQ(q->Stop(), 0);
        bStopReturned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return !q->IsRunning(); }));
    EXPECT_FALSE(bStopReturned.load()) << "Stop returned while a dispatch was running";
    EXPECT_EQ(Push(q, 99), -2);
    secondGo.Open();
    stopper.join();

    EXPECT_EQ(q->Seen(), (std::vector<int>{0, 1}));
    EXPECT_EQ(m_nDtors.load(), m_nCreated.load()) << "every undispatched message released by Stop";
    EXPECT_EQ(q->QueueSize(), 0u);

    // Running again, the queue goes on from where the released messages left its lanes.
    q->m_fnOnMessage = nullptr;
    ASSERT_EQ(q->Start(), 0);
    std::vector<int> vecWanted{0, 1};
    for (int i = 300; i < 450; ++i) {
        ASSERT_EQ(Push(q, i), 0);
        vecWanted.push_back(i);
    }
    TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(q->Seen(), vecWanted);
    EXPECT_EQ(q->Stop(), 0);
    EXPECT_EQ(q->Stop(), 0) << "stopping a stopped queue is harmless";
}

TEST_F(MessageQueueTest, PushWhileNotRunningReleasesAtOnce) {
    TestQueue* q = NewQueue();
    EXPECT_EQ(q->PushMsg(nullptr), -1);

    TeskRefPtr<CountedMsg> held(NewMsg(1));
    EXPECT_EQ(q->PushMsg(held.get()), -2);  // never started
    EXPECT_EQ(held->refcount(), 1);
    EXPECT_EQ(q->PushMsg(NewMsg(2)), -2);  // unheld: the queue's reference was the only one
    EXPECT_EQ(m_nDtors.load(), 1);

    ASSERT_EQ(q->Start(), 0);
    EXPECT_EQ(q->Start(), -1);
    EXPECT_EQ(q->SignalStop(), 0);
    EXPECT_FALSE(q->IsRunning());
    EXPECT_EQ(q->SignalStop(), -1);
    EXPECT_EQ(q->PushMsg(held.get()), -2);  // refused after SignalStop
    EXPECT_EQ(held->refcount(), 1);

    ASSERT_EQ(q->Start(), 0);  // joins the signalled worker and runs a new one
    EXPECT_EQ(q->PushMsg(held.get()), 0);
    TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(q->Seen(), (std::vector<int>{1}));
    EXPECT_EQ(held->refcount(), 1);
    EXPECT_EQ(q->Stop(), 0);
    EXPECT_EQ(q->PushMsg(held.get()), -2);  // refused after Stop
}

TEST_F(MessageQueueTest, CallsFromTheWorkerThread) {
    TestQueue* q = NewQueue();
    struct Results {
        int nStop = 0, nStart = 0, nPush = 0, nSignal = 0, nStartAfterSignal = 0;
    } r;
    Gate done;
    q->m_fnOnMessage = [&](TestQueue* pQueue, CountedMsg* pMsg) {
        if (pMsg->m_nValue == 1) {
            r.nStop = pQueue->Stop();
            r.nStart = pQueue->Start();
            r.nPush = Push(pQueue, 2);  // from the worker: queued behind this one
        } else if (pMsg->m_nValue == 2) {
            r.nSignal = pQueue->SignalStop();
            r.nStartAfterSignal = pQueue->Start();
            done.Open();
        }
    };
    ASSERT_EQ(q->Start(), 0);
    ASSERT_EQ(Push(q, 1), 0);
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(q->Stop(), 0);  // joins the worker that signalled itself
    EXPECT_EQ(r.nStop, -1);
    EXPECT_EQ(r.nStart, -1);
    EXPECT_EQ(r.nPush, 0);
    EXPECT_EQ(r.nSignal, 0);
    EXPECT_EQ(r.nStartAfterSignal, -3);
    EXPECT_EQ(q->Seen(), (std::vector<int>{1, 2}));
}

// Messages bounce between two queues, each dispatch pushing to the other: WaitAllIdle must not
// return while a relayed message is still on its way, in either direction.
TEST_F(MessageQueueTest, WaitAllIdleCoversMessagesRelayedBetweenQueues) {
    TestQueue* pFirst = NewQueue();
    TestQueue* pSecond = NewQueue();
    constexpr int kHops = 20;
    std::atomic<int> nArrived{0};
    auto relayTo = [&](TestQueue* pOther) {
        return [&, pOther](TestQueue*, CountedMsg* pMsg) {
            if (pMsg->m_nValue > 0) {
                Push(pOther, pMsg->m_nValue - 1);
            } else {
                nArrived.fetch_add(1);
            }
        };
    };
    pFirst->m_fnOnMessage = relayTo(pSecond);
    pSecond->m_fnOnMessage = relayTo(pFirst);
    ASSERT_EQ(pFirst->Start(), 0);
    ASSERT_EQ(pSecond->Start(), 0);
    for (int round = 1; round <= 100; ++round) {
        ASSERT_EQ(Push(round % 2 ? pFirst : pSecond, kHops), 0);
        TeskMessageQueue::WaitAllIdle();
        ASSERT_EQ(nArrived.load(), round);
    }
}

TEST_F(MessageQueueTest, ReleasingARunningQueueStopsItsWorker) {
    std::atomic<int> nQueueDtors{0};
    struct OwnQueue : TeskMessageQueue {
        explicit OwnQueue(std::atomic<int>* p) : TeskMessageQueue(1, 4), m_p(p) {}
        void OnMessage(TeskMessage*) override {}
        ~OwnQueue() override { m_p->fetch_add(1); }
        std::atomic<int>* m_p;
    };
    TeskRefPtr<OwnQueue> q(new OwnQueue(&nQueueDtors));
    ASSERT_EQ(q->Start(), 0);
    q.reset();
    EXPECT_EQ(nQueueDtors.load(), 1);
    TeskMessageQueue::WaitAllIdle();  // a destroyed queue is no longer listed
}

// A message pushed while it is still queued (here, and in a second queue) is dispatched at each
// of its places in push order, and its last reference goes once every dispatch is done.
TEST_F(MessageQueueTest, MessagePushedAgainWhileQueuedIsDispatchedAtEachPush) {
    TestQueue* q = NewQueue();
    TestQueue* pOther = NewQueue();
    Gate entered, go;
    q->m_fnOnMessage = [&](TestQueue*, CountedMsg* pMsg) {
        if (pMsg->m_nValue == 0) {
            entered.Open();
            go.Wait();
        }
    };
    ASSERT_EQ(q->Start(), 0);
    ASSERT_EQ(pOther->Start(), 0);
    ASSERT_EQ(Push(q, 0), 0);
    ASSERT_TRUE(entered.Wait());  // the worker is held: what follows waits in the queue

    TeskRefPtr<CountedMsg> pTwice(NewMsg(1));
    ASSERT_EQ(q->PushMsg(pTwice.get()), 0);
    ASSERT_EQ(Push(q, 2), 0);
    ASSERT_EQ(q->PushMsg(pTwice.get()), 0);       // still queued: it goes again
    EXPECT_EQ(pTwice->refcount(), 3);             // one reference per place in the held queue
    ASSERT_EQ(pOther->PushMsg(pTwice.get()), 0);  // and in another queue (running: no count here)
    go.Open();
    TeskMessageQueue::WaitAllIdle();

    EXPECT_EQ(q->Seen(), (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(pOther->Seen(), (std::vector<int>{1}));
    EXPECT_EQ(pTwice->refcount(), 1);
    pTwice.reset();
    EXPECT_EQ(m_nDtors.load(), m_nCreated.load());
}

// A dispatch that pushes its own message again: it is dispatched once more, after what was
// already waiting (the first dispatch waits until the second message is in).
TEST_F(MessageQueueTest, DispatchMayPushItsOwnMessageAgain) {
    TestQueue* q = NewQueue();
    int nRounds = 0;
    Gate secondPushed;
    q->m_fnOnMessage = [&](TestQueue* pQueue, CountedMsg* pMsg) {
        if (pMsg->m_nValue == 7 && ++nRounds < 3) {
            if (nRounds == 1) secondPushed.Wait();
            EXPECT_EQ(pQueue->PushMsg(pMsg), 0);
        }
    };
    ASSERT_EQ(q->Start(), 0);
    {
        TeskRefPtr<CountedMsg> pMsg(NewMsg(7));
        ASSERT_EQ(q->PushMsg(pMsg.get()), 0);
        ASSERT_EQ(Push(q, 8), 0);
        secondPushed.Open();
    }
    TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(q->Seen(), (std::vector<int>{7, 8, 7, 7}));
}

// Pushes that race a worker falling asleep: each producer waits until the worker sleeps, then
// pushes, and waits for its message before the next round. A lost wake-up leaves a producer
// waiting for good (the safety timeout fails the test).
TEST_F(MessageQueueTest, EveryPushReachesAWorkerThatFellAsleep) {
    TestQueue* q = NewQueue();
    constexpr int kProducers = 4;
    constexpr int kRounds = 500;
    std::atomic<int> aDone[kProducers] = {};
    q->m_fnOnMessage = [&](TestQueue*, CountedMsg* pMsg) { aDone[pMsg->m_nValue % kProducers].fetch_add(1); };
    ASSERT_EQ(q->Start(), 0);
    std::atomic<bool> bLost{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int n = 0; n < kRounds && !bLost; ++n) {
                EXPECT_TRUE(WaitUntil([&] { return q->Asleep(); }));
                ASSERT_EQ(Push(q, n * kProducers + p), 0);
                if (!WaitUntil([&] { return aDone[p].load() == n + 1; })) bLost = true;
            }
        });
    }
    for (auto& t : producers) t.join();
    EXPECT_FALSE(bLost.load()) << "a pushed message was never dispatched";
    TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(q->Seen().size(), static_cast<size_t>(kProducers * kRounds));
}

class TypedQueue : public tesk::TeskMessageQueueTpl<TypedQueue> {
public:
    TypedQueue() : TeskMessageQueueTpl(1, 8) {
        m_mapHandler[10] = &TypedQueue::OnTen;
        m_mapHandler[20] = &TypedQueue::OnTwenty;
    }
    void OnDefaultMessage(TeskMessage* pMsg) override { m_vecLog.push_back(-pMsg->GetType()); }
    std::vector<int> m_vecLog;  // touched by the worker only until WaitAllIdle returns

private:
    void OnTen(TeskMessage*) { m_vecLog.push_back(10); }
    void OnTwenty(TeskMessage*) { m_vecLog.push_back(20); }
};

TEST_F(MessageQueueTest, TemplateDispatchesByType) {
    TeskRefPtr<TypedQueue> q(new TypedQueue());
    ASSERT_EQ(q->Start(), 0);
    for (int32_t nType : {20, 10, 7, 20}) {
        TeskRefPtr<CountedMsg> msg(NewMsg(0, nType));
        ASSERT_EQ(q->PushMsg(msg.get()), 0);
    }
    TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(q->m_vecLog, (std::vector<int>{20, 10, -7, 20}));
    q->Stop();
}

// Inline dispatch (the fuzzers' seam): queues started in it have no worker; WaitAllIdle dispatches
// their messages on the calling thread, as their worker for that span.
class InlineQueueTest : public MessageQueueTest {
protected:
    void SetUp() override { TeskMessageQueue::SetInlineDispatch(true); }
    void TearDown() override {
        MessageQueueTest::TearDown();
        TeskMessageQueue::SetInlineDispatch(false);
    }
};

TEST_F(InlineQueueTest, WaitAllIdleDispatchesInPushOrderOnTheCallerAsTheWorker) {
    TestQueue* q = NewQueue();
    TestQueue* pOther = NewQueue();
    std::vector<std::thread::id> vecThreads;
    std::vector<int> vecStopResults;
    q->m_fnOnMessage = [&](TestQueue* pQueue, CountedMsg* pMsg) {
        vecThreads.push_back(std::this_thread::get_id());
        EXPECT_TRUE(pQueue->IsWorkerThread());
        vecStopResults.push_back(pQueue->Stop());
        if (pMsg->m_nValue == 1) {
            Push(pQueue, 10);   // to itself: in the same drain
            Push(pOther, 20);   // to another inline queue: drained too
        }
    };
    ASSERT_EQ(q->Start(), 0);
    ASSERT_EQ(pOther->Start(), 0);
    EXPECT_TRUE(q->IsRunning());
    ASSERT_EQ(Push(q, 1), 0);
    std::thread producer([&] { EXPECT_EQ(Push(q, 2), 0); });
    producer.join();
    EXPECT_TRUE(q->Seen().empty()) << "nothing runs before WaitAllIdle";
    EXPECT_FALSE(q->IsWorkerThread());

    TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(q->Seen(), (std::vector<int>{1, 2, 10}));
    EXPECT_EQ(pOther->Seen(), (std::vector<int>{20}));
    EXPECT_EQ(vecThreads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_EQ(vecStopResults, (std::vector<int>{-1, -1, -1}));
    EXPECT_FALSE(q->IsWorkerThread());
    EXPECT_EQ(q->QueueSize(), 0u);
    EXPECT_EQ(m_nDtors.load(), m_nCreated.load()) << "released after dispatch";
}

// SignalStop from a handler ends the drain after that dispatch: the rest is released undispatched,
// a push meanwhile is refused, and the queue runs again once started.
TEST_F(InlineQueueTest, SignalStopFromAHandlerEndsTheDrain) {
    TestQueue* q = NewQueue();
    q->m_fnOnMessage = [&](TestQueue* pQueue, CountedMsg* pMsg) {
        if (pMsg->m_nValue != 1) return;
        EXPECT_EQ(pQueue->SignalStop(), 0);
        EXPECT_EQ(Push(pQueue, 4), -2) << "refused once stopping";
    };
    ASSERT_EQ(q->Start(), 0);
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(Push(q, n), 0);
    TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(q->Seen(), (std::vector<int>{1}));
    EXPECT_EQ(m_nDtors.load(), m_nCreated.load()) << "the rest released undispatched";
    EXPECT_EQ(q->Stop(), 0);
    TeskMessageQueue::WaitAllIdle();  // a stopped queue is no longer listed

    ASSERT_EQ(q->Start(), 0);  // and runs again
    ASSERT_EQ(Push(q, 5), 0);
    TeskMessageQueue::WaitAllIdle();
    EXPECT_EQ(q->Seen(), (std::vector<int>{1, 5}));
}

// A Stop on another thread while a drain runs returns only once the drain has ended: the handler
// in progress goes on until the stopping thread is seen blocked inside Stop (a Stop that did not
// wait would have returned by then), and what the drain had not reached is released undispatched.
TEST_F(InlineQueueTest, StopOnAnotherThreadWaitsForTheDrainInProgress) {
    if (!tesk_test::CanSeeThreadsBlock()) GTEST_SKIP() << "no way to see a thread blocked here";
    TestQueue* q = NewQueue();
    Gate entered;
    std::atomic<bool> bStopCalled{false};
    std::atomic<bool> bStopReturned{false};
    std::atomic<long> nStopperId{0};
    q->m_fnOnMessage = [&](TestQueue*, CountedMsg* pMsg) {
        if (pMsg->m_nValue != 1) return;
        entered.Open();
        EXPECT_TRUE(WaitUntil([&] {
            return bStopReturned.load() || (bStopCalled.load() && tesk_test::ThreadIsBlocked(nStopperId.load()));
        }));
        EXPECT_FALSE(bStopReturned.load()) << "Stop returned while a drain was running";
    };
    ASSERT_EQ(q->Start(), 0);
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(Push(q, n), 0);
    std::thread drainer([] { TeskMessageQueue::WaitAllIdle(); });
    ASSERT_TRUE(entered.Wait());
    std::thread stopper([&] {
        nStopperId = tesk_test::CurrentThreadId();
        bStopCalled = true;
        EXPECT_EQ(q->Stop(), 0);
        bStopReturned = true;
    });
    stopper.join();
    drainer.join();
    EXPECT_EQ(q->Seen(), (std::vector<int>{1}));
    EXPECT_EQ(m_nDtors.load(), m_nCreated.load()) << "the rest released undispatched";
}

}  // namespace
