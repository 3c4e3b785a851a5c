// TeskMessageQueue: a message queue with one worker thread, and TeskMessageQueueTpl<T>, which
// dispatches each message by its type to a member function of T.
//
// Contract
// - Start() runs one worker thread. The worker takes the pushed messages in push order and calls
//   OnMessage with each, one at a time; the next dispatch starts only when the previous returned.
// - PushMsg() may be called from any thread (the worker's too). It takes its own reference to the
//   message and holds it until the dispatch of that message has returned (or until the message is
//   discarded by Stop). It never blocks on the worker and never drops a message while running.
//   While the queue is not running it releases its reference at once and returns -2.
// - Stop() ends the worker and joins it: when it returns no dispatch is running and none will
//   start. Messages not yet dispatched are released undispatched. Start() may run the queue
//   again. Stop() called on the worker thread itself returns -1 and changes nothing. A push that
//   races Stop() (it found the queue running, Stop() ended it before the push was through) leaves
//   its message queued undispatched until the next Start() or the queue's destruction releases it.
// - SignalStop() asks the worker to end after the dispatch in progress, without waiting; pushes
//   are refused from then on. Stop() (or a new Start()) then joins the worker.
// - Construction parameters: nWorkers is the number of worker threads; push-order dispatch needs
//   exactly one, so every value is taken as 1. nReserve is kept for compatibility: the lanes grow
//   as needed (below) and keep what they grew to; Reserve makes room ahead of a known burst.
//   No push is dropped or blocked for want of room (only when memory runs out: -3, below).
// - Hand-off: pushes from threads on different lanes (a thread's number maps to one of eight)
//   never wait for each other, those sharing a lane only for each other's slot write, and no push
//   waits for the worker. A push allocates only when more messages are in flight than ever before,
//   or when a message is pushed again while still queued; one that finds no memory releases the
//   message and returns -3. After a small batch the worker pauses a few microseconds before it
//   looks again: a message pushed then waits that long at most (TeskMessageQueue.cpp says how).
// - The owner stops the queue before the object derived from it goes away (the queue's own
//   destructor stops it as a last resort, which is too late for a derived class's handlers).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <thread>

#include "tesk/TeskCacheLine.h"
#include "tesk/TeskExport.h"
#include "tesk/TeskMessage.h"
#include "tesk/TeskMessagePool.h"
#include "tesk/TeskRefObj.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace tesk {

class TESK_API TeskMessageQueue : public virtual TeskRefObj {
public:
    TeskMessageQueue(unsigned nWorkers, unsigned nReserve);
    TeskMessageQueue(const TeskMessageQueue&) = delete;
    TeskMessageQueue& operator=(const TeskMessageQueue&) = delete;

    // 0: started. -1: already running. -2: the thread could not be created. -3: called on the
    // worker thread after SignalStop (it cannot join itself).
    virtual int Start();
    // 0: the worker will end after the dispatch in progress. -1: not running.
    virtual int SignalStop();
    // 0: stopped (or was not running). -1: called on the worker thread.
    virtual int Stop();
    // 0: queued. -1: null message. -2: the queue is not running (the message is released).
    // -3: no memory was left for the message's relay (it was already queued) or for a new block of
    // its lane's slots (the message is released).
    virtual int PushMsg(TeskMessage* pMsg);
    // Messages pushed and not yet taken by the worker into a batch.
    virtual unsigned QueueSize();
    // Makes room in the lanes for nMessages queued at once (the blocks of their slots; what is
    // there already counts), so that pushing them allocates nothing: for a known burst about to
    // come. False when memory ran short.
    bool Reserve(unsigned nMessages);
    // The dispatch, called on the worker thread for each message.
    virtual void OnMessage(TeskMessage* pMsg) = 0;
    // Called on the dispatching thread after each batch of dispatches (also one a stop cut short),
    // before it looks for more, sleeps or ends: what a derived queue keeps from one dispatch to the
    // next of a batch (a lock, say) is let go here.
    virtual void OnBatchDone() {}

    // True from a successful Start() until SignalStop() or Stop().
    bool IsRunning() const;
    // True when called on this queue's worker thread.
    bool IsWorkerThread() const;
    // True when called on the worker thread of any queue (with inline dispatch: inside a drain).
    static bool IsAnyWorkerThread();

    // Test and diagnostics seam: returns once every running queue of the process has no pending
    // message and no dispatch in progress. Must not be called from a worker thread. The pending
    // messages of queues started with inline dispatch (below) are dispatched here, on the
    // calling thread.
    static void WaitAllIdle();

