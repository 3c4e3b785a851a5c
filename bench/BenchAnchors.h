// The anchors the intake is measured against, built into the same binary and doing the component's
// work per start result and no more, with the component's advantages where their design allows.
//
// Per event, every anchor: on the producer's thread, the platform message's fields copied into an
// event (the intake's copy rule) and the event pushed; on the consumer, the event taken in a
// dequeued batch, the handler found by type in a map of member functions, the session's record
// found in a map and marked confirmed, the one listener called. As the engine's worker does, the
// consumer takes its two locks (the records' and the listeners') once per run of up to 64 events
// of a batch, not per event.
// Each anchor queue comes in these allocation patterns:
// - Heap: as the intake did before it recycled, two heap objects per event (the event and the
//   copy of the platform message), made on the platform thread, freed on the consumer.
// - Recycled: the copy lives in the event, and events go round a free list (the cv queue's under
//   the lock its producers already take for the push, which also hands the producer its next
//   event; moodycamel's a second lock-free queue, refilled in bulk once per batch). Nothing is
//   allocated per event.
// - Magazine (moodycamel only): the strongest recycling form. The free slots are a LIFO stack
//   under a mutex; each producer takes a magazine of up to 32 of them in one lock hold and uses
//   them up before it comes back, and the consumer hands each bulk-dequeued batch (up to 64) back
//   in one lock hold, so that the slots last dispatched (the warmest) are the next taken.
// The recycled events are slots as the component's pools keep them: each on cache lines of its
// own (64-byte aligned), made in blocks; a store starts empty and, as the component's pools do,
// grows when a taker finds no free slot, by a quarter of its size (at least 8, at most 4096), so
// that it grows during the warm-up to what the run needs and no producer ever waits for a slot.
// The queues: std::mutex + std::condition_variable + std::deque (the consumer swaps the whole
// deque out, a push notifies only a waiting consumer, after unlocking), and moodycamel's
// BlockingConcurrentQueue (a producer token per producer, bulk dequeue of up to 256; of up to 64
// with magazines).
//
// Threads: Deliver from any number of producer threads (one per producer number at a time); the
// consumer is the anchor's own thread, from construction until Stop().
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
    enum : size_t { kRunLength = 64 };  // events dispatched in one hold of the locks at most, as the engine's

    AnchorWorker(Orvo::IVoxlaneListener* pListener, int32_t nSessionId);
    // A run's locks: taken once for up to kRunLength events, each dispatched while they are held.
    void BeginRun();
    void EndRun();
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
    std::mutex m_connectMutex;   // held from BeginRun to EndRun
    std::mutex m_listenerMutex;  // held from BeginRun to EndRun
    std::map<int32_t, Record> m_mapRecord;
    std::map<Orvo::IVoxlaneListener*, int32_t> m_mapListener;
};

// An event as the heap pattern makes it: the message and, apart, its copy of the platform's.
struct HeapEvent {
    int32_t nType;
    Plexa::StartTalkMsg* pCopy;
};

// An event as the recycled pattern keeps it: the copy inside, on lines of its own.
struct alignas(64) PooledEvent {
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

// An anchor of that kind for up to nProducers producers, its consumer running.
std::unique_ptr<AnchorQueue> MakeAnchor(AnchorKind kind, Orvo::IVoxlaneListener* pListener, int32_t nSessionId,
                                        int nProducers);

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
