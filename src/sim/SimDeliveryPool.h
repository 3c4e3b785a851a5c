// SimDeliveryPool: the platform's delivery threads. They run immediate jobs (the scripted
// deliveries) first come, first served, and timed events (live mode) when the platform clock
// reaches their due time, earliest first (ties in scheduling order).
//
// Timing: one idle thread at a time, the leader, waits for the earliest event; the others sleep
// until there is work. The leader waits (due - now) / scale real milliseconds, where scale is the
// platform clock's speed against real time, but at most kPollMs, so that a clock that moves on
// its own terms (a manual clock in tests) is noticed soon. No thread is made per event.
//
// Threads: Post and Schedule may be called from any thread. The jobs and the sink run on the
// pool's threads without the pool's lock. m_mutex guards the queues, the leader flag, the idle
// count and the stop flag. Stop ends and joins every thread; what is queued then is dropped. Post
// and Schedule after Stop drop their work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "SimTimedEvent.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Sim {

class SimDeliveryPool {
public:
    static constexpr int64_t kPollMs = 2;

    SimDeliveryPool() = default;
    ~SimDeliveryPool();
    SimDeliveryPool(const SimDeliveryPool&) = delete;
    SimDeliveryPool& operator=(const SimDeliveryPool&) = delete;

    // Starts nThreads threads (at least one); timed events go to pSink.
    void Start(unsigned nThreads, double dScale, ISimTimedSink* pSink);
    void Stop();

    void Post(std::function<void()> job);
    // nSeq is filled in here.
    void Schedule(SimTimedEvent event);

private:
    void WorkerLoop();
    bool PopDue(int64_t nNow, SimTimedEvent* pEvent) TESK_REQUIRES(m_mutex);
    void WakeOne() TESK_REQUIRES(m_mutex);

    double m_dScale = 1.0;           // set by Start before the threads run
    ISimTimedSink* m_pSink = nullptr;  // set by Start before the threads run
    std::vector<std::thread> m_vecThreads;  // touched by Start and Stop only

    tesk::TeskStdMutex m_mutex;
    std::condition_variable m_cvIdle;    // threads without work
    std::condition_variable m_cvLeader;  // the leader, waiting for the earliest event
    std::deque<std::function<void()>> m_deqJobs TESK_GUARDED_BY(m_mutex);
    std::vector<SimTimedEvent> m_vecHeap TESK_GUARDED_BY(m_mutex);  // a min-heap by (nDue, nSeq)
    uint64_t m_nNextSeq TESK_GUARDED_BY(m_mutex) = 0;
    unsigned m_nIdle TESK_GUARDED_BY(m_mutex) = 0;
    bool m_bLeader TESK_GUARDED_BY(m_mutex) = false;
    bool m_bStop TESK_GUARDED_BY(m_mutex) = false;
};

}  // namespace Sim
