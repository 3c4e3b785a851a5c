#include "tesk/TeskMessageQueue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "TeskPrefetch.h"
#include "tesk/TeskMessagePool.h"
#include "tesk/TeskPrintLog.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tesk {

// The running queues of the process, for WaitAllIdle. A queue is listed from Start until its
// worker has ended. Lock order: registry mutex before a queue's m_mutex; a queue never takes the
// registry mutex while holding its own.
struct TeskQueueRegistry {
    TeskStdMutex mutex;
    std::condition_variable cvIdle;
    std::vector<TeskMessageQueue*> vecQueues TESK_GUARDED_BY(mutex);
    std::atomic<int> nWaiters{0};              // WaitAllIdle callers; workers signal only if > 0
    // A waiter's batch counts, kept between calls (under the mutex): waiting allocates nothing
    // once the list of queues stopped growing.
    std::vector<uint64_t> vecBatches TESK_GUARDED_BY(mutex);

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
std::atomic<bool> s_bInlineDispatch{false};  // the test seam SetInlineDispatch

// How long a worker that ran dry keeps looking before it sleeps: long enough to catch the next
// push of a busy producer (a wake-up costs the pusher several microseconds), short enough to cost
// nothing worth noting when traffic is sparse.
constexpr std::chrono::microseconds kSpinBeforeSleep{5};

// A message pushed while it is still queued: the relay carries it, holding the push's reference.
constexpr int32_t kRelayType = INT32_MIN;

class TeskQueueRelay final : public TeskMessage {
public:
    explicit TeskQueueRelay(TeskMessage* pMsg) noexcept : TeskMessage(kRelayType), m_pMsg(pMsg) {}
    TeskMessage* const m_pMsg;

protected:
    ~TeskQueueRelay() override { m_pMsg->release(); }
};

// The worker warms the next message while it dispatches the one it took: a message comes from a
// producer's core, and reading it cold (its link, its fields, its count) is most of what a
// dispatch costs otherwise. The span covers a message of a few hundred bytes, the size of the
// messages this queue mostly carries; a prefetch past a message's end costs nothing. The worker
// writes the message (its link, its count), so the lines are fetched for writing.
constexpr int kPrefetchLines = 5;

inline void Prefetch(const TeskMessage* pMsg) { TeskPrefetchForWrite(pMsg, 64 * kPrefetchLines, kPrefetchLines); }

inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Waiting for a push that is half through: a few pauses, then the scheduler's turn (the pusher
// may have been preempted between its two steps).
inline void BackOff(unsigned nRound) {
    if (nRound < 64) {
        CpuRelax();
    } else {
        std::this_thread::yield();
    }
}

#if defined(__linux__)
// The worker's sleep on Linux: a futex on the sleep flag itself. The push that clears the flag
// wakes the worker with one system call and no lock; the wait returns at once if the flag was
// cleared before it began. (Elsewhere: the condition variable, with m_mutex.)
void FutexWait(std::atomic<uint32_t>* pWord, uint32_t nExpected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(pWord), FUTEX_WAIT_PRIVATE, nExpected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>* pWord) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(pWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
#endif

void LogError(const char* pszFunction, const char* pszText) {
    TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, pszFunction, "", 6, "%s", pszText);
}
}  // namespace

TeskMessageQueue::TeskMessageQueue(unsigned /*nWorkers*/, unsigned /*nReserve*/) {
    for (Lane& lane : m_aLanes) {
        lane.stub.m_pQueueNext.store(nullptr, std::memory_order_relaxed);
        lane.pNewest.store(&lane.stub, std::memory_order_relaxed);
        lane.pOldest = &lane.stub;
    }
}

