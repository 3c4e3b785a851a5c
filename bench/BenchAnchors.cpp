#include "BenchAnchors.h"

#include <algorithm>
#include <chrono>

#include "BenchProbes.h"

namespace bench {

namespace {

// Recycled slots, made as the component's pools make theirs: in blocks, each slot on lines of its
// own, the store growing by a quarter when a taker finds none free. Not thread-safe: the caller
// holds the lock its free list is kept under.
class SlotStore {
public:
    // Makes the slots of one growth and returns them (first: the next to take).
    std::vector<PooledEvent*> Grow() {
        const size_t nGrow = std::min<size_t>(4096, std::max<size_t>(8, m_nSlots / 4));
        m_vecBlocks.push_back(std::make_unique<PooledEvent[]>(nGrow));
        m_nSlots += nGrow;
        std::vector<PooledEvent*> vec;
        vec.reserve(nGrow);
        for (size_t i = 0; i < nGrow; ++i) vec.push_back(&m_vecBlocks.back()[i]);
        return vec;
    }
    size_t Slots() const { return m_nSlots; }

private:
    std::vector<std::unique_ptr<PooledEvent[]>> m_vecBlocks;
    size_t m_nSlots = 0;
};

// One event on an anchor's worker (its run's locks held): a recycled one stays for its free list,
// a heap one is freed.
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

// Dispatches the batch's events [first, last) in runs of up to kRunLength per hold of the locks.
template <class It, class Fn>
void DispatchBatch(AnchorWorker& worker, It first, It last, Fn fnDispatch) {
    while (first != last) {
        worker.BeginRun();
        for (size_t n = 0; n < AnchorWorker::kRunLength && first != last; ++n, ++first) fnDispatch(*first);
        worker.EndRun();
    }
}

class CvAnchor final : public AnchorQueue {
public:
    CvAnchor(bool bRecycled, Orvo::IVoxlaneListener* pListener, int32_t nSessionId, int nProducers)
        : m_bRecycled(bRecycled), m_worker(pListener, nSessionId), m_vecSpare(static_cast<size_t>(nProducers), nullptr) {
        m_thread = std::thread(&CvAnchor::Consume, this);
    }
    ~CvAnchor() override { Stop(); }

    void Deliver(int nProducer, const Plexa::StartTalkMsg& start) override {
        if (!m_bRecycled) {
            auto* pEvent = new HeapEvent{Plexa::PLEXA_CMD_START_TALK, new Plexa::StartTalkMsg()};
            CopyStartResult(start, *pEvent->pCopy);
            Push(pEvent);
            return;
        }
        PooledEvent*& pSpare = m_vecSpare[static_cast<size_t>(nProducer)];
        PooledEvent* pEvent = pSpare;
        if (pEvent == nullptr) {
            std::lock_guard<std::mutex> lock(m_mutex);
            pEvent = TakeFreeLocked();
        }
        pEvent->nType = Plexa::PLEXA_CMD_START_TALK;
        CopyStartResult(start, pEvent->copy);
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
            if (m_bRecycled) pNext = TakeFreeLocked();
            bWake = m_bWaiting;
            m_bWaiting = false;
        }
        if (bWake) m_cv.notify_one();
        return pNext;
    }
    // The top of the free list, the store grown when it is empty (m_mutex held).
    PooledEvent* TakeFreeLocked() {
        if (m_vecFree.empty()) {
            std::vector<PooledEvent*> vecNew = m_store.Grow();
            m_vecFree.insert(m_vecFree.end(), vecNew.rbegin(), vecNew.rend());
        }
        PooledEvent* p = m_vecFree.back();
        m_vecFree.pop_back();
        return p;
    }
    void Consume() {
        std::deque<void*> deqBatch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                while (m_deq.empty() && !m_bStop) {
                    m_bWaiting = true;
                    m_cv.wait(lock);
                }
                if (m_deq.empty()) return;
                deqBatch.swap(m_deq);
            }
            DispatchBatch(m_worker, deqBatch.begin(), deqBatch.end(), [this](void* p) { DispatchEvent(m_worker, m_bRecycled, p); });
            if (m_bRecycled) {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (void* p : deqBatch) m_vecFree.push_back(static_cast<PooledEvent*>(p));
            }
            deqBatch.clear();
        }
    }

    const bool m_bRecycled;
    AnchorWorker m_worker;
    std::vector<PooledEvent*> m_vecSpare;  // each producer's next event
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<void*> m_deq;           // guarded by m_mutex
    SlotStore m_store;                 // guarded by m_mutex
    std::vector<PooledEvent*> m_vecFree;  // guarded by m_mutex; LIFO
    bool m_bWaiting = false;
    bool m_bStop = false;
    std::thread m_thread;
};

