/*
 * Hands start results from producer threads to one consumer thread per anchor, over either a
 * locked deque or a moodycamel queue, and times a single condition variable wake-up. Deliver
 * copies the message into an event, new or recycled, and pushes its pointer; Consume takes a
 * batch, passes each event through AnchorWorker to the listener, then frees it or puts it back on
 * the free list. The constructors start the thread last, once the free list is filled, and the
 * destructors call Stop to join it. CvFloor uses the same waiting-flag handshake as CvAnchor, but
 * its consumer answers through an atomic timestamp.
 */
#include "BenchAnchors.h"

#include <algorithm>
#include <chrono>

#include "BenchProbes.h"

namespace bench {

namespace {

// A pooled event taken when none is free yet: the consumer gives them back once per batch.
template <class Fn>
PooledEvent* WaitFor(Fn fnTake) {
    for (;;) {
        if (PooledEvent* p = fnTake()) return p;
        // fnTake has dropped any lock by now, so the consumer can get in to return events while
        // this thread gives up its turn.
        std::this_thread::yield();
    }
}

// nRecycled events made for an anchor's store, each handed to fnFree (the anchor's free list).
template <class Fn>
std::vector<std::unique_ptr<PooledEvent>> MakeStore(size_t nRecycled, Fn fnFree) {
    // The vector owns the events and the free list only borrows them. Each event is its own
    // allocation, so the borrowed pointers survive the vector's growth.
    std::vector<std::unique_ptr<PooledEvent>> vecStore;
    for (size_t i = 0; i < nRecycled; ++i) {
        vecStore.push_back(std::make_unique<PooledEvent>());
        fnFree(vecStore.back().get());
    }
    return vecStore;
}

// One event on an anchor's worker: a recycled one stays for its free list, a heap one is freed.
inline void DispatchEvent(AnchorWorker& worker, bool bRecycled, void* p) {
    // The queues carry void*, so bRecycled must match the type that was pushed; it is fixed per
    // anchor for that reason.
    if (bRecycled) {
        auto* pEvent = static_cast<PooledEvent*>(p);
        worker.Dispatch(pEvent->nType, pEvent->copy);
    } else {
        auto* pEvent = static_cast<HeapEvent*>(p);
        worker.Dispatch(pEvent->nType, *pEvent->pCopy);
        // HeapEvent has no destructor to free its copy, so the copy goes first, while pEvent can
        // still be read.
        delete pEvent->pCopy;
        delete pEvent;
    }
}

// The mutex and deque queue. In the recycled pattern a producer pushes one event and picks up its
// next in a single lock hold, so in the steady state it locks once per delivery.
class CvAnchor final : public AnchorQueue {
public:
    CvAnchor(bool bRecycled, Orvo::IVoxlaneListener* pListener, int32_t nSessionId, int nProducers, size_t nRecycled)
        : m_bRecycled(bRecycled), m_worker(pListener, nSessionId), m_vecSpare(static_cast<size_t>(nProducers), nullptr) {
        // Filled without the mutex, which is fine only because the consumer thread does not exist
        // yet.
        if (m_bRecycled) m_vecStore = MakeStore(nRecycled, [this](PooledEvent* p) { m_vecFree.push_back(p); });
        m_thread = std::thread(&CvAnchor::Consume, this);
    }
    // Joins before the members go: the consumer uses them, and destroying a joinable std::thread
    // terminates the process.
    ~CvAnchor() override { Stop(); }

    void Deliver(int nProducer, const Plexa::StartTalkMsg& start) override {
        if (!m_bRecycled) {
            auto* pEvent = new HeapEvent{Plexa::PLEXA_CMD_START_TALK, new Plexa::StartTalkMsg()};
            CopyStartResult(start, *pEvent->pCopy);
            Push(pEvent);
            return;
        }
        // A reference, so that the assignment after Push stores the next spare. It needs no lock,
        // as each producer number has its own element.
        PooledEvent*& pSpare = m_vecSpare[static_cast<size_t>(nProducer)];
        // The spare is null on a producer's first delivery and after a push that found the free
        // list empty; only then is the extra lock in TakeFree paid.
        PooledEvent* pEvent = pSpare != nullptr ? pSpare : WaitFor([this] { return TakeFree(); });
        pEvent->nType = Plexa::PLEXA_CMD_START_TALK;
        CopyStartResult(start, pEvent->copy);
        // From here the event belongs to the consumer, and the spare is replaced at once, possibly
        // by null.
        pSpare = Push(pEvent);
    }

