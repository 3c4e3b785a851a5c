#include "tesk/TeskMessageQueue.h"

// How a push reaches the worker. Producers on different lanes never wait for each other. A thread
// pushes onto the lane its thread number maps to (eight lanes): it claims the message (no claim is
// needed for a message nobody held before), takes the lane's spin lock (contended only by threads
// sharing the lane; the worker never takes it), takes the next ticket of the queue (one atomic add:
// the push's place in the push order) and writes the message's address and its ticket into the
// lane's next slot. A lane is a chain of blocks of slots: the worker reads a block's slots in order
// and hands the block back to the queue's pool of blocks once it has moved past it, so that blocks
// are reused and a push allocates only when more is in flight than ever before (a block per 64
// messages). A thread's pushes thus write only lines of its own lane besides the ticket, and the
// worker learns the next messages' addresses from a few slot lines, without reading a message to
// find the next one: it warms the messages it is about to dispatch while it dispatches. The worker
// takes the messages in ticket order, from whichever lane holds the next ticket: every message
// ticketed so far is one batch (QueueSize counts what was pushed after it). Stop waits for a push
// that took its ticket to fill its slot. The worker sleeps as soon as it runs dry (on Linux a futex
// on its sleep flag, elsewhere the condition variable); a push wakes it only when it sleeps (one
// wake-up per sleep, however many pushes follow). After a small batch (under 64) that it found
// without sleeping it lets 3 us pass before it looks again, so that it does not read the lines the
// producers are writing (the ticket count, a lane's slots) at nearly every push: each look costs
// the pushing thread a trip of that line back. A message pushed meanwhile waits that long at most.
// A batch that woke it gets no pause: after a quiet spell the pause would only burn the time.
// A message pushed again while it is still queued costs one small allocation (a relay); a push that
// finds no memory for a relay or a block releases the message and says so.

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "TeskLaneMatch.h"
#include "tesk/TeskCheck.h"
#include "tesk/TeskMessagePool.h"
#include "tesk/TeskPrefetch.h"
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

// A worker that has just dispatched fewer than kGatherBelow messages in a batch it found awake
// (it did not sleep since the batch before) lets kGatherTime pass before it looks for the next
// ones (see WorkerLoop). A message that comes meanwhile waits that long at most; a sleeping worker
// is woken at once as before.
constexpr uint64_t kGatherBelow = 64;
constexpr std::chrono::nanoseconds kGatherTime{3000};

// A message pushed while it is still queued: the relay carries it, holding the push's reference.
constexpr int32_t kRelayType = INT32_MIN;

class TeskQueueRelay final : public TeskMessage {
public:
    explicit TeskQueueRelay(TeskMessage* pMsg) noexcept : TeskMessage(kRelayType), m_pMsg(pMsg) {}
    TeskMessage* const m_pMsg;

protected:
    ~TeskQueueRelay() override { m_pMsg->release(); }
};

// The worker warms the messages it took ahead while it dispatches the one before: a message comes
// from a producer's core, and reading it cold (its fields, its count) is most of what a dispatch
// costs otherwise. The span covers a message of a few hundred bytes, the size of the messages this
// queue mostly carries; a prefetch past a message's end costs nothing. The worker writes the
// message (its claim, its count), so the lines are fetched for writing.
constexpr int kPrefetchLines = 5;

// A message that says its span (a pooled one does) is warmed exactly: past its end lies another
// object, which a producer may be filling.
inline void Prefetch(const TeskMessage* pMsg, uint32_t nSpan) {
    TeskPrefetchForWrite(pMsg, nSpan != 0 ? nSpan : 64 * kPrefetchLines, nSpan != 0 ? 8 : kPrefetchLines);
}

// How far ahead of its reads the worker asks for a lane's slot lines (in slots: two lines on).
constexpr unsigned kSlotsAhead = 16;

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

TeskMessageQueue::Block::Block() {
    for (auto& slot : apSlot) slot.store(nullptr, std::memory_order_relaxed);
}

