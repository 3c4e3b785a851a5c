// What the intake benchmarks observe and how they drive the component:
// - a listener counting each kind of callback (and stamping start results for latency samples);
// - a gang of long-lived producer threads, as a platform's delivery threads are, run round by round;
// - the allocation count of a counting operator new (every thread, switched on only while it is
//   being read), the process's resident memory, percentiles.
//
// Threads: the listener's callbacks run on one consumer thread (the component's worker or an
// anchor's), its counts are read anywhere. A gang's Round() is called by one thread at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "voxlane/IVoxlaneListener.h"

namespace bench {

int64_t NowNs();
void CpuRelax();
// The CPUs this process may run on, and pinning the calling thread to one of them (no-op when
// the system does not support it).
std::vector<int> AllowedCpus();
void PinCurrentThread(int nCpu);
void PinCurrentThreadTo(const std::vector<int>& vecCpus);
// Returns once n >= nTarget: spins a little, then yields.
void WaitAtLeast(const std::atomic<uint64_t>& n, uint64_t nTarget);

class BenchListener : public Orvo::IVoxlaneListener {
public:
    int OnTalkStartResult(int nRet, const char* szCamId, int nSessionId, int nAudioType, int nBitsPerSam,
                          int nSamPerSec, int nCallbackState) override;
    int OnTalkStopResult(int nRet, const char* szCamId, int nCallbackState) override;
    int OnTalkTimeout(int nSessionId, const char* szCamId, int nCallbackState) override;
    int OnTalkInterrupted(int nRet, int nSessionId, const char* szCamId, int nCallbackState) override;

    // Read by spinning producers: on a line of its own, away from the consumer's own fields.
    alignas(64) std::atomic<uint64_t> m_nStarts{0};
    alignas(64) std::atomic<uint64_t> m_nStops{0};
    std::atomic<uint64_t> m_nTimeouts{0};
    std::atomic<uint64_t> m_nInterrupted{0};
    std::atomic<int64_t> m_nLastStartNs{0};  // NowNs() of the last start result, when stamping
    bool m_bStamp = false;                   // set before the consumer runs
    int m_nPinCpu = -1;                      // >= 0: the consumer pins itself there at its first callback
    // Start results are published to m_nStarts every that many (a multiple of it is always exact):
    // a count read by spinning producers is then not written on every event.
    uint64_t m_nPublishEvery = 1;

private:
    void PinOnce() {
        if (m_nPinCpu >= 0 && !m_bPinned) {
            PinCurrentThread(m_nPinCpu);
            m_bPinned = true;
        }
    }
    bool m_bPinned = false;
    uint64_t m_nStartsHeard = 0;  // the consumer's own count
    // One writer (the consumer thread): no read-modify-write needed.
    static void Bump(std::atomic<uint64_t>& n) { n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
};

// A listener that holds the consumer inside each start result while m_bHold is set, so that a
// run can fill the intake to a known depth (the pools then hold as many messages as any later
// stall of the consumer could need).
class HoldingListener : public Orvo::IVoxlaneListener {
public:
    int OnTalkStartResult(int, const char*, int, int, int, int, int) override {
        while (m_bHold.load(std::memory_order_acquire)) CpuRelax();
        return 0;
    }
    int OnTalkStopResult(int, const char*, int) override { return 0; }
    int OnTalkTimeout(int, const char*, int) override { return 0; }
    int OnTalkInterrupted(int, int, const char*, int) override { return 0; }

    std::atomic<bool> m_bHold{false};
};

// nThreads threads that each run fn(thread number) once per Round(), which returns when all have.
// Thread i pins itself to vecCpus[i] when there is one.
class ProducerGang {
public:
    ProducerGang(int nThreads, std::function<void(int)> fn, std::vector<int> vecCpus = {});
    ~ProducerGang();
    void Round();

private:
    void Loop(int nThread);
    std::function<void(int)> m_fn;
    std::vector<int> m_vecCpus;
    std::mutex m_mutex;
    std::condition_variable m_cvStart;
    std::condition_variable m_cvDone;
    uint64_t m_nRound = 0;
    int m_nRunning = 0;
    bool m_bStop = false;
    std::vector<std::thread> m_vecThreads;
};

// Allocations through operator new since the count was switched on (every thread).
void StartCountingAllocations();
uint64_t StopCountingAllocations();

// The process's resident memory (bytes).
uint64_t ResidentBytes();

// The value below which dShare of the values lie (sorts vec).
double Percentile(std::vector<double>& vec, double dShare);
double Median(std::vector<double> vec);

}  // namespace bench