TeskMessageQueue::~TeskMessageQueue() {
    if (IsWorkerThread()) {
        // Destroyed from its own dispatch: the worker cannot be joined; it ends when it returns.
        LogError("tesk::TeskMessageQueue::~TeskMessageQueue", "destroyed on its own worker thread");
        {
            TeskStdGuard lock(&m_mutex);
            m_flags.bRunning = false;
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
    if (IsWorkerThread()) return m_flags.bRunning ? -1 : -3;
    TeskStdGuard ctrl(&m_ctrlMutex);
    if (m_flags.bRunning) return -1;
    WaitForDrain();  // an inline drain ended by SignalStop
    JoinWorker();    // a worker ended by SignalStop
    ReleasePending();
    const bool bInline = s_bInlineDispatch.load();
    m_bInline = bInline;
    {
        TeskStdGuard lock(&m_mutex);
        m_bStopRequested = false;
        m_flags.bRunning = true;
    }
    TeskQueueRegistry::Get().Add(this);
    if (bInline) return 0;  // WaitAllIdle dispatches
    try {
        m_thread = std::thread(&TeskMessageQueue::WorkerLoop, this);
    } catch (const std::system_error&) {
        {
            TeskStdGuard lock(&m_mutex);
            m_flags.bRunning = false;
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
    {
        TeskStdGuard lock(&m_mutex);
        if (!m_flags.bRunning) return -1;
        m_flags.bRunning = false;
        m_bStopRequested = true;
        m_flags.bSleeping.store(0, std::memory_order_seq_cst);
    }
    WakeWorker();
    return 0;
}

int TeskMessageQueue::Stop() {
    if (IsWorkerThread()) return -1;
    TeskStdGuard ctrl(&m_ctrlMutex);
    {
        TeskStdGuard lock(&m_mutex);
        m_flags.bRunning = false;
        m_bStopRequested = true;
        m_flags.bSleeping.store(0, std::memory_order_seq_cst);
    }
    WakeWorker();
    WaitForDrain();
    JoinWorker();
    ReleasePending();
    if (m_bInline.exchange(false)) TeskQueueRegistry::Get().Remove(this);  // no worker to do it
    return 0;
}

void TeskMessageQueue::SetInlineDispatch(bool bInline) { s_bInlineDispatch = bInline; }

void TeskMessageQueue::WaitForDrain() {
    TeskStdLock lock(&m_mutex);
    while (m_bDraining) lock.Wait(m_cvDrained);
}

bool TeskMessageQueue::TryBeginDrain() {
    TeskStdGuard lock(&m_mutex);
    if (m_bDraining || (Pending() == 0 && !m_bStopRequested)) return false;
    m_bDraining = true;
    m_bDispatching = true;
    return true;
}

void TeskMessageQueue::DrainInline() {
    // The calling thread is this queue's worker until the drain ends (IsWorkerThread).
    m_workerId.store(std::this_thread::get_id());
    t_bQueueWorker = true;
    TeskStdLock lock(&m_mutex);
    while (!m_bStopRequested && Pending() != 0) {
        // Every push counted so far is this batch, as on the worker.
        const uint64_t nTarget = Pushed();
        uint64_t nBatch = nTarget - m_nPopped;
        m_nTaken.store(nTarget, std::memory_order_release);
        ++m_nBatches;
        lock.Unlock();
        DispatchBatch(nBatch);
        lock.Lock();
    }
    const bool bStopped = m_bStopRequested;
    lock.Unlock();
    t_bQueueWorker = false;
    if (bStopped) {
        // Ended by SignalStop from a handler: what is left goes undispatched, and the queue is no
        // longer listed (before the drain ends: a Stop waiting for it may then destroy the queue).
        ReleasePending();
        TeskQueueRegistry::Get().Remove(this);
    }
    lock.Lock();
    m_workerId.store(std::thread::id());
    m_bDispatching = false;
    m_bDraining = false;
    m_cvDrained.notify_all();
}

void TeskMessageQueue::Link(Lane& lane, TeskMessage* pNode) {
    // The exchange orders the lane; the predecessor's link makes this one reachable.
    TeskMessage* pPrev = lane.pNewest.exchange(pNode, std::memory_order_acq_rel);
    pPrev->m_pQueueNext.store(pNode, std::memory_order_release);
}

int TeskMessageQueue::PushMsg(TeskMessage* pMsg) {
    if (pMsg == nullptr) return -1;
    // A message nobody held is in no queue (a queue holds a reference to what it carries) and
    // reachable by this thread alone: its link needs no claim.
    const bool bFirstReference = pMsg->addref_first() == 1;
    if (!m_flags.bRunning.load(std::memory_order_acquire)) {
        pMsg->release();
        return -2;
    }
    TeskMessage* pNode = pMsg;
    TeskMessage* pFree = TeskMessage::Unqueued();
    if (bFirstReference) {
        pMsg->m_pQueueNext.store(nullptr, std::memory_order_relaxed);
    } else if (!pMsg->m_pQueueNext.compare_exchange_strong(pFree, nullptr, std::memory_order_acquire,
                                                           std::memory_order_relaxed)) {
        // Already queued (here or elsewhere): its link is taken, so a relay carries it.
        pNode = new (std::nothrow) TeskQueueRelay(pMsg);
        if (pNode == nullptr) {
            pMsg->release();
            LogError("tesk::TeskMessageQueue::PushMsg", "failed,reason: no memory for the relay of a queued message");
            return -3;
        }
        pNode->addref();  // the queue's reference is now the relay's
        pNode->m_pQueueNext.store(nullptr, std::memory_order_relaxed);
    }
    // Ticketed just before it is linked: a worker that finds the ticket count ahead of the lanes
    // waits the few instructions for the link, as for a push between the exchange and the link.
    // The ticket and the lane's exchange are made under the lane's lock, so that a lane shared by
    // several threads holds its tickets in order. The link into the predecessor (this thread's own
    // previous message, mostly) completes behind the push. The ticket count and the sleep flag are
    // the two sides of the worker's check before it sleeps: it raises the flag, then reads the
    // count; a push takes its ticket, then reads the flag. One of them sees the other.
    Lane& lane = m_aLanes[TeskThreadNumber() % kLanes];
    for (unsigned nRound = 0; lane.nLock.exchange(1, std::memory_order_acquire) != 0;) {
        while (lane.nLock.load(std::memory_order_relaxed) != 0) BackOff(nRound++);
    }
    pNode->m_nQueueTicket = static_cast<uint32_t>(m_tickets.n.fetch_add(1, std::memory_order_seq_cst));
    TeskMessage* pPrev = lane.pNewest.exchange(pNode, std::memory_order_acq_rel);
    lane.nLock.store(0, std::memory_order_release);
    pPrev->m_pQueueNext.store(pNode, std::memory_order_release);
    if (m_flags.bSleeping.load(std::memory_order_seq_cst) && m_flags.bSleeping.exchange(0)) WakeWorker();
    return 0;
}

void TeskMessageQueue::WakeWorker() {
#if defined(__linux__)
    FutexWakeOne(&m_flags.bSleeping);
#else
    // The worker checks under m_mutex before it waits: taking the mutex here puts this
    // notification after that check or after the wait began.
    { TeskStdGuard lock(&m_mutex); }
    m_cvWork.notify_one();
#endif
}

uint64_t TeskMessageQueue::Pushed() const { return m_tickets.n.load(std::memory_order_seq_cst); }

uint64_t TeskMessageQueue::Pending() const {
    const uint64_t nPushed = Pushed();
    const uint64_t nTaken = m_nTaken.load(std::memory_order_acquire);
    return nPushed > nTaken ? nPushed - nTaken : 0;
}

unsigned TeskMessageQueue::QueueSize() { return static_cast<unsigned>(Pending()); }

bool TeskMessageQueue::IsRunning() const { return m_flags.bRunning.load(); }

bool TeskMessageQueue::IsWorkerThread() const { return m_workerId.load() == std::this_thread::get_id(); }

bool TeskMessageQueue::IsAnyWorkerThread() { return t_bQueueWorker; }

TeskMessage* TeskMessageQueue::TryTake(Lane& lane, bool* pbInFlight, bool bPeek) {
    *pbInFlight = false;
    TeskMessage* pOldest = lane.pOldest;
    TeskMessage* pNext = pOldest->m_pQueueNext.load(std::memory_order_acquire);
    if (pOldest == &lane.stub) {
        if (pNext == nullptr) {
            *pbInFlight = lane.pNewest.load(std::memory_order_acquire) != &lane.stub;
            return nullptr;
        }
        lane.pOldest = pNext;  // step over the stub
        pOldest = pNext;
        pNext = pNext->m_pQueueNext.load(std::memory_order_acquire);
    }
    if (bPeek) return pOldest;
    if (pNext != nullptr) {
        lane.pOldest = pNext;
        if (pNext != &lane.stub) Prefetch(pNext);
        return pOldest;
    }
    if (pOldest != lane.pNewest.load(std::memory_order_acquire)) {
        *pbInFlight = true;  // a push is under way behind it: its successor comes in a moment
        return nullptr;
    }
    // The newest message: taken now, while it still anchors the lane; it is detached from the
    // lane once dispatched (Detach), so that the stub's push is not on its way to the handler.
    lane.pAnchor = pOldest;
    return pOldest;
}

void TeskMessageQueue::Detach(Lane& lane, TeskMessage* pNode) {
    if (pNode->m_pQueueNext.load(std::memory_order_acquire) == nullptr &&
        pNode == lane.pNewest.load(std::memory_order_acquire)) {
        lane.stub.m_pQueueNext.store(nullptr, std::memory_order_relaxed);
        Link(lane, &lane.stub);
    }
    TeskMessage* pNext = nullptr;
    for (unsigned nRound = 0; (pNext = pNode->m_pQueueNext.load(std::memory_order_acquire)) == nullptr;) {
        BackOff(nRound++);  // a push got in behind it and is still linking
    }
    lane.pOldest = pNext;
    if (pNext != &lane.stub) Prefetch(pNext);
    lane.pAnchor = nullptr;
    const uint32_t nBit = 1u << static_cast<unsigned>(&lane - m_aLanes);
    m_nKnownLanes &= ~nBit;
    m_nAnchoredLanes &= ~nBit;
}

uint64_t TeskMessageQueue::FillLookAhead(uint64_t nCounted) {
    uint64_t nTaken = 0;
    for (unsigned nRound = 0; nTaken < nCounted && m_nAheadCount < kLookAhead;) {
        // The next ticket is at the start of one lane (a lane holds its tickets in order). The lanes
        // whose next ticket is known are looked at first; a lane's next message is read only when
        // no known one is the next: right after a take its line is still on its way (Prefetch).
        const uint32_t nWanted = static_cast<uint32_t>(m_nPopped);
        TeskMessage* pNode = nullptr;
        unsigned nLane = kLanes;
        for (uint32_t nMask = m_nKnownLanes; nMask != 0; nMask &= nMask - 1) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(nMask));
            if (m_anKnownTicket[i] == nWanted) {
                nLane = i;
                break;
            }
        }
        if (nLane == kLanes) {
            // The lane of the last take is read last: its next message's line was only just asked for.
            for (unsigned i = 1; i <= kLanes; ++i) {
                const unsigned nLook = (m_nLastLane + i) % kLanes;
                if (((m_nKnownLanes | m_nAnchoredLanes) >> nLook) & 1u) continue;  // an anchor is in the look-ahead
                bool bInFlight = false;
                TeskMessage* pOldest = TryTake(m_aLanes[nLook], &bInFlight, true);
                if (pOldest == nullptr) continue;
                m_anKnownTicket[nLook] = pOldest->m_nQueueTicket;
                m_nKnownLanes |= 1u << nLook;
                if (pOldest->m_nQueueTicket == nWanted) {
                    nLane = nLook;
                    break;
                }
            }
        }
        if (nLane != kLanes) {
            bool bInFlight = false;
            pNode = TryTake(m_aLanes[nLane], &bInFlight);  // null: its successor is half through
            if (pNode != nullptr) {
                m_nKnownLanes &= ~(1u << nLane);
                if (m_aLanes[nLane].pAnchor != nullptr) m_nAnchoredLanes |= 1u << nLane;
            }
        }
        if (pNode == nullptr) {
            // The next ticket is behind a push half through, or behind an anchor in the look-ahead:
            // wait only if nothing else is ready.
            if (m_nAheadCount != 0) break;
            BackOff(nRound++);
            continue;
        }
        ++m_nPopped;
        m_nLastLane = nLane;
        const unsigned nSlot = (m_nAheadFirst + m_nAheadCount++) % kLookAhead;
        m_apLookAhead[nSlot] = pNode;
        m_anAheadLane[nSlot] = nLane;
        ++nTaken;
    }
    return nTaken;
}

void TeskMessageQueue::DispatchTaken(TeskMessage* pNode, unsigned nLane) {
    // Its successor is known (or, for the lane's anchor, is found right after the dispatch): the
    // link is then free again, and the message may be pushed anew (from its own dispatch too,
    // through a relay while it still anchors the lane).
    Lane& lane = m_aLanes[nLane];
    const bool bAnchor = pNode == lane.pAnchor;
    if (!bAnchor) pNode->m_pQueueNext.store(TeskMessage::Unqueued(), std::memory_order_release);
    TeskMessage* pMsg = pNode;
    if (pNode->GetType() == kRelayType && typeid(*pNode) == typeid(TeskQueueRelay)) {
        pMsg = static_cast<TeskQueueRelay*>(pNode)->m_pMsg;
    }
    try {
        OnMessage(pMsg);
    } catch (const std::exception& e) {
        TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, "tesk::TeskMessageQueue::WorkerLoop", "", 6,
                                     "failed,reason: dispatch of type %d threw: %s", static_cast<int>(pMsg->GetType()),
                                     e.what());
    } catch (...) {
        TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, "tesk::TeskMessageQueue::WorkerLoop", "", 6,
                                     "failed,reason: dispatch of type %d threw", static_cast<int>(pMsg->GetType()));
    }
    if (bAnchor) {
        Detach(lane, pNode);
        pNode->m_pQueueNext.store(TeskMessage::Unqueued(), std::memory_order_release);
    }
    pNode->release();
}

