/*
 * Runs posted jobs and timed events on a set of worker threads that share one mutex, a job queue
 * and a heap ordered by due time. One worker at a time is the leader and sleeps until about when
 * the earliest event is due; the others without work sleep as idle. A worker that takes work first
 * wakes an idle one for what is left, then runs its own with the mutex released. Stop joins the
 * workers and drops what is still queued.
 */
#include "SimDeliveryPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "plexa/PlexaTime.h"

namespace Sim {

namespace {

// Heap order: the earliest event (then the first scheduled) at the front.
bool Later(const SimTimedEvent& a, const SimTimedEvent& b) {
    // The standard heap functions put the largest element in front, so the comparison is reversed
    // to bring the smallest due time there.
    if (a.nDue != b.nDue) return a.nDue > b.nDue;
    return a.nSeq > b.nSeq;
}

}  // namespace

SimDeliveryPool::~SimDeliveryPool() { Stop(); }

void SimDeliveryPool::Start(unsigned nThreads, double dScale, ISimTimedSink* pSink) {
    m_dScale = dScale > 0.0 ? dScale : 1.0;
    m_pSink = pSink;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        m_bStop = false;
    }
    if (nThreads == 0) nThreads = 1;
    for (unsigned i = 0; i < nThreads; ++i) m_vecThreads.emplace_back([this] { WorkerLoop(); });
}

void SimDeliveryPool::Stop() {
    {
        tesk::TeskStdGuard lock(&m_mutex);
        // Set under the lock, so that no worker can test the flag, miss the notify and then go to
        // sleep. Workers finish the item in hand and leave the rest.
        m_bStop = true;
        m_cvIdle.notify_all();
        m_cvLeader.notify_all();
    }
    for (std::thread& thread : m_vecThreads) {
        if (thread.joinable()) thread.join();
    }
    m_vecThreads.clear();
    // Dropped outside the lock: a dropped job releases whoever waits for it.
    std::deque<std::function<void()>> deqDropped;
    std::vector<SimTimedEvent> vecDropped;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        deqDropped.swap(m_deqJobs);
        vecDropped.swap(m_vecHeap);
    }
}

void SimDeliveryPool::Post(std::function<void()> job) {
    tesk::TeskStdLock lock(&m_mutex);
    if (m_bStop) {
        lock.Unlock();
        return;  // job is dropped with its last copy, outside the lock
    }
    m_deqJobs.push_back(std::move(job));
    // An idle worker is preferred, so the leader can keep its timed wait. With neither asleep, a
    // busy worker finds the job when it next takes the lock.
    if (m_nIdle > 0) {
        m_cvIdle.notify_one();
    } else if (m_bLeader) {
        m_cvLeader.notify_one();
    }
}

void SimDeliveryPool::Schedule(SimTimedEvent event) {
    tesk::TeskStdGuard lock(&m_mutex);
    if (m_bStop) return;
    event.nSeq = m_nNextSeq++;
    const uint64_t nSeq = event.nSeq;
    m_vecHeap.push_back(std::move(event));
    std::push_heap(m_vecHeap.begin(), m_vecHeap.end(), Later);
    if (m_bLeader) {
        // The leader only needs to hear of an event that is now the earliest.
        if (m_vecHeap.front().nSeq == nSeq) m_cvLeader.notify_one();
    } else if (m_nIdle > 0) {
        m_cvIdle.notify_one();
    }
}

// Call with m_mutex held. An event due exactly at nNow counts as due.
bool SimDeliveryPool::PopDue(int64_t nNow, SimTimedEvent* pEvent) {
    if (m_vecHeap.empty() || m_vecHeap.front().nDue > nNow) return false;
    std::pop_heap(m_vecHeap.begin(), m_vecHeap.end(), Later);
    *pEvent = std::move(m_vecHeap.back());
    m_vecHeap.pop_back();
    return true;
}

void SimDeliveryPool::WakeOne() {
    // The taker of some work hands the rest on: more jobs, or timed events with nobody waiting for them.
    const bool bWorkLeft = !m_deqJobs.empty() || (!m_vecHeap.empty() && !m_bLeader);
    if (bWorkLeft && m_nIdle > 0) m_cvIdle.notify_one();
}

void SimDeliveryPool::WorkerLoop() {
    tesk::TeskStdLock lock(&m_mutex);
    while (!m_bStop) {
        if (!m_deqJobs.empty()) {
            std::function<void()> job = std::move(m_deqJobs.front());
            m_deqJobs.pop_front();
            WakeOne();
            lock.Unlock();
            job();
            // Destroys the captures before relocking: a destructor that called Post would deadlock
            // on this non-recursive mutex.
            job = nullptr;
            lock.Lock();
            continue;
        }
        if (!m_vecHeap.empty()) {
            const int64_t nNow = Plexa::PlexaTime::GetTime();
            SimTimedEvent event;
            if (PopDue(nNow, &event)) {
                WakeOne();
                lock.Unlock();
                m_pSink->RunTimed(event);
                event = SimTimedEvent();
                lock.Lock();
                continue;
            }
            if (!m_bLeader) {
                m_bLeader = true;
                const double dRealMs = static_cast<double>(m_vecHeap.front().nDue - nNow) / m_dScale;
                // At scale 10, an event 500 ms ahead gives 50 real ms, or 50000 us, unless kPollMs
                // caps it. At scale 100, 1 ms ahead gives 10 us, raised to 50.
                const double dWaitUs = std::clamp(dRealMs * 1000.0, 50.0, static_cast<double>(kPollMs) * 1000.0);
                lock.WaitFor(m_cvLeader, std::chrono::microseconds(static_cast<int64_t>(dWaitUs)));
                m_bLeader = false;
                continue;
            }
        }
        // Reached with nothing queued, or with events that another worker already waits for. Any
        // wakeup, even a spurious one, goes back to check everything again.
        ++m_nIdle;
        lock.Wait(m_cvIdle);
        --m_nIdle;
    }
}

}  // namespace Sim
