// The anchors the intake is measured against, built into the same binary and doing the same work
// per start result as the component's worker: the handler found by type in a map of member
// functions, the session's record settled in a map under a lock, the one listener called under a
// second lock. Each anchor queue comes in two allocation patterns:
// - Heap: as the intake did before it recycled, two heap objects per event (the queue message and
//   the copy of the platform message), made on the platform thread, freed on the worker.
// - Recycled: the copy lives in the message, and messages go round a free list (the cv queue's
//   under the lock its producers already take, refilled once per batch; moodycamel's a second
//   lock-free queue), so that nothing is allocated per event.
// - Magazine (moodycamel only): the strongest recycling form. The free slots are a LIFO stack
//   under a mutex; each producer takes a magazine of up to 32 of them in one lock hold and uses
//   them up before it comes back, and the worker hands each bulk-dequeued batch (up to 64) back
//   in one lock hold, so that the slots last dispatched (the warmest) are the next taken.
// The queues: std::mutex + std::condition_variable + std::deque (the worker swaps the whole deque
// out, a push notifies only a waiting worker, after unlocking), and moodycamel's
// BlockingConcurrentQueue (a producer token per producer, bulk dequeue of up to 256; of up to 64
// with magazines).
//
// Threads: Push* from any number of producer threads; the consumer is the anchor's own thread,
// from Start() until Stop().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "plexa/PlexaMessages.h"
#include "voxlane/IVoxlaneListener.h"

namespace bench {

// The fields of a start result the intake copies, by the intake's rule.
void CopyStartResult(const Plexa::StartTalkMsg& src, Plexa::StartTalkMsg& dst);

// The worker's bookkeeping for one start result, as the component does it (the consumer's thread).
class AnchorWorker {
public:
    AnchorWorker(Orvo::IVoxlaneListener* pListener, int32_t nSessionId);
    void Dispatch(int32_t nType, const Plexa::StartTalkMsg& start);

private:
    struct Record {
        std::string strCameraId;
        int32_t nCallbackState = 0;
        uint8_t bConfirmed = 0;
    };
    using Handler = void (AnchorWorker::*)(const Plexa::StartTalkMsg&);
    void OnStartResult(const Plexa::StartTalkMsg& start);

    std::map<int32_t, Handler> m_mapHandler;
    std::recursive_mutex m_connectMutex;
    std::recursive_mutex m_listenerMutex;
    std::map<int32_t, Record> m_mapRecord;
    std::map<Orvo::IVoxlaneListener*, int32_t> m_mapListener;
};

// An event as the heap pattern makes it: the message and, apart, its copy of the platform's.
struct HeapEvent {
    int32_t nType;
    Plexa::StartTalkMsg* pCopy;
};

// An event as the recycled pattern keeps it: the copy inside.
struct PooledEvent {
    int32_t nType = 0;
    Plexa::StartTalkMsg copy;
};

class AnchorQueue {
public:
    virtual ~AnchorQueue() = default;
    // Delivers one start result as the platform callback would (copy, push), on the thread of
    // producer nProducer (one thread per producer number at a time).
    virtual void Deliver(int nProducer, const Plexa::StartTalkMsg& start) = 0;
    // Ends the consumer once everything pushed is dispatched.
    virtual void Stop() = 0;
};

enum class AnchorKind { CvHeap, CvRecycled, MoodyHeap, MoodyRecycled, MoodyMagazine };

// An anchor of that kind for up to nProducers producers, its consumer running; when it recycles,
// nRecycled messages go round.
std::unique_ptr<AnchorQueue> MakeAnchor(AnchorKind kind, Orvo::IVoxlaneListener* pListener, int32_t nSessionId,
                                        int nProducers, size_t nRecycled);

// The condition variable's wake-up floor: a thread asleep on a mutex + condition variable + deque
// queue, woken by one push; Sample() returns the time from the push to the moment the woken thread
// holds the pushed value (ns).
class CvFloor {
public:
    // nCpu >= 0: the woken thread runs there.
    explicit CvFloor(int nCpu = -1);
    ~CvFloor();
    double Sample();

private:
    void Consume(int nCpu);
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int64_t> m_deq;
    bool m_bWaiting = false;
    bool m_bStop = false;
    std::atomic<int64_t> m_nWoken{0};  // steady-clock ns when the consumer took the value; 0 until then
    std::thread m_thread;
};

}  // namespace bench