    void Stop() override {
        // Makes a second call harmless, such as the destructor's after an explicit Stop.
        if (!m_thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex, so it cannot fall between the consumer's check of the flag and
            // its wait, which would lose the notify.
            m_bStop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }

private:
    // Pushes pEvent (a HeapEvent or a PooledEvent); a recycling producer takes its next event in
    // the same lock hold.
    template <class T>
    PooledEvent* Push(T* pEvent) {
        PooledEvent* pNext = nullptr;
        bool bWake = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deq.push_back(pEvent);
            if (m_bRecycled && !m_vecFree.empty()) {
                pNext = m_vecFree.back();
                m_vecFree.pop_back();
            }
            // The push that finds the consumer asleep claims the wake-up by clearing the flag. If
            // three pushes arrive before it runs, only the first notifies, and the consumer then
            // takes all three in one swap.
            bWake = m_bWaiting;
            m_bWaiting = false;
        }
        if (bWake) m_cv.notify_one();
        return pNext;
    }
    // Returns null at once when no event is free; the waiting is left to WaitFor, outside the
    // lock.
    PooledEvent* TakeFree() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_vecFree.empty()) return nullptr;
        PooledEvent* p = m_vecFree.back();
        m_vecFree.pop_back();
        return p;
    }
    void Consume() {
        std::deque<void*> deqBatch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The loop absorbs spurious wake-ups, and the flag is raised again before each
                // wait.
                while (m_deq.empty() && !m_bStop) {
                    m_bWaiting = true;
                    m_cv.wait(lock);
                }
                // An empty deque here means stop was asked for. With events still queued the loop
                // goes on, so they are dispatched before the thread ends.
                if (m_deq.empty()) return;
                // deqBatch is empty at this point, so the swap leaves an empty m_deq and holds the
                // lock only briefly, whatever the backlog.
                deqBatch.swap(m_deq);
            }
            // Runs without the mutex, so producers can keep pushing during the listener calls.
            for (void* p : deqBatch) DispatchEvent(m_worker, m_bRecycled, p);
            if (m_bRecycled) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Events return only after the whole batch is dispatched. The last one ends at the
                // back, where Push and TakeFree take from first.
                for (void* p : deqBatch) m_vecFree.push_back(static_cast<PooledEvent*>(p));
            }
            // Without this the next swap would put the dispatched pointers back into m_deq.
            deqBatch.clear();
        }
    }

    const bool m_bRecycled;
    AnchorWorker m_worker;
    std::vector<std::unique_ptr<PooledEvent>> m_vecStore;
    std::vector<PooledEvent*> m_vecSpare;  // each producer's next event
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Holds HeapEvent* or PooledEvent* according to m_bRecycled; guarded by m_mutex, like the free
    // list and both flags.
    std::deque<void*> m_deq;
    std::vector<PooledEvent*> m_vecFree;
    bool m_bWaiting = false;
    bool m_bStop = false;
    std::thread m_thread;
};

// The same two patterns over moodycamel queues: m_queue carries events to the consumer and m_free
// carries recycled ones back.
class MoodyAnchor final : public AnchorQueue {
public:
    MoodyAnchor(bool bRecycled, Orvo::IVoxlaneListener* pListener, int32_t nSessionId, int nProducers, size_t nRecycled)
        : m_bRecycled(bRecycled), m_worker(pListener, nSessionId) {
        for (int i = 0; i < nProducers; ++i) {
            // One token pair per producer number, so a token is never shared between threads as
            // long as each number has one thread at a time.
            m_vecTokens.push_back(std::make_unique<moodycamel::ProducerToken>(m_queue));
            m_vecFreeTokens.push_back(std::make_unique<moodycamel::ConsumerToken>(m_free));
        }
        if (m_bRecycled) m_vecStore = MakeStore(nRecycled, [this](PooledEvent* p) { m_free.enqueue(p); });
        m_thread = std::thread(&MoodyAnchor::Consume, this);
    }
    ~MoodyAnchor() override { Stop(); }

    void Deliver(int nProducer, const Plexa::StartTalkMsg& start) override {
        const size_t nIndex = static_cast<size_t>(nProducer);
        if (!m_bRecycled) {
            auto* pEvent = new HeapEvent{Plexa::PLEXA_CMD_START_TALK, new Plexa::StartTalkMsg()};
            CopyStartResult(start, *pEvent->pCopy);
            m_queue.enqueue(*m_vecTokens[nIndex], pEvent);
            return;
        }
        moodycamel::ConsumerToken& freeToken = *m_vecFreeTokens[nIndex];
        // Turns a failed try_dequeue into the null that WaitFor retries on.
        PooledEvent* pEvent = WaitFor([&]() -> PooledEvent* {
            PooledEvent* p = nullptr;
            return m_free.try_dequeue(freeToken, p) ? p : nullptr;
        });
        pEvent->nType = Plexa::PLEXA_CMD_START_TALK;
        CopyStartResult(start, pEvent->copy);
        m_queue.enqueue(*m_vecTokens[nIndex], pEvent);
    }