class MoodyAnchor final : public AnchorQueue {
public:
    MoodyAnchor(bool bRecycled, Orvo::IVoxlaneListener* pListener, int32_t nSessionId, int nProducers)
        : m_bRecycled(bRecycled), m_worker(pListener, nSessionId) {
        for (int i = 0; i < nProducers; ++i) {
            m_vecTokens.push_back(std::make_unique<moodycamel::ProducerToken>(m_queue));
            m_vecFreeTokens.push_back(std::make_unique<moodycamel::ConsumerToken>(m_free));
        }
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
        PooledEvent* pEvent = nullptr;
        if (!m_free.try_dequeue(*m_vecFreeTokens[nIndex], pEvent)) pEvent = TakeGrown(nIndex);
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
    // No free event at the first look: a second look under the growth lock, then the store grows
    // (its first new slot taken, the others freed).
    PooledEvent* TakeGrown(size_t nIndex) {
        std::lock_guard<std::mutex> lock(m_growMutex);
        PooledEvent* pEvent = nullptr;
        if (m_free.try_dequeue(*m_vecFreeTokens[nIndex], pEvent)) return pEvent;
        std::vector<PooledEvent*> vecNew = m_store.Grow();
        m_free.enqueue_bulk(vecNew.begin() + 1, vecNew.size() - 1);
        return vecNew.front();
    }
    void Consume() {
        moodycamel::ConsumerToken token(m_queue);
        moodycamel::ProducerToken freeToken(m_free);
        void* aBatch[256];
        for (;;) {
            const size_t nTaken = m_queue.wait_dequeue_bulk(token, aBatch, 256);
            const size_t nDone = static_cast<size_t>(std::find(aBatch, aBatch + nTaken, nullptr) - aBatch);
            DispatchBatch(m_worker, aBatch, aBatch + nDone, [this](void* p) { DispatchEvent(m_worker, m_bRecycled, p); });
            if (m_bRecycled && nDone > 0) {
                m_free.enqueue_bulk(freeToken, reinterpret_cast<PooledEvent**>(aBatch), nDone);
            }
            if (nDone < nTaken) return;  // the end
        }
    }

    const bool m_bRecycled;
    AnchorWorker m_worker;
    moodycamel::BlockingConcurrentQueue<void*> m_queue;
    moodycamel::ConcurrentQueue<PooledEvent*> m_free;
    std::vector<std::unique_ptr<moodycamel::ProducerToken>> m_vecTokens;
    std::vector<std::unique_ptr<moodycamel::ConsumerToken>> m_vecFreeTokens;
    std::mutex m_growMutex;
    SlotStore m_store;  // guarded by m_growMutex
    std::thread m_thread;
};

// moodycamel's queue of slot pointers with magazines of recycled slots (see the header): the
// producers' only shared write besides the queue is the free stack's lock, once per 32 events,
// and the consumer's once per batch.
class MoodyMagazineAnchor final : public AnchorQueue {
public:
    enum : size_t { kMagazine = 32, kBatch = 64 };