TeskMessageQueue::TeskMessageQueue(unsigned /*nWorkers*/, unsigned /*nReserve*/)
    : m_pBlocks(new TeskMessagePool<Block>()) {
    // A block the worker is done with is the one a producer needs next: it goes back at once, not
    // at the end of the worker's batch (which would make the lanes grow with the batch).
    m_pBlocks->SetGiveAtOnce();
    for (Lane& lane : m_aLanes) {
        lane.pTail = &lane.first;
        lane.pHead = &lane.first;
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
    // The lanes' blocks back to the pool, which goes with its last owner.
    for (Lane& lane : m_aLanes) {
        for (Block* pBlock = lane.pHead; pBlock != nullptr;) {
            Block* pNext = pBlock->pNext.load(std::memory_order_acquire);
            if (pBlock != &lane.first) pBlock->release();
            pBlock = pNext;
        }
    }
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

TeskMessageQueue::Block* TeskMessageQueue::NextBlock(Lane& lane) {
    if (Block* pBlock = lane.pFirstBack.exchange(nullptr, std::memory_order_acquire)) return pBlock;
    Block* pBlock = m_pBlocks->Take();
    if (pBlock != nullptr) pBlock->addref_first();  // the lane's reference, until it is handed back
    return pBlock;
}

bool TeskMessageQueue::Reserve(unsigned nMessages) {
    // A partly filled block on every lane besides the full ones, and as many on their way back.
    return m_pBlocks->Reserve(nMessages / kBlockSlots + 2 * kLanes);
}

int TeskMessageQueue::PushMsg(TeskMessage* pMsg) {
    if (pMsg == nullptr) return -1;
    // A message nobody held is in no queue (a queue holds a reference to what it carries) and
    // reachable by this thread alone: it needs no claim.
    const bool bFirstReference = pMsg->addref_first() == 1;
    if (!m_flags.bRunning.load(std::memory_order_acquire)) {
        pMsg->release();
        return -2;
    }
    TeskMessage* pNode = pMsg;
    bool bFree = false;
    if (bFirstReference) {
        pMsg->m_bQueued.store(true, std::memory_order_relaxed);
    } else if (!pMsg->m_bQueued.compare_exchange_strong(bFree, true, std::memory_order_acquire,
                                                        std::memory_order_relaxed)) {
        // Already queued (here or elsewhere): its claim is taken, so a relay carries it.
        pNode = new (std::nothrow) TeskQueueRelay(pMsg);
        if (pNode == nullptr) {
            pMsg->release();
            LogError("tesk::TeskMessageQueue::PushMsg", "failed,reason: no memory for the relay of a queued message");
            return -3;
        }
        pNode->addref();  // the queue's reference is now the relay's
        pNode->m_bQueued.store(true, std::memory_order_relaxed);
    }
    // The ticket and the slot are taken under the lane's lock, so that a lane shared by several
    // threads holds its tickets in order. A worker that finds the ticket count ahead of the lanes
    // waits the few instructions until the slot is filled. The ticket count and the sleep flag are
    // the two sides of the worker's check before it sleeps: it raises the flag, then reads the
    // count; a push takes its ticket, then reads the flag. One of them sees the other.
    Lane& lane = m_aLanes[TeskThreadNumber() % kLanes];
    for (unsigned nRound = 0; lane.nLock.exchange(1, std::memory_order_acquire) != 0;) {
        while (lane.nLock.load(std::memory_order_relaxed) != 0) BackOff(nRound++);
    }
    if (lane.nTail == kBlockSlots) {
        Block* pBlock = NextBlock(lane);
        if (pBlock == nullptr) {
            lane.nLock.store(0, std::memory_order_release);
            if (pNode == pMsg) pMsg->m_bQueued.store(false, std::memory_order_release);
            pNode->release();  // a relay releases its message
            LogError("tesk::TeskMessageQueue::PushMsg", "failed,reason: no memory for the slots of a lane");
            return -3;
        }
        lane.pTail->pNext.store(pBlock, std::memory_order_release);
        lane.pTail = pBlock;
        lane.nTail = 0;
    }
    Block* pBlock = lane.pTail;
    const uint32_t nSlot = lane.nTail++;
    pBlock->anTicket[nSlot] = static_cast<uint32_t>(m_tickets.n.fetch_add(1, std::memory_order_seq_cst));
    pBlock->anSpan[nSlot] = pNode->m_nObjectSpan;
    pBlock->apSlot[nSlot].store(pNode, std::memory_order_release);
    lane.nLock.store(0, std::memory_order_release);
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

TeskMessage* TeskMessageQueue::Peek(Lane& lane, uint32_t* pnTicket) {
    if (lane.nHead == kBlockSlots) {
        Block* pNext = lane.pHead->pNext.load(std::memory_order_acquire);
        if (pNext == nullptr) return nullptr;  // the producers have not moved on yet
        // Every slot of this block is taken and the producers are past it: it goes back, cleared,
        // for a later run of a lane.
        Block* pDone = lane.pHead;
        for (auto& slot : pDone->apSlot) slot.store(nullptr, std::memory_order_relaxed);
        pDone->pNext.store(nullptr, std::memory_order_relaxed);
        if (pDone == &lane.first) {
            lane.pFirstBack.store(pDone, std::memory_order_release);
        } else {
            pDone->release();
        }
        lane.pHead = pNext;
        lane.nHead = 0;
    }
    TeskMessage* pNode = lane.pHead->apSlot[lane.nHead].load(std::memory_order_acquire);
    if (pNode != nullptr) *pnTicket = lane.pHead->anTicket[lane.nHead];
    return pNode;
}

uint32_t TeskMessageQueue::Take(Lane& lane) {
    // The slot lines kSlotsAhead on (in the next block once near the end of this one, if the
    // producers have moved on to it), so that the reads of the slots find them near.
    uint32_t nAhead = lane.nHead + kSlotsAhead;
    if (nAhead % 8 == 0) {
        const Block* pBlock = lane.pHead;
        if (nAhead >= kBlockSlots) {
            pBlock = pBlock->pNext.load(std::memory_order_relaxed);
            nAhead -= kBlockSlots;
        }
        if (pBlock != nullptr) {
            TeskPrefetchForWrite(&pBlock->apSlot[nAhead], sizeof(void*), 1);
            if (nAhead % 16 == 0) TeskPrefetchForWrite(&pBlock->anTicket[nAhead], sizeof(uint32_t), 1);
            if (nAhead % 32 == 0) TeskPrefetchForWrite(&pBlock->anSpan[nAhead], sizeof(uint16_t), 1);
        }
    }
    return lane.pHead->anSpan[lane.nHead++];
}

uint32_t TeskMessageQueue::LanesHolding(uint32_t nTicket) const {
    static_assert(kLanes == kTeskLaneCount, "the lane compare's lanes");
    return TeskLanesHolding(m_anKnownTicket, nTicket) & m_nKnownLanes;
}

void TeskMessageQueue::LookAtLanes() {
    for (unsigned i = 0; i < kLanes; ++i) {
        if ((m_nKnownLanes >> i) & 1u) continue;
        if (TeskMessage* pNext = Peek(m_aLanes[i], &m_anKnownTicket[i])) {
            m_apKnownNode[i] = pNext;
            m_nKnownLanes |= 1u << i;
        }
    }
}

uint64_t TeskMessageQueue::FillLookAhead(uint64_t nCounted) {
    uint64_t nTaken = 0;
    for (unsigned nRound = 0; nTaken < nCounted && m_nAheadCount < kLookAhead;) {
        // The next ticket is in the next slot of one lane (a lane holds its tickets in order). The
        // next slot of every lane that has one filled is known: the lane a message was taken from
        // is looked at again right away (its next slot is mostly on the line just read); the
        // others only when no known lane holds the ticket (they were empty).
        // Slots keep a ticket's low 32 bits: the next one is told apart from every other ticket in
        // the lanes as long as fewer than 2^32 pushes are begun and not yet taken (each holds a
        // slot: far more memory than a process has).
        TESK_DCHECK(m_tickets.n.load(std::memory_order_relaxed) - m_nPopped < (uint64_t{1} << 32));
        const uint32_t nWanted = static_cast<uint32_t>(m_nPopped);
        uint32_t nHolding = LanesHolding(nWanted);
        if (nHolding == 0) {
            LookAtLanes();
            nHolding = LanesHolding(nWanted);
            if (nHolding == 0) {
                // The next ticket is behind a push half through: wait only if nothing else is ready.
                if (m_nAheadCount != 0) break;
                BackOff(nRound++);
                continue;
            }
        }
        const unsigned nLane = static_cast<unsigned>(__builtin_ctz(nHolding));
        Lane& lane = m_aLanes[nLane];
        TeskMessage* pNode = m_apKnownNode[nLane];
        const uint32_t nSpan = Take(lane);
        Prefetch(pNode, nSpan);
        ++m_nPopped;
        m_apLookAhead[(m_nAheadFirst + m_nAheadCount++) % kLookAhead] = pNode;
        ++nTaken;
        // The lane's next message, if it is there already (and more are counted: past the batch's
        // last one, the slot is mostly still the producer's to fill).
        TeskMessage* pNext = nTaken < nCounted ? Peek(lane, &m_anKnownTicket[nLane]) : nullptr;
        if (pNext != nullptr) {
            m_apKnownNode[nLane] = pNext;
        } else {
            m_nKnownLanes &= ~(1u << nLane);
        }
    }
    return nTaken;
}

void TeskMessageQueue::DispatchTaken(TeskMessage* pNode) {
    // Taken out: the claim is free again, and the message may be pushed anew (from its own dispatch
    // too).
    pNode->m_bQueued.store(false, std::memory_order_release);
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
    pNode->release();
}

uint64_t TeskMessageQueue::DispatchBatch(uint64_t nBatch) {
    // Recycled messages released here go back to their pools in chains, all of them by the end of
    // the batch.
    TeskPoolGiveBatch giveBatch;
    uint64_t nDone = 0;
    while (nBatch > 0 || m_nAheadCount > 0) {
        if (m_bStopRequested.load(std::memory_order_acquire)) break;  // the rest goes undispatched
        nBatch -= FillLookAhead(nBatch);
        TeskMessage* pNode = m_apLookAhead[m_nAheadFirst];
        m_nAheadFirst = (m_nAheadFirst + 1) % kLookAhead;
        --m_nAheadCount;
        DispatchTaken(pNode);
        ++nDone;
    }
    if (nDone != 0) OnBatchDone();
    return nDone;
}

void TeskMessageQueue::LetPushesGather() {
    const auto tUntil = std::chrono::steady_clock::now() + kGatherTime;
    do {
        for (int i = 0; i < 8; ++i) CpuRelax();
    } while (std::chrono::steady_clock::now() < tUntil);
}

void TeskMessageQueue::WorkerLoop() {
    m_workerId.store(std::this_thread::get_id());
    t_bQueueWorker = true;
    TeskStdLock lock(&m_mutex);
    bool bSlept = false;  // the worker slept since the batch before
    for (;;) {
        if (Pending() == 0 && !m_bStopRequested) {
            // Asleep until a push wakes it. The flag is raised before every check: a push that saw
            // the flag of an earlier sleep may have cleared it since (its wake-up is what ended
            // that sleep), and the next push must see it again. Woken (or not, spuriously), the
            // worker looks again.
            m_flags.bSleeping.store(1, std::memory_order_seq_cst);
            if (Pending() == 0 && !m_bStopRequested.load(std::memory_order_seq_cst)) {
#if defined(__linux__)
                lock.Unlock();
                FutexWait(&m_flags.bSleeping, 1);  // returns at once once a push cleared the flag
                lock.Lock();
#else
                lock.Wait(m_cvWork);
#endif
                bSlept = true;
            }
            m_flags.bSleeping.store(0, std::memory_order_relaxed);
            continue;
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

        // A small batch found awake: the worker keeps up with producers that push on. Looking
        // again at once would read the lines they are writing (the ticket count, a lane's slots)
        // at nearly every push, and each look costs the pushing thread a trip of that line back;
        // a few microseconds later the look finds a run of pushes at once. A batch that woke the
        // worker came after a quiet spell: no producer is likely to push on, and the pause would
        // only burn the time (at sparse traffic, most of what the worker spends per message).
        const bool bGather = !bSlept;
        bSlept = false;
        if (DispatchBatch(nBatch) < kGatherBelow && bGather) LetPushesGather();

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
        m_nAheadFirst = (m_nAheadFirst + 1) % kLookAhead;
        pNode->m_bQueued.store(false, std::memory_order_release);
        pNode->release();
    }
    // The rest lane by lane (their order no longer matters: none is dispatched), until every
    // ticket handed out is accounted for: a push that took its ticket and has not filled its slot
    // yet is waited for, so that the next worker's first ticket is the next one handed out.
    m_nKnownLanes = 0;
    for (unsigned nRound = 0;;) {
        for (Lane& lane : m_aLanes) {
            uint32_t nTicket = 0;
            while (TeskMessage* pNode = Peek(lane, &nTicket)) {
                Take(lane);
                ++m_nPopped;
                pNode->m_bQueued.store(false, std::memory_order_release);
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