    void Stop() override {
        if (!m_thread.joinable()) return;
        m_queue.enqueue(nullptr);  // the end, behind everything pushed
        m_thread.join();
    }

private:
    void Consume() {
        moodycamel::ConsumerToken token(m_queue);
        moodycamel::ProducerToken freeToken(m_free);
        void* aBatch[256];
        for (;;) {
            // Blocks until at least one pointer is there and returns how many it took, from 1 to
            // 256.
            const size_t nTaken = m_queue.wait_dequeue_bulk(token, aBatch, 256);
            size_t nDone = 0;
            bool bEnd = false;
            for (; nDone < nTaken; ++nDone) {
                void* p = aBatch[nDone];
                if (p == nullptr) {
                    bEnd = true;
                    break;
                }
                DispatchEvent(m_worker, m_bRecycled, p);
            }
            // nDone stops at the index of the null, so the end mark never reaches the free list. A
            // batch of A, B, null gives nDone 2: A and B go back, then the thread ends.
            if (m_bRecycled && nDone > 0) {
                m_free.enqueue_bulk(freeToken, reinterpret_cast<PooledEvent**>(aBatch), nDone);
            }
            if (bEnd) return;
        }
    }

    const bool m_bRecycled;
    AnchorWorker m_worker;
    moodycamel::BlockingConcurrentQueue<void*> m_queue;
    moodycamel::ConcurrentQueue<PooledEvent*> m_free;
    // Tokens refer into their queues, so they are declared after them and destroyed before them.
    std::vector<std::unique_ptr<moodycamel::ProducerToken>> m_vecTokens;
    std::vector<std::unique_ptr<moodycamel::ConsumerToken>> m_vecFreeTokens;
    std::vector<std::unique_ptr<PooledEvent>> m_vecStore;
    std::thread m_thread;
};

// moodycamel's queue of slot pointers with magazines of recycled slots (see the header): the
// producers' only shared write besides the queue is the free stack's lock, once per 32 events,
// and the worker's once per batch.
class MoodyMagazineAnchor final : public AnchorQueue {
public:
    enum : size_t { kMagazine = 32, kBatch = 64 };

    MoodyMagazineAnchor(Orvo::IVoxlaneListener* pListener, int32_t nSessionId, int nProducers, size_t nRecycled)
        : m_worker(pListener, nSessionId), m_vecMagazines(static_cast<size_t>(nProducers)) {
        for (int i = 0; i < nProducers; ++i) m_vecTokens.push_back(std::make_unique<moodycamel::ProducerToken>(m_queue));
        // Every producer's magazine may be full while the window is: room for those too.
        m_vecFree.reserve(nRecycled + kMagazine * static_cast<size_t>(nProducers));
        // With nRecycled 9216 and 4 producers this makes 9216 + 32 * 4 = 9344 slots. The reserve
        // above has the same size, so returning slots never reallocates while the lock is held.
        m_vecStore = MakeStore(nRecycled + kMagazine * static_cast<size_t>(nProducers),
                               [this](PooledEvent* p) { m_vecFree.push_back(p); });
        m_thread = std::thread(&MoodyMagazineAnchor::Consume, this);
    }
    ~MoodyMagazineAnchor() override { Stop(); }

    void Deliver(int nProducer, const Plexa::StartTalkMsg& start) override {
        Magazine& magazine = m_vecMagazines[static_cast<size_t>(nProducer)];
        // The only point where a producer touches the shared free stack; the next deliveries use
        // up the magazine without a lock.
        if (magazine.nCount == 0) Reload(magazine);
        PooledEvent* pEvent = magazine.apSlots[--magazine.nCount];
        pEvent->nType = Plexa::PLEXA_CMD_START_TALK;
        CopyStartResult(start, pEvent->copy);
        m_queue.enqueue(*m_vecTokens[static_cast<size_t>(nProducer)], pEvent);
    }

