/*
 * Sends results one millisecond apart to one of two workers and returns the worker thread's CPU
 * time per second of wall time. Both variants report each result to a WorkerClock, which reads the
 * CPU clock on the worker itself at the first and the last result. The caller arms the clock,
 * produces, waits for the last result and only then stops the worker and divides.
 */
#include "BenchSparse.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "tesk/TeskMessageQueue.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Reads the clock of the calling thread, so it measures a worker only when called on that worker.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What both workers do with a result: the CPU clock of the worker read at the first and the last.
struct WorkerClock {
    int nSeen = 0;
    int nLast = 0;
    double dFirst = 0;
    double dLast = 0;
    BenchCountDown done;
    void Saw() {
        if (nSeen == 0) dFirst = ThreadCpuSeconds();
        // nLast must be set before the first push. The CPU time is stored before Hit(), which
        // releases the caller that reads it.
        if (++nSeen == nLast) {
            dLast = ThreadCpuSeconds();
            done.Hit();
        }
    }
};

class SparseMsg : public tesk::TeskMessage {
public:
    SparseMsg() : TeskMessage(1) {}

protected:
    ~SparseMsg() override = default;
};

class SparseQueue : public tesk::TeskMessageQueue {
public:
    SparseQueue() : TeskMessageQueue(1, 1024) {}
    void OnMessage(tesk::TeskMessage* /*pMsg*/) override { m_clock.Saw(); }
    WorkerClock m_clock;
};

// The plain worker: a deque under a mutex, a condition variable, a wait as soon as it is empty.
class PlainWorker {
public:
    explicit PlainWorker(WorkerClock* pClock) : m_pClock(pClock), m_thread([this] { Run(); }) {}
    // Results still queued are handled before the join returns, as Run leaves only once the deque
    // is empty.
    ~PlainWorker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    void Push(int* pItem) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deq.push_back(pItem);
        }
        m_cv.notify_one();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_bStop || !m_deq.empty(); });
            if (m_deq.empty()) return;
            int* pItem = m_deq.front();
            m_deq.pop_front();
            // The item is freed and counted without the mutex, so a push need not wait for that
            // work.
            lock.unlock();
            delete pItem;
            m_pClock->Saw();
            lock.lock();
        }
    }
    WorkerClock* m_pClock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int*> m_deq;
    bool m_bStop = false;
    // Declared last: the thread starts in the constructor and uses the members above at once.
    std::thread m_thread;
};

}  // namespace

double SparseWorkerCpuPerSecond(bool bPlainCv, int nResults) {
    WorkerClock local;
    tesk::TeskRefPtr<SparseQueue> pQueue;
    WorkerClock* pClock = &local;
    if (!bPlainCv) {
        pQueue = new SparseQueue();
        Check(pQueue->Start() == 0, "queue start");
        pClock = &pQueue->m_clock;
    }
    pClock->nLast = nResults;
    pClock->done.Arm(1);
    {
        PlainWorker* pPlain = bPlainCv ? new PlainWorker(&local) : nullptr;
        const Clock::time_point tStart = Clock::now();
        Clock::time_point tFirst{}, tLast{};
        for (int i = 0; i < nResults; ++i) {
            // Deadlines count from tStart, so a late wake-up does not shift the later ones.
            std::this_thread::sleep_until(tStart + std::chrono::milliseconds(i));
            const Clock::time_point tNow = Clock::now();
            if (i == 0) tFirst = tNow;
            tLast = tNow;
            if (pPlain != nullptr) {
                pPlain->Push(new int(i));
            } else {
                tesk::TeskRefPtr<SparseMsg> pMsg(new SparseMsg());
                pQueue->PushMsg(pMsg.get());
            }
        }
        pClock->done.Wait();
        delete pPlain;
        if (pQueue) pQueue->Stop();
        const double dWall = std::chrono::duration<double>(tLast - tFirst).count();
        // With 1000 results the wall time is about 0.999 s. A single result spans no time and
        // gives 0.
        return dWall > 0 ? (pClock->dLast - pClock->dFirst) / dWall : 0;
    }
}

}  // namespace bench