void TeskMessageQueue::DispatchBatch(uint64_t nBatch) {
    // Recycled messages released here go back to their pools in chains, all of them by the end of
    // the batch.
    TeskPoolGiveBatch giveBatch;
    while (nBatch > 0 || m_nAheadCount > 0) {
        if (m_bStopRequested.load(std::memory_order_acquire)) break;  // the rest goes undispatched
        nBatch -= FillLookAhead(nBatch);
        TeskMessage* pNode = m_apLookAhead[m_nAheadFirst];
        const unsigned nLane = m_anAheadLane[m_nAheadFirst];
        m_nAheadFirst = (m_nAheadFirst + 1) % kLookAhead;
        --m_nAheadCount;
        DispatchTaken(pNode, nLane);
    }
}

bool TeskMessageQueue::SpinForWork() {
    // A look at the count every few dozen pauses: the line is the producers', and a worker
    // reading it in a tight loop would take it from them at every push.
    const auto tUntil = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (;;) {
        if (Pending() != 0 || m_bStopRequested.load(std::memory_order_acquire)) return true;
        for (int i = 0; i < 32; ++i) CpuRelax();
        if (std::chrono::steady_clock::now() >= tUntil) return false;
    }
}

void TeskMessageQueue::WorkerLoop() {
    m_workerId.store(std::this_thread::get_id());
    t_bQueueWorker = true;
    TeskStdLock lock(&m_mutex);
    for (;;) {
        if (Pending() == 0 && !m_bStopRequested) {
            lock.Unlock();
            const bool bSeen = SpinForWork();
            lock.Lock();
            if (!bSeen) {
                // Asleep until a push wakes it. The flag is raised before every check: a push that
                // saw the flag of an earlier sleep may have cleared it since (its wake-up is what
                // ended that sleep), and the next push must see it again. Woken (or not, spuriously),
                // the worker looks again.
                m_flags.bSleeping.store(1, std::memory_order_seq_cst);
                if (Pending() == 0 && !m_bStopRequested.load(std::memory_order_seq_cst)) {
#if defined(__linux__)
                    lock.Unlock();
                    FutexWait(&m_flags.bSleeping, 1);  // returns at once once a push cleared the flag
                    lock.Lock();
#else
                    lock.Wait(m_cvWork);
#endif
                }
                m_flags.bSleeping.store(0, std::memory_order_relaxed);
                continue;
            }
        }
        if (m_bStopRequested) break;
        if (Pending() == 0) continue;
        // Every push counted so far is this batch.
        const uint64_t nTarget = Pushed();
        uint64_t nBatch = nTarget - m_nPopped;
        m_nTaken.store(nTarget, std::memory_order_release);
        m_bDispatching = true;
        ++m_nBatches;
        lock.Unlock();

        DispatchBatch(nBatch);

        lock.Lock();
        m_bDispatching = false;
        if (Pending() == 0) {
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
    for (; m_nAheadCount > 0; --m_nAheadCount) {
        TeskMessage* pNode = m_apLookAhead[m_nAheadFirst];
        Lane& lane = m_aLanes[m_anAheadLane[m_nAheadFirst]];
        m_nAheadFirst = (m_nAheadFirst + 1) % kLookAhead;
        if (pNode == lane.pAnchor) Detach(lane, pNode);
        pNode->m_pQueueNext.store(TeskMessage::Unqueued(), std::memory_order_release);
        pNode->release();
    }
    // The rest lane by lane (their order no longer matters: none is dispatched), until every
    // ticket handed out is accounted for: a push that took its ticket and is not yet linked is
    // waited for, so that the next worker's first ticket is the next one handed out.
    for (unsigned nRound = 0;;) {
        for (Lane& lane : m_aLanes) {
            for (;;) {
                bool bInFlight = false;
                TeskMessage* pNode = TryTake(lane, &bInFlight);
                if (pNode == nullptr) break;
                m_nKnownLanes &= ~(1u << static_cast<unsigned>(&lane - m_aLanes));
                ++m_nPopped;
                if (pNode == lane.pAnchor) Detach(lane, pNode);
                pNode->m_pQueueNext.store(TeskMessage::Unqueued(), std::memory_order_release);
                pNode->release();
                nRound = 0;
            }
        }
        if (m_nPopped >= Pushed()) break;
        BackOff(nRound++);  // a push is half through: its message is released too
    }
    TeskStdGuard lock(&m_mutex);
    if (m_nPopped > m_nTaken.load(std::memory_order_relaxed)) m_nTaken.store(m_nPopped, std::memory_order_release);
}

bool TeskMessageQueue::IsIdle(uint64_t* pBatches) {
    TeskStdGuard lock(&m_mutex);
    *pBatches = m_nBatches;
    return Pending() == 0 && !m_bDispatching;
}

void TeskMessageQueue::WaitAllIdle() {
    if (t_bQueueWorker) {
        LogError("tesk::TeskMessageQueue::WaitAllIdle", "failed,reason: called on a worker thread");
        return;
    }
    TeskQueueRegistry& registry = TeskQueueRegistry::Get();
    TeskStdLock lock(&registry.mutex);
    ++registry.nWaiters;
    std::vector<uint64_t>& vecBatches = registry.vecBatches;
    for (;;) {
        // Inline queues with work are drained here, one at a time, without the registry's mutex
        // (a handler may start or stop queues); a queue claimed for its drain stays until it ends.
        TeskMessageQueue* pDrain = nullptr;
        for (TeskMessageQueue* pQueue : registry.vecQueues) {
            if (pQueue->m_bInline.load() && pQueue->TryBeginDrain()) {
                pDrain = pQueue;
                break;
            }
        }
        if (pDrain != nullptr) {
            lock.Unlock();
            pDrain->DrainInline();
            lock.Lock();
            continue;
        }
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
