#include "tesk/TeskMessageQueue.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "tesk/TeskPrintLog.h"

namespace tesk {

// The running queues of the process, for WaitAllIdle. A queue is listed from Start until its
// worker has ended. Lock order: registry mutex before a queue's m_mutex; a queue never takes the
// registry mutex while holding its own.
struct TeskQueueRegistry {
    TeskStdMutex mutex;
    std::condition_variable cvIdle;
    std::vector<TeskMessageQueue*> vecQueues TESK_GUARDED_BY(mutex);
    std::atomic<int> nWaiters{0};              // WaitAllIdle callers; workers signal only if > 0

    static TeskQueueRegistry& Get() {
        // Never destroyed: queues may outlive static destruction at exit.
        static TeskQueueRegistry* s_pRegistry = new TeskQueueRegistry();
        return *s_pRegistry;
    }
    void Add(TeskMessageQueue* pQueue) {
        TeskStdGuard lock(&mutex);
        if (std::find(vecQueues.begin(), vecQueues.end(), pQueue) == vecQueues.end()) vecQueues.push_back(pQueue);
    }
    void Remove(TeskMessageQueue* pQueue) {
        TeskStdGuard lock(&mutex);
        vecQueues.erase(std::remove(vecQueues.begin(), vecQueues.end(), pQueue), vecQueues.end());
        if (nWaiters.load() > 0) cvIdle.notify_all();
    }
    // Called by a worker that just became idle, without its queue lock.
    void SignalIdle() {
        if (nWaiters.load() == 0) return;
        TeskStdGuard lock(&mutex);
        cvIdle.notify_all();
    }
};

namespace {
thread_local bool t_bQueueWorker = false;

void LogError(const char* pszFunction, const char* pszText) {
    TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, pszFunction, "", 6, "%s", pszText);
}
}  // namespace

TeskMessageQueue::TeskMessageQueue(unsigned /*nWorkers*/, unsigned nReserve) : m_nReserve(nReserve) {
    TeskStdGuard lock(&m_mutex);
    m_vecPending.reserve(m_nReserve);
}

TeskMessageQueue::~TeskMessageQueue() {
    if (IsWorkerThread()) {
        // Destroyed from its own dispatch: the worker cannot be joined; it ends when it returns.
        LogError("tesk::TeskMessageQueue::~TeskMessageQueue", "destroyed on its own worker thread");
        {
            TeskStdGuard lock(&m_mutex);
            m_bRunning = false;
            m_bStopRequested = true;
        }
        TeskQueueRegistry::Get().Remove(this);
        TeskStdGuard ctrl(&m_ctrlMutex);
        if (m_thread.joinable()) m_thread.detach();
    } else {
        Stop();
    }
    ReleasePending();
}

int TeskMessageQueue::Start() {
    if (IsWorkerThread()) return m_bRunning ? -1 : -3;
    TeskStdGuard ctrl(&m_ctrlMutex);
    if (m_bRunning) return -1;
    JoinWorker();  // a worker ended by SignalStop
    ReleasePending();
    {
        TeskStdGuard lock(&m_mutex);
        m_bStopRequested = false;
        m_bRunning = true;
    }
    TeskQueueRegistry::Get().Add(this);
    try {
        m_thread = std::thread(&TeskMessageQueue::WorkerLoop, this);
    } catch (const std::system_error&) {
        {
            TeskStdGuard lock(&m_mutex);
            m_bRunning = false;
            m_bStopRequested = true;
        }
        TeskQueueRegistry::Get().Remove(this);
        ReleasePending();  // pushed in the meantime
        LogError("tesk::TeskMessageQueue::Start", "failed,reason: the worker thread could not be created");
        return -2;
    }
    return 0;
}

int TeskMessageQueue::SignalStop() {
    TeskStdGuard lock(&m_mutex);
    if (!m_bRunning) return -1;
    m_bRunning = false;
    m_bStopRequested = true;
    m_cvWork.notify_one();
    return 0;
}

int TeskMessageQueue::Stop() {
    if (IsWorkerThread()) return -1;
    TeskStdGuard ctrl(&m_ctrlMutex);
    {
        TeskStdGuard lock(&m_mutex);
        m_bRunning = false;
        m_bStopRequested = true;
        m_cvWork.notify_one();
    }
    JoinWorker();
    ReleasePending();
    return 0;
}

int TeskMessageQueue::PushMsg(TeskMessage* pMsg) {
    if (pMsg == nullptr) return -1;
    pMsg->addref();
    bool bQueued = false;
    bool bWake = false;
    {
        TeskStdGuard lock(&m_mutex);
        if (m_bRunning.load(std::memory_order_relaxed)) {
            m_vecPending.push_back(pMsg);
            bQueued = true;
            bWake = m_bWorkerWaiting;  // one wake-up per wait, however many pushes follow
            m_bWorkerWaiting = false;
        }
    }
    if (!bQueued) {
        pMsg->release();
        return -2;
    }
    // Signalled after the unlock: a worker woken while the pusher still holds the lock blocks on
    // it at once, and the unlock then has to wake it a second time.
    if (bWake) m_cvWork.notify_one();
    return 0;
}