    void Stop() override {
        if (!m_thread.joinable()) return;
        m_queue.enqueue(nullptr);  // the end, behind everything pushed
        m_thread.join();
    }

private:
    // A producer's own slots, on lines of their own.
    struct alignas(64) Magazine {
        PooledEvent* apSlots[kMagazine] = {};
        // Entries below nCount are the producer's to use; those above are stale pointers to slots
        // already sent on.
        size_t nCount = 0;
    };

    // Fills an empty magazine from the top of the free stack (the warmest slots), waiting while
    // every slot is out.
    void Reload(Magazine& magazine) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_freeMutex);
                // Takes what is there, down to none. With 40 free slots, entries 8 to 39 move to
                // apSlots[0] to apSlots[31] and 8 stay; Deliver then starts with apSlots[31], the
                // former top. The explicit size_t is needed because kMagazine has an enum type.
                const size_t nTake = std::min<size_t>(kMagazine, m_vecFree.size());
                // Taken from the top, the warmest last, so that it is used first.
                for (size_t i = 0; i < nTake; ++i) magazine.apSlots[nTake - 1 - i] = m_vecFree[m_vecFree.size() - 1 - i];
                m_vecFree.resize(m_vecFree.size() - nTake);
                magazine.nCount = nTake;
            }
            // Read outside the lock, as the magazine belongs to the calling producer. An empty
            // stack leaves nCount at 0 and the loop tries again.
            if (magazine.nCount > 0) return;
            std::this_thread::yield();
        }
    }

    void Consume() {
        moodycamel::ConsumerToken token(m_queue);
        void* aBatch[kBatch];
        for (;;) {
            const size_t nTaken = m_queue.wait_dequeue_bulk(token, aBatch, kBatch);
            size_t nDone = 0;
            bool bEnd = false;
            for (; nDone < nTaken; ++nDone) {
                void* p = aBatch[nDone];
                if (p == nullptr) {
                    bEnd = true;
                    break;
                }
                auto* pEvent = static_cast<PooledEvent*>(p);
                m_worker.Dispatch(pEvent->nType, pEvent->copy);
            }
            // Skips the lock when the batch held nothing but the end mark.
            if (nDone > 0) {
                // The batch back in one lock hold, the last dispatched on top.
                std::lock_guard<std::mutex> lock(m_freeMutex);
                for (size_t i = 0; i < nDone; ++i) m_vecFree.push_back(static_cast<PooledEvent*>(aBatch[i]));
            }
            if (bEnd) return;
        }
    }

    AnchorWorker m_worker;
    moodycamel::BlockingConcurrentQueue<void*> m_queue;
    std::vector<std::unique_ptr<moodycamel::ProducerToken>> m_vecTokens;
    // Sized once in the constructor, so the references Deliver takes stay valid; each element is
    // used by its own producer.
    std::vector<Magazine> m_vecMagazines;
    std::vector<std::unique_ptr<PooledEvent>> m_vecStore;
    alignas(64) std::mutex m_freeMutex;
    std::vector<PooledEvent*> m_vecFree;  // guarded by m_freeMutex; LIFO
    std::thread m_thread;
};

}  // namespace

// Fields not listed here keep whatever a recycled copy held before, so anything a handler comes to
// read must be added. The command is set as a constant, not taken from src.
void CopyStartResult(const Plexa::StartTalkMsg& src, Plexa::StartTalkMsg& dst) {
    dst.m_cmd = Plexa::PLEXA_CMD_START_TALK;
    dst.m_nReserved = src.m_nReserved;
    dst.m_sequence = src.m_sequence;
    dst.m_retVal = src.m_retVal;
    dst.m_nTalkType = src.m_nTalkType;
    dst.m_nAudioType = src.m_nAudioType;
    dst.m_nBitsPerSam = src.m_nBitsPerSam;
    dst.m_nSamPerSec = src.m_nSamPerSec;
}

AnchorWorker::AnchorWorker(Orvo::IVoxlaneListener* pListener, int32_t nSessionId) {
    // The engine's handler table has these types; the start result is the one measured.
    for (int32_t nType : {83, 403, 406, 6001, 6005, 6009, 6011}) m_mapHandler[nType] = nullptr;
    // Replaces nothing but this type's entry; the types left at nullptr are found by Dispatch and
    // then skipped.
    m_mapHandler[Plexa::PLEXA_CMD_START_TALK] = &AnchorWorker::OnStartResult;
    m_mapRecord[nSessionId] = Record{"cam-1", 0, 1};
    // -1 subscribes the listener to any callback state, as OnStartResult tests it.
    m_mapListener[pListener] = -1;
}