    // Test seam: inline dispatch, for harnesses that run many short inputs (a fuzzer) and need
    // neither the cost of a worker thread per Start nor a thread hand-off per message. While it
    // is on, a queue that starts makes no worker thread; it keeps the mode it started in until it
    // stops. Pushes are taken as before, from any thread, and wait until a thread calls
    // WaitAllIdle, which dispatches them in push order on itself, queue after queue, until every
    // queue is idle. For the span of one queue's drain the calling thread is that queue's worker:
    // IsWorkerThread is true there, Stop from a handler returns -1, SignalStop from a handler ends
    // the drain after the dispatch in progress, and WaitAllIdle from a handler is refused as on a
    // worker. Stop (or Start) on another thread waits for a drain in progress to end, so that when
    // Stop returns no dispatch runs, as with a worker. One thread drains a queue at a time; a
    // second WaitAllIdle caller waits for the first one's drain. Switching the mode affects only
    // queues started afterwards.
    static void SetInlineDispatch(bool bInline);

protected:
    ~TeskMessageQueue() override;
    // Test seam: true while the worker sleeps for want of work (or is about to).
    bool IsWorkerAsleep() const { return m_flags.bSleeping.load(std::memory_order_acquire); }

private:
    // Threading
    // - Producer end (any thread): a lane (m_aLanes[thread number % kLanes]): its lock, its tail
    //   block and slot, under the lane's lock; and the ticket count m_nTickets. A
    //   push takes the lane's lock, a ticket (the count is the number of pushes begun), fills the
    //   slot and unlocks. A ticketed message may thus be a few instructions from reachable: the
    //   consumer end waits for it.
    // - Consumer end: each lane's head block and slot, m_nPopped, the look-ahead and the known
    //   tickets belong to whoever drains the lanes: the worker while it runs (with inline dispatch,
    //   the thread in DrainInline); otherwise Start/Stop (under m_ctrlMutex, after the join or the
    //   drain) or the destructor. Never two at once. The consumer end gives the blocks it is done
    //   with back to the pool (lock-free, any thread); a lane's own first block goes back to the
    //   lane (pFirstBack), where a producer takes it again.
    // - m_mutex guards the worker's state flags and its sleep; producers never take it on Linux,
    //   elsewhere only to wake a sleeping worker. m_ctrlMutex serialises Start/Stop/SignalStop
    //   callers (never taken by the worker). m_nTaken is written by the consumer end only (under
    //   m_mutex) and read anywhere.
    enum : unsigned { kLanes = 8, kBlockSlots = 64 };
    // A run of a lane's slots: a slot is null until its push fills it (the ticket first, then the
    // address); the consumer end clears a block's slots before it hands the block back. Blocks come
    // from the queue's pool (each lane's first one is its own), so that a lane that carries more
    // than usual takes blocks another lane gave back.
    struct Block : public TeskRefObj {
        Block();
        std::atomic<TeskMessage*> apSlot[kBlockSlots];
        uint32_t anTicket[kBlockSlots];      // each slot's ticket (low 32 bits), valid once its slot is
        uint16_t anSpan[kBlockSlots];        // each slot's message span (TeskMessage), likewise
        std::atomic<Block*> pNext{nullptr};  // the lane's next block: set when the producers move on
    };
    // One lane. Its producers' line (lock, tail) is padded off what the consumer end writes: its
    // threads write it at every push, and the worker never reads it.
    struct Lane {
        char aPadBefore[kTeskCacheLine];
        std::atomic<uint32_t> nLock{0};      // 1 while a producer fills a slot
        Block* pTail = nullptr;              // the block the next push goes into (producers)
        uint32_t nTail = 0;                  // its next slot (producers)
        char aPadMid[kTeskCacheLine];
        std::atomic<Block*> pFirstBack{nullptr};  // the lane's own first block, once handed back
        char aPadAfter[kTeskCacheLine];
        Block* pHead = nullptr;              // consumer end: the block of the next message to take
        uint32_t nHead = 0;                  // consumer end: its slot
        char aPadEnd[kTeskCacheLine];
        Block first;                         // the lane's own first block (not the pool's)
    };
    void WorkerLoop();
    void WakeWorker() TESK_EXCLUDES(m_mutex);
    // The producers' next block for the lane (under its lock): its own first block if handed back,
    // else one from the pool; null when memory is short.
    Block* NextBlock(Lane& lane);
    // The lane's next message and its ticket, without taking it (the consumer end only); moves on
    // to the next block (handing this one back) once every slot of this one is taken. Null: none
    // filled yet.
    static TeskMessage* Peek(Lane& lane, uint32_t* pnTicket);
    // Takes a message of that lane Peek returned (the next slot); returns its span.
    static uint32_t Take(Lane& lane);
    // Takes up to nCounted more ticketed messages, in ticket order, into the look-ahead (at most
    // kLookAhead in it); waits for a push half through only when the look-ahead is empty. Returns
    // how many it took.
    uint64_t FillLookAhead(uint64_t nCounted);
    // The known lanes whose next ticket is nTicket (a bit per lane).
    uint32_t LanesHolding(uint32_t nTicket) const;
    // Looks at the next slot of every lane not known yet (FillLookAhead's known lanes).
    void LookAtLanes();
    // Runs OnMessage for one taken message (unwrapping a relay) and releases the queue's reference.
    void DispatchTaken(TeskMessage* pNode);
    // Dispatches a batch of nBatch counted pushes and what the look-ahead holds, until done or a
    // stop is requested (the worker, or the thread in an inline drain). Returns how many it ran.
    uint64_t DispatchBatch(uint64_t nBatch);
    // The worker's pause after a small batch (a few microseconds), touching no line a push writes.
    static void LetPushesGather();
    void JoinWorker() TESK_REQUIRES(m_ctrlMutex);
    // Releases every message still queued, undispatched (the consumer end, see above).
    void ReleasePending() TESK_EXCLUDES(m_mutex);
    bool IsIdle(uint64_t* pBatches) TESK_EXCLUDES(m_mutex);
    // Inline dispatch: claims the drain of an inline queue that has messages to run (or a stop
    // to finish); then DrainInline runs them on the calling thread and gives the drain up.
    bool TryBeginDrain() TESK_EXCLUDES(m_mutex);
    void DrainInline() TESK_EXCLUDES(m_mutex);
    // Waits until no thread drains this queue (inline dispatch).
    void WaitForDrain() TESK_EXCLUDES(m_mutex);
    uint64_t Pushed() const;
    uint64_t Pending() const;
    friend struct TeskQueueRegistry;

