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
//   again. Stop() called on the worker thread itself returns -1 and changes nothing.
// - SignalStop() asks the worker to end after the dispatch in progress, without waiting; pushes
//   are refused from then on. Stop() (or a new Start()) then joins the worker.
// - Construction parameters: nWorkers is the number of worker threads; push-order dispatch needs
//   exactly one, so every value is taken as 1. nReserve is the number of pending-message slots
//   allocated up front: that many messages may wait without any allocation on the push path;
//   beyond it the queue grows. Neither is a limit: nothing is ever dropped or blocked.
// - Hand-off: the worker takes all pending messages in one batch under the lock and dispatches
//   them without it; a push signals the worker only when the worker is waiting.
// - The owner stops the queue before the object derived from it goes away (the queue's own
//   destructor stops it as a last resort, which is too late for a derived class's handlers).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "tesk/TeskExport.h"
#include "tesk/TeskMessage.h"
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
    virtual int PushMsg(TeskMessage* pMsg);
    // Messages pushed and not yet taken by the worker.
    virtual unsigned QueueSize();
    // The dispatch, called on the worker thread for each message.
    virtual void OnMessage(TeskMessage* pMsg) = 0;

    // True from a successful Start() until SignalStop() or Stop().
    bool IsRunning() const;
    // True when called on this queue's worker thread.
    bool IsWorkerThread() const;

    // Test and diagnostics seam: returns once every running queue of the process has no pending
    // message and no dispatch in progress. Must not be called from a worker thread.
    static void WaitAllIdle();

protected:
    ~TeskMessageQueue() override;

private:
    // Threading: m_ctrlMutex serialises Start/Stop/SignalStop callers (never taken by the worker);
    // m_mutex guards the pending messages and the worker's state flags. The worker takes the
    // pending vector in one swap under m_mutex and dispatches without any lock held.
    void WorkerLoop();
    void JoinWorker() TESK_REQUIRES(m_ctrlMutex);
    void ReleasePending() TESK_EXCLUDES(m_mutex);
    bool IsIdle(uint64_t* pBatches) TESK_EXCLUDES(m_mutex);
    friend struct TeskQueueRegistry;

    const unsigned m_nReserve;
    TeskStdMutex m_ctrlMutex;
    TeskStdMutex m_mutex;
    std::condition_variable m_cvWork;
    std::vector<TeskMessage*> m_vecPending TESK_GUARDED_BY(m_mutex);
    bool m_bWorkerWaiting TESK_GUARDED_BY(m_mutex) = false;
    bool m_bDispatching TESK_GUARDED_BY(m_mutex) = false;
    uint64_t m_nBatches TESK_GUARDED_BY(m_mutex) = 0;  // batches taken; lets WaitAllIdle see activity
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopRequested{false};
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