unsigned TeskMessageQueue::QueueSize() {
    TeskStdGuard lock(&m_mutex);
    return static_cast<unsigned>(m_vecPending.size());
}

bool TeskMessageQueue::IsRunning() const { return m_bRunning.load(); }

bool TeskMessageQueue::IsWorkerThread() const { return m_workerId.load() == std::this_thread::get_id(); }

void TeskMessageQueue::WorkerLoop() {
    m_workerId.store(std::this_thread::get_id());
    t_bQueueWorker = true;
    std::vector<TeskMessage*> vecBatch;
    vecBatch.reserve(m_nReserve);
    TeskStdLock lock(&m_mutex);
    for (;;) {
        while (m_vecPending.empty() && !m_bStopRequested) {
            m_bWorkerWaiting = true;
            lock.Wait(m_cvWork);
            m_bWorkerWaiting = false;
        }
        if (m_bStopRequested) break;
        vecBatch.swap(m_vecPending);  // the two vectors trade their reserved storage
        m_bDispatching = true;
        ++m_nBatches;
        lock.Unlock();

        size_t i = 0;
        for (; i < vecBatch.size(); ++i) {
            if (m_bStopRequested.load(std::memory_order_acquire)) break;
            TeskMessage* pMsg = vecBatch[i];
            try {
                OnMessage(pMsg);
            } catch (const std::exception& e) {
                TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, "tesk::TeskMessageQueue::WorkerLoop", "", 6,
                                             "failed,reason: dispatch of type %d threw: %s",
                                             static_cast<int>(pMsg->GetType()), e.what());
            } catch (...) {
                TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, "tesk::TeskMessageQueue::WorkerLoop", "", 6,
                                             "failed,reason: dispatch of type %d threw",
                                             static_cast<int>(pMsg->GetType()));
            }
            pMsg->release();
        }
        for (; i < vecBatch.size(); ++i) vecBatch[i]->release();  // stopped: the rest goes undispatched
        vecBatch.clear();

        lock.Lock();
        m_bDispatching = false;
        if (m_vecPending.empty()) {
            lock.Unlock();
            TeskQueueRegistry::Get().SignalIdle();
            lock.Lock();
        }
    }
    lock.Unlock();
    ReleasePending();
    t_bQueueWorker = false;
    TeskQueueRegistry::Get().Remove(this);
}

void TeskMessageQueue::JoinWorker() {
    if (m_thread.joinable()) m_thread.join();
    m_workerId.store(std::thread::id());
}

void TeskMessageQueue::ReleasePending() {
    std::vector<TeskMessage*> vecDrop;
    {
        TeskStdGuard lock(&m_mutex);
        if (m_vecPending.empty()) return;
        vecDrop.reserve(m_nReserve);
        vecDrop.swap(m_vecPending);  // keep the reserved slots with the queue
    }
    for (TeskMessage* pMsg : vecDrop) pMsg->release();
}

bool TeskMessageQueue::IsIdle(uint64_t* pBatches) {
    TeskStdGuard lock(&m_mutex);
    *pBatches = m_nBatches;
    return m_vecPending.empty() && !m_bDispatching;
}

void TeskMessageQueue::WaitAllIdle() {
    if (t_bQueueWorker) {
        LogError("tesk::TeskMessageQueue::WaitAllIdle", "failed,reason: called on a worker thread");
        return;
    }
    TeskQueueRegistry& registry = TeskQueueRegistry::Get();
    TeskStdLock lock(&registry.mutex);
    ++registry.nWaiters;
    std::vector<uint64_t> vecBatches;
    for (;;) {
        // Two passes over the same list: idle in both with no batch taken in between means no
        // dispatch was hiding between the checks (one queue's dispatch pushing to another).
        bool bIdle = true;
        vecBatches.resize(registry.vecQueues.size());
        for (size_t i = 0; i < registry.vecQueues.size() && bIdle; ++i) {
            bIdle = registry.vecQueues[i]->IsIdle(&vecBatches[i]);
        }
        bool bSteady = bIdle;
        for (size_t i = 0; i < registry.vecQueues.size() && bSteady; ++i) {
            uint64_t nBatches = 0;
            if (!registry.vecQueues[i]->IsIdle(&nBatches)) {
                bIdle = false;
                bSteady = false;
            } else if (nBatches != vecBatches[i]) {
                bSteady = false;
            }
        }
        if (bSteady) break;
        if (!bIdle) lock.Wait(registry.cvIdle);
    }
    --registry.nWaiters;
}

}  // namespace tesk