    // What every push reads, on a line of its own that the worker writes only when it goes to
    // sleep or wakes (the run flag beside the worker's batch fields cost each push a miss).
    struct PushFlags {
        char aPadBefore[kTeskCacheLine];
        std::atomic<uint32_t> bSleeping{0};  // 1: the worker sleeps or is about to; cleared by the push that wakes it
        std::atomic<bool> bRunning{false};   // between Start and Stop
        char aPad[kTeskCacheLine];
    };
    // The tickets handed out (the number of pushes begun), on a line of its own: the one line every
    // producer writes.
    struct TicketCount {
        std::atomic<uint64_t> n{0};
        char aPad[kTeskCacheLine];
    };

    PushFlags m_flags;
    TicketCount m_tickets;
    TeskRefPtr<TeskMessagePool<Block>> m_pBlocks;  // set at construction, kept to the end
    Lane m_aLanes[kLanes];
    uint64_t m_nPopped = 0;                 // consumer end: messages taken off the lanes (the next ticket)
    // Consumer end: messages taken off the lanes and not yet dispatched, in ticket order. Taking
    // them a few ahead of the dispatch (and warming their lines) gives their lines time to arrive.
    enum : unsigned { kLookAhead = 8 };
    TeskMessage* m_apLookAhead[kLookAhead] = {};
    unsigned m_nAheadFirst = 0;
    unsigned m_nAheadCount = 0;
    // Consumer end: each lane's next message and its ticket once looked at (their bits in
    // m_nKnownLanes), so that the search for the next ticket compares known tickets and reads a
    // lane's slot only when it was empty.
    TeskMessage* m_apKnownNode[kLanes] = {};
    uint32_t m_anKnownTicket[kLanes] = {};
    uint32_t m_nKnownLanes = 0;
    std::atomic<uint64_t> m_nTaken{0};      // pushes accounted for by a batch or a release
    TeskStdMutex m_ctrlMutex;
    TeskStdMutex m_mutex;
    std::condition_variable m_cvWork;
    bool m_bDispatching TESK_GUARDED_BY(m_mutex) = false;
    uint64_t m_nBatches TESK_GUARDED_BY(m_mutex) = 0;  // batches taken; lets WaitAllIdle see activity
    std::atomic<bool> m_bStopRequested{false};
    // Inline dispatch: started in that mode (set by Start, cleared by Stop under m_ctrlMutex; read
    // by WaitAllIdle); a thread drains the queue (the consumer end is then that thread's).
    std::atomic<bool> m_bInline{false};
    bool m_bDraining TESK_GUARDED_BY(m_mutex) = false;
    std::condition_variable m_cvDrained;  // a drain ended
    std::atomic<std::thread::id> m_workerId{};
    std::thread m_thread TESK_GUARDED_BY(m_ctrlMutex);
};

template <class T>
class TeskMessageQueueTpl : public TeskMessageQueue {
public:
    using Handler = void (T::*)(TeskMessage*);

    TeskMessageQueueTpl(unsigned nWorkers, unsigned nReserve) : TeskMessageQueue(nWorkers, nReserve) {}

    // Calls the handler registered for the message's type, or OnDefaultMessage.
    void OnMessage(TeskMessage* pMsg) override {
        auto it = m_mapHandler.find(pMsg->GetType());
        if (it != m_mapHandler.end()) {
            (static_cast<T*>(this)->*(it->second))(pMsg);
        } else {
            OnDefaultMessage(pMsg);
        }
    }
    // Messages without a handler: ignored.
    virtual void OnDefaultMessage(TeskMessage* /*pMsg*/) {}

protected:
    // Filled by T's constructor before Start(); read only by the worker afterwards.
    std::map<int32_t, Handler> m_mapHandler;
};

}  // namespace tesk
