// The base library's message queue alone: push-to-dispatch throughput with one and four producers
// (a new heap message per push, the queue's general use; the component's intake recycles its
// messages instead, see BenchIntake.cpp), and the wake-up latency of one push to an idle worker.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "tesk/TeskMessageQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

// 256 bytes on x86_64, the size of the reference measurements.
class BenchMsg : public tesk::TeskMessage {
public:
    BenchMsg() : TeskMessage(1) {}
    unsigned char m_aPayload[224] = {};

protected:
    ~BenchMsg() override = default;
};

// Counts dispatches; remembers when the last one started.
class BenchQueue : public tesk::TeskMessageQueue {
public:
    BenchQueue() : TeskMessageQueue(1, 1024) {}
    void OnMessage(tesk::TeskMessage* /*pMsg*/) override {
        m_tDispatched = Clock::now();  // read by the benchmark after m_countDown.Wait()
        m_countDown.Hit();
    }
    bench::BenchCountDown m_countDown;
    Clock::time_point m_tDispatched;
};

void Push(BenchQueue* pQueue) {
    tesk::TeskRefPtr<BenchMsg> pMsg(new BenchMsg());  // as the intake: its own reference, then the queue's
    pQueue->PushMsg(pMsg.get());
}

void BM_QueueThroughput(benchmark::State& state) {
    const int nProducers = static_cast<int>(state.range(0));
    constexpr int kPerProducer = 50000;
    tesk::TeskRefPtr<BenchQueue> pQueue(new BenchQueue());
    bench::Check(pQueue->Start() == 0, "queue start");
    for (auto _ : state) {
        pQueue->m_countDown.Arm(static_cast<uint64_t>(nProducers) * kPerProducer);
        bench::RunOnThreads(nProducers, [&](int) {
            for (int i = 0; i < kPerProducer; ++i) Push(pQueue.get());
        });
        pQueue->m_countDown.Wait();
    }
    pQueue->Stop();
    state.SetItemsProcessed(state.iterations() * nProducers * kPerProducer);
}
BENCHMARK(BM_QueueThroughput)->ArgName("producers")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// One push at a time to a worker asleep in its wait: the time from the push to the start of
// the dispatch (median and p99) and what the waking push itself costs, as counters. The
// iteration time is a whole cycle, the pause that lets the worker fall asleep included.
void BM_QueueWakeUp(benchmark::State& state) {
    tesk::TeskRefPtr<BenchQueue> pQueue(new BenchQueue());
    bench::Check(pQueue->Start() == 0, "queue start");
    std::vector<double> vecWakeUs;
    std::vector<double> vecPushUs;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // the worker goes back to sleep
        tesk::TeskRefPtr<BenchMsg> pMsg(new BenchMsg());
        pQueue->m_countDown.Arm(1);
        const Clock::time_point tPush = Clock::now();
        pQueue->PushMsg(pMsg.get());
        const Clock::time_point tPushed = Clock::now();
        pMsg.reset();
        pQueue->m_countDown.Wait();
        vecWakeUs.push_back(std::chrono::duration<double, std::micro>(pQueue->m_tDispatched - tPush).count());
        vecPushUs.push_back(std::chrono::duration<double, std::micro>(tPushed - tPush).count());
    }
    pQueue->Stop();
    auto percentile = [](std::vector<double>& vec, double dShare) {
        std::sort(vec.begin(), vec.end());
        return vec[std::min(vec.size() - 1, static_cast<size_t>(dShare * static_cast<double>(vec.size())))];
    };
    state.counters["wake_median_us"] = percentile(vecWakeUs, 0.5);
    state.counters["wake_p99_us"] = percentile(vecWakeUs, 0.99);
    state.counters["push_median_us"] = percentile(vecPushUs, 0.5);
}
BENCHMARK(BM_QueueWakeUp)->Unit(benchmark::kMicrosecond);

}  // namespace