// A type that is not in the table and one with a null handler are both dropped silently.
void AnchorWorker::Dispatch(int32_t nType, const Plexa::StartTalkMsg& start) {
    auto it = m_mapHandler.find(nType);
    if (it != m_mapHandler.end() && it->second != nullptr) (this->*(it->second))(start);
}

void AnchorWorker::OnStartResult(const Plexa::StartTalkMsg& start) {
    // Held to the end, with the listener lock taken inside it, so the listener is called under
    // both. Other code taking both must keep this order or risk a deadlock.
    std::lock_guard<std::recursive_mutex> connectLock(m_connectMutex);
    auto it = m_mapRecord.find(start.m_sequence);
    // m_sequence is the session id; a result for a session with no record reaches no listener.
    if (it == m_mapRecord.end()) return;
    Record& record = it->second;
    // A failed result leaves the flag as it was and is still reported to the listener.
    if (start.m_retVal == 0) record.bConfirmed = 1;
    std::lock_guard<std::recursive_mutex> listenerLock(m_listenerMutex);
    for (const auto& entry : m_mapListener) {
        // A listener registered for state 2 would be passed over for a record in state 0; one
        // registered with -1 is not.
        if (entry.second != -1 && entry.second != record.nCallbackState) continue;
        entry.first->OnTalkStartResult(start.m_retVal, record.strCameraId.c_str(), it->first, start.m_nAudioType,
                                       start.m_nBitsPerSam, start.m_nSamPerSec, record.nCallbackState);
    }
}

// The heap kinds ignore nRecycled; the magazine kind takes no flag because it always recycles.
std::unique_ptr<AnchorQueue> MakeAnchor(AnchorKind kind, Orvo::IVoxlaneListener* pListener, int32_t nSessionId,
                                        int nProducers, size_t nRecycled) {
    switch (kind) {
        case AnchorKind::CvHeap:
            return std::make_unique<CvAnchor>(false, pListener, nSessionId, nProducers, nRecycled);
        case AnchorKind::CvRecycled:
            return std::make_unique<CvAnchor>(true, pListener, nSessionId, nProducers, nRecycled);
        case AnchorKind::MoodyHeap:
            return std::make_unique<MoodyAnchor>(false, pListener, nSessionId, nProducers, nRecycled);
        case AnchorKind::MoodyRecycled:
            return std::make_unique<MoodyAnchor>(true, pListener, nSessionId, nProducers, nRecycled);
        case AnchorKind::MoodyMagazine:
            return std::make_unique<MoodyMagazineAnchor>(pListener, nSessionId, nProducers, nRecycled);
    }
    // Reached only by a value outside the enumerators; the caller then gets null.
    return nullptr;
}

// The thread starts in the initializer list, which works because m_thread is the last member
// declared: the mutex, deque and flags it uses are already built.
CvFloor::CvFloor(int nCpu) : m_thread(&CvFloor::Consume, this, nCpu) {}

CvFloor::~CvFloor() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_one();
    m_thread.join();
}

// For one caller at a time, since all samples share m_nWoken. Leave a pause between calls: if the
// consumer is not asleep again, bWake is false and the time contains no wake-up.
double CvFloor::Sample() {
    // Must come before the push, or the previous sample's time would end the wait below at once.
    // Relaxed is enough, as the mutex orders it before the consumer's store.
    m_nWoken.store(0, std::memory_order_relaxed);
    // Read before locking, so the figure includes the push and the notify.
    const int64_t nPushed = NowNs();
    bool bWake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deq.push_back(nPushed);
        bWake = m_bWaiting;
        m_bWaiting = false;
    }
    if (bWake) m_cv.notify_one();
    int64_t nWoken = 0;
    // Yielding: should the woken thread have been put on this CPU, it runs at once.
    while ((nWoken = m_nWoken.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
    return static_cast<double>(nWoken - nPushed);
}

void CvFloor::Consume(int nCpu) {
    if (nCpu >= 0) PinCurrentThread(nCpu);
    for (;;) {
        int64_t nValue = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (m_deq.empty() && !m_bStop) {
                m_bWaiting = true;
                m_cv.wait(lock);
            }
            // Stop wins even over a queued value, unlike in CvAnchor, which drains first.
            if (m_bStop) return;
            nValue = m_deq.front();
            m_deq.pop_front();
        }
        // Zero means not yet woken, so a pushed value of 0 is answered with 1, never 0. The clock
        // is read after the lock is released, and the release store pairs with the acquire load in
        // Sample.
        m_nWoken.store(nValue != 0 ? NowNs() : 1, std::memory_order_release);
    }
}

}  // namespace bench
