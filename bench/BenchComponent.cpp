// The component through its public interface, on the scripted simulated platform: a broadcast to
// 1000 cameras and the worker's fan-out to 1, 8 and 64 listeners. (The intake itself, through its
// registered callback and beside its anchors, is make bench's: BenchIntake.cpp.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "plexa/PlexaInterface.h"
#include "sim/SimPlatform.h"
#include "tesk/TeskMessageQueue.h"
#include "voxlane/Voxlane.h"

namespace {

constexpr intptr_t kFoo = 0x1000;

class CountingListener : public Orvo::IVoxlaneListener {
public:
    explicit CountingListener(bench::BenchCountDown* pCountDown) : m_pCountDown(pCountDown) {}
    int OnTalkStartResult(int, const char*, int, int, int, int, int) override {
        m_pCountDown->Hit();
        return 0;
    }
    int OnTalkStopResult(int, const char*, int) override { return 0; }
    int OnTalkTimeout(int, const char*, int) override { return 0; }
    int OnTalkInterrupted(int, int, const char*, int) override { return 0; }

private:
    bench::BenchCountDown* m_pCountDown;
};

constexpr Sim::SimLiveConfig kFourDeliveryThreads{4, 1, 1.0};

// nEvents successful start results for session 0 from nThreads threads, each thread's next
// delivery made once the callbacks of its previous one returned.
void DeliverStarts(Sim::SimPlatform& platform, int nThreads, int nEvents) {
    bench::RunOnThreads(nThreads, [&platform, nThreads, nEvents](int) {
        for (int i = 0; i < nEvents / nThreads; ++i) platform.DeliverStartResult(0, 0);
    });
}

// A component bound to a scripted platform with four delivery threads, and its listeners.
struct BoundComponent {
    Sim::SimPlatform platform{Sim::SimPlatform::Mode::Scripted, kFourDeliveryThreads};
    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    bench::BenchCountDown countDown;
    std::vector<std::unique_ptr<CountingListener>> vecListeners;

    explicit BoundComponent(int nListeners) {
        bench::Check(pComponent != nullptr && pComponent->Init(&platform) == 0, "component init");
        for (int i = 0; i < nListeners; ++i) {
            vecListeners.push_back(std::make_unique<CountingListener>(&countDown));
            bench::Check(pComponent->AddListen(vecListeners.back().get(), -1) == 0, "add listener");
        }
    }
    ~BoundComponent() { pComponent->DetachComponent(); }
    // A talk whose record the worker has filed: session 0, the first id the platform gives.
    void StartTalk() {
        bench::Check(pComponent->StartTalk("cam-1", 1, kFoo, 0, 0) == 0, "start talk");
        tesk::TeskMessageQueue::WaitAllIdle();
    }
};

// StartBroadCast until the worker has filed every record: 1000 platform requests and records.
void BM_StartBroadCast(benchmark::State& state) {
    constexpr int kCameras = 1000;
    BoundComponent bound(0);
    std::vector<std::string> vecIds;
    for (int i = 0; i < kCameras; ++i) vecIds.push_back("cam-" + std::to_string(i));
    double dCallUs = 0;  // until StartBroadCast returned; the rest is the worker filing records
    for (auto _ : state) {
        state.PauseTiming();
        for (const std::string& strId : vecIds) bound.pComponent->AddBroadCastCam(strId.c_str(), 1);
        bound.platform.ClearRequests();
        state.ResumeTiming();

        const auto tStart = std::chrono::steady_clock::now();
        bench::Check(bound.pComponent->StartBroadCast(kFoo, 0, 0) == 0, "start broadcast");
        dCallUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - tStart).count();
        tesk::TeskMessageQueue::WaitAllIdle();

        state.PauseTiming();
        bench::Check(bound.platform.Requests(Sim::SimRequestKind::StartTalk).size() == kCameras, "requests");
        // No stop results come back: the component is bound afresh to drop the records.
        bound.pComponent->StopBroadCast();
        bound.pComponent->DetachComponent();
        bench::Check(bound.pComponent->Init(&bound.platform) == 0, "component init");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCameras);
    state.counters["call_us"] = dCallUs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartBroadCast)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The worker alone: a backlog of start results piles up behind a held first listener call,
// then the worker dispatches it to every listener. Items are events; calls counts listener calls.
void BM_ListenerFanOut(benchmark::State& state) {
    const int nListeners = static_cast<int>(state.range(0));
    constexpr int kEvents = 2000;
    BoundComponent bound(nListeners);
    bound.StartTalk();
    for (auto _ : state) {
        state.PauseTiming();
        bound.countDown.Arm(static_cast<uint64_t>(kEvents) * nListeners, true);
        DeliverStarts(bound.platform, 4, kEvents);
        state.ResumeTiming();
        bound.countDown.Release();
        bound.countDown.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["calls"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEvents * nListeners,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListenerFanOut)->ArgName("listeners")->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