    MoodyMagazineAnchor(Orvo::IVoxlaneListener* pListener, int32_t nSessionId, int nProducers)
        : m_worker(pListener, nSessionId), m_vecMagazines(static_cast<size_t>(nProducers)) {
        for (int i = 0; i < nProducers; ++i) m_vecTokens.push_back(std::make_unique<moodycamel::ProducerToken>(m_queue));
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

    // Fills an empty magazine from the top of the free stack (the warmest slots), the store grown
    // when the stack is empty.
    void Reload(Magazine& magazine) {
        std::lock_guard<std::mutex> lock(m_freeMutex);
        if (m_vecFree.empty()) {
            std::vector<PooledEvent*> vecNew = m_store.Grow();
            m_vecFree.reserve(m_store.Slots());
            m_vecFree.insert(m_vecFree.end(), vecNew.rbegin(), vecNew.rend());
        }
        const size_t nTake = std::min<size_t>(kMagazine, m_vecFree.size());
        // Taken from the top, the warmest last, so that it is used first.
        for (size_t i = 0; i < nTake; ++i) magazine.apSlots[nTake - 1 - i] = m_vecFree[m_vecFree.size() - 1 - i];
        m_vecFree.resize(m_vecFree.size() - nTake);
        magazine.nCount = nTake;
    }

    void Consume() {
        moodycamel::ConsumerToken token(m_queue);
        void* aBatch[kBatch];
        for (;;) {
            const size_t nTaken = m_queue.wait_dequeue_bulk(token, aBatch, kBatch);
            const size_t nDone = static_cast<size_t>(std::find(aBatch, aBatch + nTaken, nullptr) - aBatch);
            DispatchBatch(m_worker, aBatch, aBatch + nDone, [this](void* p) {
                auto* pEvent = static_cast<PooledEvent*>(p);
                m_worker.Dispatch(pEvent->nType, pEvent->copy);
            });
            if (nDone > 0) {
                // The batch back in one lock hold, the last dispatched on top.
                std::lock_guard<std::mutex> lock(m_freeMutex);
                for (size_t i = 0; i < nDone; ++i) m_vecFree.push_back(static_cast<PooledEvent*>(aBatch[i]));
            }
            if (nDone < nTaken) return;  // the end
        }
    }

    AnchorWorker m_worker;
    moodycamel::BlockingConcurrentQueue<void*> m_queue;
    std::vector<std::unique_ptr<moodycamel::ProducerToken>> m_vecTokens;
    std::vector<Magazine> m_vecMagazines;
    alignas(64) std::mutex m_freeMutex;
    SlotStore m_store;                    // guarded by m_freeMutex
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

void AnchorWorker::BeginRun() {
    m_connectMutex.lock();
    m_listenerMutex.lock();
}

void AnchorWorker::EndRun() {
    m_listenerMutex.unlock();
    m_connectMutex.unlock();
}

// A type that is not in the table and one with a null handler are both dropped silently.
void AnchorWorker::Dispatch(int32_t nType, const Plexa::StartTalkMsg& start) {
    auto it = m_mapHandler.find(nType);
    if (it != m_mapHandler.end() && it->second != nullptr) (this->*(it->second))(start);
}

// The run's locks held (BeginRun).
void AnchorWorker::OnStartResult(const Plexa::StartTalkMsg& start) {
    auto it = m_mapRecord.find(start.m_sequence);
    if (it == m_mapRecord.end()) return;
    Record& record = it->second;
    if (start.m_retVal == 0) record.bConfirmed = 1;
    for (const auto& entry : m_mapListener) {
        if (entry.second != -1 && entry.second != record.nCallbackState) continue;
        entry.first->OnTalkStartResult(start.m_retVal, record.strCameraId.c_str(), it->first, start.m_nAudioType,
                                       start.m_nBitsPerSam, start.m_nSamPerSec, record.nCallbackState);
    }
}

std::unique_ptr<AnchorQueue> MakeAnchor(AnchorKind kind, Orvo::IVoxlaneListener* pListener, int32_t nSessionId,
                                        int nProducers) {
    switch (kind) {
        case AnchorKind::CvHeap:
            return std::make_unique<CvAnchor>(false, pListener, nSessionId, nProducers);
        case AnchorKind::CvRecycled:
            return std::make_unique<CvAnchor>(true, pListener, nSessionId, nProducers);
        case AnchorKind::MoodyHeap:
            return std::make_unique<MoodyAnchor>(false, pListener, nSessionId, nProducers);
        case AnchorKind::MoodyRecycled:
            return std::make_unique<MoodyAnchor>(true, pListener, nSessionId, nProducers);
        case AnchorKind::MoodyMagazine:
            return std::make_unique<MoodyMagazineAnchor>(pListener, nSessionId, nProducers);
    }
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
