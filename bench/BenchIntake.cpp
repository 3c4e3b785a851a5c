// make bench: the component's intake measured through its registered platform callback, called
// from the benchmark's own platform threads, beside anchors in the same binary doing the same
// work (BenchAnchors.h). Variants run interleaved, repetition by repetition, so that the shared
// machine's noise falls on all of them alike; what counts are the ratios of each repetition's
// neighbours. Writes every figure and the ratios to a JSON file and prints the goals.
//
// What is measured
// - throughput.*: saturated start results for a filed session with one listener, from 1 and 4
//   producer threads, at most kWindow results in flight (a platform's delivery threads do not
//   run arbitrarily far ahead); the intake and the four anchors.
// - latency: sparse start results (100-1000 us apart, at random), platform callback to listener,
//   sample by sample interleaved with the condition variable's wake-up floor.
// - broadcast.N: the whole life of a broadcast to N cameras per camera: the list built, started,
//   every start result delivered from four platform threads and heard, stopped, every stop result
//   delivered and heard. The results come over a while (at most kWindow in flight).
// - broadcast_burst.N: the same with every result at once: all start results delivered right
//   after StartBroadCast returned, all stop results right after StopBroadCast returned, as fast as
//   four platform threads can. For both, the allocations of the broadcasts, per camera and per
//   broadcast (each after a warm-up broadcast of the same size).
// - broadcast_reget_1ms.N: broadcast.N with the re-get period at 1 ms instead of the default.
// - reget_pass.stopping_N, reget_pass.none: one re-get pass (the timer's tick to the worker idle
//   again, manual clocks) with N broadcast sessions stopped and awaiting their stop answers (filed
//   in the due index, ending at their time-out), and with none; checked to have run every pass and
//   to end all N sessions once their time-out is past.
// - allocations: operator new calls per start result, every thread, after warm-up (4 producers).
// - cycles.WAY: resident memory growth over many talks ending one way (manual clocks throughout).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchAnchors.h"
#include "BenchPlatform.h"
#include "BenchProbes.h"
#include "BenchReport.h"
#include "BenchSparse.h"
#include "BenchSupport.h"
#include "BenchTalks.h"
#include "plexa/PlexaTime.h"
#include "tesk/TeskMessageQueue.h"
#include "tesk/TeskTimer.h"
#include "voxlane/Voxlane.h"

namespace {

using bench::BenchListener;
using bench::BenchPlatform;
using bench::BoundComponent;
using bench::StartResult;
using bench::StopResult;

constexpr uint64_t kWindow = 8192;  // results in flight at most, all producers together
constexpr uint64_t kWindowStep = 128;  // a producer checks the window every kWindowStep pushes
constexpr uint64_t kPublishEvery = 64;  // the listener's count, for the window, moves in steps of this

// Sizes of one run; --smoke makes them tiny (the test suite only proves the binary works).
struct Sizes {
    uint64_t nThroughputEvents = 256 * 1024;  // per iteration
    int nThroughputIterations = 4;
    uint64_t nWarmUpEvents = 64 * 1024;
    int nLatencySamples = 12000;  // of each of the two
    uint64_t nAllocationEvents = 1024 * 1024;
    uint64_t nCycles = 1000000;
    uint64_t nWarmUpCycles = 20000;
    std::vector<int> vecCameras{100, 10000, 100000};
    int nRepetitions = 7;
    int nSparseResults = 1000;  // results 1 ms apart, per run of the sparse figure
};
Sizes g_sizes;

// Where the threads of the run in progress go: every variant of one repetition runs its consumer
// and its producers on the same CPUs, so that the placement (which cores share what) is the same
// for the figures compared; each repetition takes other CPUs. Empty: not pinned.
struct Placement {
    int nConsumer = -1;
    std::vector<int> vecProducers;
    int nMain = -1;  // the benchmark's own thread (the application's, for the broadcast)
};
Placement g_placement;

// ---------------------------------------------------------------- throughput

enum class Variant { Intake, CvHeap, CvRecycled, MoodyHeap, MoodyRecycled, MoodyMagazine };

// nProducers long-lived threads pushing start results for nSession through fnDeliver(producer,
// msg), at most kWindow ahead of what the listener has heard; the consumer behind fnDeliver runs.
class StartResultFlood {
public:
    StartResultFlood(BenchListener& listener, int nProducers, int32_t nSession,
                     std::function<void(int, Plexa::StartTalkMsg&)> fnDeliver)
        : m_listener(listener),
          m_nProducers(static_cast<uint64_t>(nProducers)),
          m_fnDeliver(std::move(fnDeliver)),
          m_gang(nProducers, [this, nSession](int nProducer) { Produce(nProducer, nSession); }, g_placement.vecProducers) {
        m_listener.m_nPinCpu = g_placement.nConsumer;
        m_listener.m_nPublishEvery = kPublishEvery;
    }

    // nEvents more (a multiple of kPublishEvery * the producers), returning once the listener heard them all.
    void Round(uint64_t nEvents) {
        m_nPerProducer = nEvents / m_nProducers;
        m_nBase = m_listener.m_nStarts.load();
        m_gang.Round();
        bench::WaitAtLeast(m_listener.m_nStarts, m_nBase + m_nPerProducer * m_nProducers);
    }

private:
    void Produce(int nProducer, int32_t nSession) {
        Plexa::StartTalkMsg msg = StartResult(nSession, 0);  // the platform's own message, reused
        for (uint64_t i = 0; i < m_nPerProducer; ++i) {
            if (i % kWindowStep == 0) {
                const uint64_t nAhead = m_nBase + (i + kWindowStep) * m_nProducers;
                while (nAhead > m_listener.m_nStarts.load(std::memory_order_acquire) + kWindow) {
                    for (int n = 0; n < 64; ++n) bench::CpuRelax();  // a look now and then, not a siege
                }
            }
            m_fnDeliver(nProducer, msg);
        }
    }

    BenchListener& m_listener;
    const uint64_t m_nProducers;
    std::function<void(int, Plexa::StartTalkMsg&)> m_fnDeliver;
    uint64_t m_nPerProducer = 0;  // set before each round, read by the producers in it
    uint64_t m_nBase = 0;
    bench::ProducerGang m_gang;
};

void RunThroughput(benchmark::State& state, StartResultFlood& flood) {
    flood.Round(g_sizes.nWarmUpEvents);  // the pools and queues grow to their size here
    for (auto _ : state) flood.Round(g_sizes.nThroughputEvents);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_sizes.nThroughputEvents));
}

void BM_Throughput(benchmark::State& state, Variant variant, int nProducers) {
    if (variant == Variant::Intake) {
        BoundComponent bound;
        const int32_t nSession = bound.StartTalk();
        StartResultFlood flood(bound.listener, nProducers, nSession,
                               [&](int, Plexa::StartTalkMsg& msg) { bound.platform.Deliver(msg); });
        RunThroughput(state, flood);
        return;
    }
    static const std::map<Variant, bench::AnchorKind> kKinds{{Variant::CvHeap, bench::AnchorKind::CvHeap},
                                                             {Variant::CvRecycled, bench::AnchorKind::CvRecycled},
                                                             {Variant::MoodyHeap, bench::AnchorKind::MoodyHeap},
                                                             {Variant::MoodyRecycled, bench::AnchorKind::MoodyRecycled},
                                                             {Variant::MoodyMagazine, bench::AnchorKind::MoodyMagazine}};
    BenchListener listener;
    constexpr int32_t kSession = 0;
    std::unique_ptr<bench::AnchorQueue> pAnchor = bench::MakeAnchor(kKinds.at(variant), &listener, kSession, nProducers);
    {
        StartResultFlood flood(listener, nProducers, kSession,
                               [&](int nProducer, Plexa::StartTalkMsg& msg) { pAnchor->Deliver(nProducer, msg); });
        RunThroughput(state, flood);
    }
    pAnchor->Stop();
}

// ---------------------------------------------------------------- latency

void BM_Latency(benchmark::State& state) {
    BoundComponent bound;
    bound.listener.m_bStamp = true;  // before any start result
    const int32_t nSession = bound.StartTalk();
    // The woken threads (the component's worker and the floor's) on one CPU, the sampling thread
    // on another: both wake-ups go the same way, whatever the system's placement would be.
    const std::vector<int> vecCpus = bench::AllowedCpus();
    const int nWokenCpu = vecCpus.size() >= 3 ? vecCpus[2] : -1;
    if (vecCpus.size() >= 3) bench::PinCurrentThread(vecCpus[1]);
    bound.listener.m_nPinCpu = nWokenCpu;
    bench::CvFloor floor(nWokenCpu);
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> gapUs(100, 1000);
    std::vector<double> vecIntake, vecFloor;
    Plexa::StartTalkMsg msg = StartResult(nSession, 0);
    auto sampleIntake = [&] {
        bound.listener.m_nLastStartNs.store(0, std::memory_order_relaxed);
        const int64_t nPushed = bench::NowNs();
        bound.platform.Deliver(msg);
        int64_t nHeard = 0;
        // Yielding, as the floor's sampler does: a woken worker put on this CPU runs at once.
        while ((nHeard = bound.listener.m_nLastStartNs.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
        vecIntake.push_back(static_cast<double>(nHeard - nPushed));
    };
    auto sampleFloor = [&] { vecFloor.push_back(floor.Sample()); };
    for (int i = 0; i < 20; ++i) {  // warm-up (the worker pins itself at the first)
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(rng)));
        sampleIntake();
        sampleFloor();
    }
    vecIntake.clear();
    vecFloor.clear();
    for (auto _ : state) {
        for (int i = 0; i < g_sizes.nLatencySamples; ++i) {
            // Each pair in turn order, so that neither always comes first.
            for (int nHalf = 0; nHalf < 2; ++nHalf) {
                std::this_thread::sleep_for(std::chrono::microseconds(gapUs(rng)));
                ((i + nHalf) % 2 == 0) ? sampleIntake() : sampleFloor();
            }
        }
    }
    state.counters["samples"] = static_cast<double>(vecIntake.size());
    state.counters["intake_p50_us"] = bench::Percentile(vecIntake, 0.50) / 1000.0;
    state.counters["intake_p99_us"] = bench::Percentile(vecIntake, 0.99) / 1000.0;
    state.counters["floor_p50_us"] = bench::Percentile(vecFloor, 0.50) / 1000.0;
    state.counters["floor_p99_us"] = bench::Percentile(vecFloor, 0.99) / 1000.0;
    if (!vecCpus.empty()) bench::PinCurrentThreadTo(vecCpus);  // the benchmark thread goes back
}

// ---------------------------------------------------------------- broadcast

void BM_Broadcast(benchmark::State& state, int nCameras, bool bBurst, int32_t nRegetPeriod) {
    BoundComponent bound;
    if (nRegetPeriod > 0) bench::Check(bound.pComponent->SetReGetStreamTime(nRegetPeriod) == 0, "re-get period");
    std::vector<std::string> vecIds;
    for (int i = 0; i < nCameras; ++i) vecIds.push_back("cam-" + std::to_string(i));
    constexpr int kThreads = 4;
    int32_t nFirst = 0;
    bool bStops = false;
    bound.listener.m_nPinCpu = g_placement.nConsumer;
    if (g_placement.nMain >= 0) bench::PinCurrentThread(g_placement.nMain);  // the application's thread
    uint64_t nHeardBase = 0;  // the listener's count of the round's kind before the round
    bench::ProducerGang gang(kThreads, [&](int nThread) {
        bench::CameraResults results;
        const std::atomic<uint64_t>& nHeard = bStops ? bound.listener.m_nStops : bound.listener.m_nStarts;
        for (int i = nThread; i < nCameras; i += kThreads) {
            // As many results in flight at most as in the throughput runs: the cameras' answers
            // come over a while, not all in one instant.
            if (!bBurst && (i / kThreads) % 32 == 0) {
                while (static_cast<uint64_t>(i) > nHeard.load(std::memory_order_acquire) - nHeardBase + kWindow) {
                    for (int n = 0; n < 64; ++n) bench::CpuRelax();
                }
            }
            results.Deliver(bound.platform, bStops, nFirst + i);
        }
    }, g_placement.vecProducers);
    const uint64_t nCameras64 = static_cast<uint64_t>(nCameras);
    auto broadcast = [&] {
        for (const std::string& strId : vecIds) bench::Check(bound.pComponent->AddBroadCastCam(strId.c_str(), 1) == 0, "add camera");
        nFirst = bound.platform.NextSession();
        const uint64_t nStarts = bound.listener.m_nStarts.load();
        const uint64_t nStops = bound.listener.m_nStops.load();
        bench::Check(bound.pComponent->StartBroadCast(bench::kTalkFoo, 0, 0) == 0, "start broadcast");
        bench::Check(bound.platform.NextSession() == nFirst + nCameras, "every camera started");
        bStops = false;
        nHeardBase = nStarts;
        gang.Round();
        bench::WaitAtLeast(bound.listener.m_nStarts, nStarts + nCameras64);
        bench::Check(bound.pComponent->StopBroadCast() == 0, "stop broadcast");
        bStops = true;
        nHeardBase = nStops;
        gang.Round();
        bench::WaitAtLeast(bound.listener.m_nStops, nStops + nCameras64);
    };
    broadcast();  // untimed: the pools and tables grow to their size here
    bench::StartCountingAllocations();
    const int64_t nStartNs = bench::NowNs();
    for (auto _ : state) broadcast();
    const int64_t nEndNs = bench::NowNs();
    const uint64_t nAllocations = bench::StopCountingAllocations();
    const double dCameras = static_cast<double>(state.iterations()) * nCameras;
    state.counters["cameras"] = nCameras;
    state.counters["ns_per_camera"] = static_cast<double>(nEndNs - nStartNs) / dCameras;
    state.counters["allocations_per_camera"] = static_cast<double>(nAllocations) / dCameras;
    state.counters["allocations_per_broadcast"] = static_cast<double>(nAllocations) / static_cast<double>(state.iterations());
}

// ---------------------------------------------------------------- re-get pass

// The platform clock the re-get pass reads, counting its reads: with nothing else running, each
// pass reads it once, so the count says how many passes ran.
class CountingClock : public Plexa::IPlexaClock {
public:
    int64_t Now() override {
        m_nReads.fetch_add(1, std::memory_order_relaxed);
        return m_clock.Now();
    }
    void Advance(int64_t nDelta) { m_clock.Advance(nDelta); }
    uint64_t Reads() const { return m_nReads.load(std::memory_order_relaxed); }

private:
    Plexa::PlexaManualClock m_clock{1000};
    std::atomic<uint64_t> m_nReads{0};
};

// Re-get passes, each from the timer's tick (manual time, period 1) until every queue is idle
// again, with nStopping broadcast sessions stopped and awaiting their stop answers (each due to
// end at its time-out, so filed where the pass looks) or with none. Checked: every pass ran (it
// read the clock), none of those sessions ended before its time-out, and the pass that comes
// once the platform clock is past it ends every one of them.
void BM_RegetPass(benchmark::State& state, int nStopping) {
    CountingClock clock;
    Plexa::PlexaTime::SetClock(&clock);
    tesk::TeskManualTime::Install(0);
    double dNsPerPass = 0;
    {
        BoundComponent bound;
        bench::Check(bound.pComponent->SetReGetStreamTime(1) == 0, "re-get period");
        const uint64_t nStopping64 = static_cast<uint64_t>(nStopping);
        if (nStopping > 0) {
            for (int i = 0; i < nStopping; ++i) {
                bench::Check(bound.pComponent->AddBroadCastCam(("cam-" + std::to_string(i)).c_str(), 1) == 0, "add camera");
            }
            const int32_t nFirst = bound.platform.NextSession();
            bench::Check(bound.pComponent->StartBroadCast(bench::kTalkFoo, 0, 0) == 0, "start broadcast");
            Plexa::StartTalkMsg start = StartResult(0, 0);
            for (int i = 0; i < nStopping; ++i) {
                start.m_sequence = nFirst + i;
                bound.platform.Deliver(start);
            }
            bench::WaitAtLeast(bound.listener.m_nStarts, nStopping64);
            bench::Check(bound.pComponent->StopBroadCast() == 0, "stop broadcast");  // no stop answer ever comes
            tesk::TeskMessageQueue::WaitAllIdle();
        }
        constexpr int kPasses = 2000;
        auto pass = [] {
            tesk::TeskManualTime::Advance(1);
            tesk::TeskMessageQueue::WaitAllIdle();
        };
        for (int i = 0; i < 100; ++i) pass();  // warm-up
        const uint64_t nReadsBefore = clock.Reads();
        const int64_t nStartNs = bench::NowNs();
        for (auto _ : state) {
            for (int i = 0; i < kPasses; ++i) pass();
        }
        dNsPerPass = static_cast<double>(bench::NowNs() - nStartNs) / (static_cast<double>(state.iterations()) * kPasses);
        bench::Check(clock.Reads() - nReadsBefore >= static_cast<uint64_t>(state.iterations()) * kPasses,
                     "every timed tick ran a pass");
        bench::Check(bound.listener.m_nStops.load() == 0 && bound.listener.m_nTimeouts.load() == 0,
                     "no stopped session ended before its time-out");
        // Past the time-out: the next pass ends every stopped session (unanswered stops are answered by it).
        clock.Advance(10000);
        pass();
        bench::Check(bound.listener.m_nStops.load() == nStopping64, "the pass past the time-out ended every stopped session");
        bench::Check(bound.pComponent->RunStatus() == 0, "idle after that pass");
    }
    tesk::TeskManualTime::Uninstall();
    Plexa::PlexaTime::SetClock(nullptr);
    state.counters["ns_per_pass"] = dNsPerPass;
}

// ---------------------------------------------------------------- allocations

void BM_Allocations(benchmark::State& state) {
    BoundComponent bound;
    const int32_t nSession = bound.StartTalk();
    StartResultFlood flood(bound.listener, 4, nSession, [&](int, Plexa::StartTalkMsg& msg) { bound.platform.Deliver(msg); });
    {
        // The pools grow to the most messages ever out at once: a whole window held back once
        // (more than the flood ever lets wait) makes them as large as any stall of the worker
        // during the count could need.
        bench::HoldingListener gate;
        gate.m_bHold = true;
        bench::Check(bound.pComponent->AddListen(&gate, -1) == 0, "add the holding listener");
        const uint64_t nBurst = kWindow + 2 * kWindowStep * 4 + kPublishEvery;  // a multiple of kPublishEvery
        Plexa::StartTalkMsg msg = StartResult(nSession, 0);
        for (uint64_t i = 0; i < nBurst; ++i) bound.platform.Deliver(msg);
        gate.m_bHold = false;
        bench::WaitAtLeast(bound.listener.m_nStarts, nBurst);
        bench::Check(bound.pComponent->DeleteListen(&gate, -1) == 0, "remove the holding listener");
    }
    for (int i = 0; i < 4; ++i) flood.Round(g_sizes.nWarmUpEvents);
    uint64_t nAllocations = 0;
    for (auto _ : state) {
        bench::StartCountingAllocations();
        flood.Round(g_sizes.nAllocationEvents);
        nAllocations = bench::StopCountingAllocations();
    }
    state.counters["events"] = static_cast<double>(g_sizes.nAllocationEvents);
    state.counters["allocations"] = static_cast<double>(nAllocations);
    state.counters["allocations_per_event"] =
        static_cast<double>(nAllocations) / static_cast<double>(g_sizes.nAllocationEvents);
}

// ---------------------------------------------------------------- talk cycles

void BM_Cycles(benchmark::State& state, bench::TalkEnd end) {
    Plexa::PlexaManualClock clock(1000);
    Plexa::PlexaTime::SetClock(&clock);
    tesk::TeskManualTime::Install(0);
    constexpr int32_t kRegetPeriod = 1000;
    uint64_t nGrowth = 0;
    {
        BoundComponent bound;
        bench::Check(bound.pComponent->SetReGetStreamTime(kRegetPeriod) == 0, "re-get period");
        uint64_t nEnded = 0;
        auto cycle = [&] { bench::RunTalkCycle(bound, end, clock, kRegetPeriod, ++nEnded); };
        for (uint64_t i = 0; i < g_sizes.nWarmUpCycles; ++i) cycle();
        tesk::TeskMessageQueue::WaitAllIdle();
        const uint64_t nBefore = bench::ResidentBytes();
        for (auto _ : state) {
            for (uint64_t i = 0; i < g_sizes.nCycles; ++i) cycle();
        }
        tesk::TeskMessageQueue::WaitAllIdle();
        const uint64_t nAfter = bench::ResidentBytes();
        nGrowth = nAfter > nBefore ? nAfter - nBefore : 0;
        bench::Check(bound.pComponent->RunStatus() == 0, "idle after the cycles");
    }
    tesk::TeskManualTime::Uninstall();
    Plexa::PlexaTime::SetClock(nullptr);
    state.counters["cycles"] = static_cast<double>(g_sizes.nCycles);
    state.counters["rss_growth_bytes"] = static_cast<double>(nGrowth);
    state.counters["bytes_per_cycle"] = static_cast<double>(nGrowth) / static_cast<double>(g_sizes.nCycles);
}

// ---------------------------------------------------------------- the driver

std::string RegetPassName(int nStopping) {
    return nStopping == 0 ? "reget_pass.none" : "reget_pass.stopping_" + std::to_string(nStopping);
}

void Register() {
    const std::pair<const char*, Variant> aVariants[] = {{"intake", Variant::Intake},
                                                         {"cv_heap", Variant::CvHeap},
                                                         {"cv_recycled", Variant::CvRecycled},
                                                         {"moodycamel_heap", Variant::MoodyHeap},
                                                         {"moodycamel_recycled", Variant::MoodyRecycled},
                                                         {"moodycamel_magazine", Variant::MoodyMagazine}};
    for (int nProducers : {1, 4}) {
        for (const auto& variant : aVariants) {
            const std::string strName = "throughput." + std::string(variant.first) + "." + std::to_string(nProducers) + "p";
            const Variant v = variant.second;
            benchmark::RegisterBenchmark(strName.c_str(), [v, nProducers](benchmark::State& state) {
                BM_Throughput(state, v, nProducers);
            })->Iterations(g_sizes.nThroughputIterations)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("latency", BM_Latency)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    for (int nCameras : g_sizes.vecCameras) {
        // Half a million cameras a run (about a second): long enough that a burst of load from
        // elsewhere on the machine does not decide a figure.
        const int nIterations = std::max(2, 500000 / nCameras);
        for (bool bBurst : {false, true}) {
            const std::string strName = std::string(bBurst ? "broadcast_burst." : "broadcast.") + std::to_string(nCameras);
            benchmark::RegisterBenchmark(strName.c_str(), [nCameras, bBurst](benchmark::State& state) {
                BM_Broadcast(state, nCameras, bBurst, 0);
            })->Iterations(nIterations)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("broadcast_reget_1ms." + std::to_string(nCameras)).c_str(), [nCameras](benchmark::State& state) {
            BM_Broadcast(state, nCameras, false, 1);
        })->Iterations(nIterations)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    for (int nStopping : {0, g_sizes.vecCameras.back()}) {
        benchmark::RegisterBenchmark(RegetPassName(nStopping).c_str(), [nStopping](benchmark::State& state) {
            BM_RegetPass(state, nStopping);
        })->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    // The worker's CPU time per second with results 1 ms apart, the queue's and a plain one's.
    for (bool bPlainCv : {false, true}) {
        benchmark::RegisterBenchmark(bPlainCv ? "sparse_cpu.cv" : "sparse_cpu.intake", [bPlainCv](benchmark::State& state) {
            double dCpu = 0;
            for (auto _ : state) dCpu = bench::SparseWorkerCpuPerSecond(bPlainCv, g_sizes.nSparseResults);
            state.counters["cpu_per_second"] = dCpu;
        })->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark("allocations", BM_Allocations)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int i = 0; i < 5; ++i) {
        const bench::TalkEnd end = static_cast<bench::TalkEnd>(i);
        benchmark::RegisterBenchmark(("cycles." + std::string(bench::kTalkEndNames[i])).c_str(), [end](benchmark::State& state) {
            BM_Cycles(state, end);
        })->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    }
}

// Collects every run it is given.
class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& vecRuns) override {
        for (const Run& run : vecRuns) m_vecRuns.push_back(run);
    }
    std::vector<Run> m_vecRuns;
};

// Runs the benchmark of that exact name once; returns its run.
benchmark::BenchmarkReporter::Run RunOne(const std::string& strName) {
    Collector collector;
    std::string strSpec = "^" + strName;
    for (size_t i = 0; (i = strSpec.find('.', i)) != std::string::npos; i += 2) strSpec.insert(i, "\\");
    strSpec += "(/|$)";  // run names go on with /iterations:N/real_time
    benchmark::RunSpecifiedBenchmarks(&collector, strSpec);
    bench::Check(collector.m_vecRuns.size() == 1, ("one run of " + strName).c_str());
    return collector.m_vecRuns.front();
}

// A run's counter; NaN when the run gave none (the report then takes the figure as not measured).
double Counter(const benchmark::BenchmarkReporter::Run& run, const char* pszName) {
    auto it = run.counters.find(pszName);
    return it != run.counters.end() ? it->second.value : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

int main(int argc, char** argv) {
    std::string strOut = "bench-results.json";
    // --only PREFIX: just the figures whose names start so (reproducing one); PREFIX$: just that one.
    std::string strOnly;
    bool bSmoke = false;
    std::vector<char*> vecArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            strOut = argv[++i];
        } else if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
            g_sizes.nRepetitions = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            strOnly = argv[++i];
        } else if (std::strcmp(argv[i], "--smoke") == 0) {
            bSmoke = true;
            g_sizes = Sizes{8 * 1024, 1, 4 * 1024, 50, 16 * 1024, 2000, 200, {100, 1000}, 1, 50};
        } else {
            vecArgs.push_back(argv[i]);
        }
    }
    int nArgs = static_cast<int>(vecArgs.size());
    benchmark::Initialize(&nArgs, vecArgs.data());
    Register();

    bench::Report report(g_sizes.nRepetitions);
    std::vector<std::string> vecThroughput;
    for (const char* pszProducers : {"1p", "4p"}) {
        for (const char* pszVariant :
             {"intake", "cv_heap", "cv_recycled", "moodycamel_heap", "moodycamel_recycled", "moodycamel_magazine"}) {
            vecThroughput.push_back(std::string("throughput.") + pszVariant + "." + pszProducers);
        }
    }
    std::vector<std::string> vecBroadcast;
    for (const char* pszKind : {"broadcast.", "broadcast_burst.", "broadcast_reget_1ms."}) {
        for (int nCameras : g_sizes.vecCameras) {
            // The 1 ms period only at the largest size, where a pass that visited every record would show.
            if (std::strcmp(pszKind, "broadcast_reget_1ms.") != 0 || nCameras == g_sizes.vecCameras.back()) {
                vecBroadcast.push_back(pszKind + std::to_string(nCameras));
            }
        }
    }
    for (int nStopping : {0, g_sizes.vecCameras.back()}) vecBroadcast.push_back(RegetPassName(nStopping));
    std::vector<std::string> vecSparse = {"sparse_cpu.intake", "sparse_cpu.cv"};

    const bool bExact = !strOnly.empty() && strOnly.back() == '$';
    if (bExact) strOnly.pop_back();
    auto wanted = [&strOnly, bExact](const std::string& strName) {
        return bExact ? strName == strOnly : strName.rfind(strOnly, 0) == 0;
    };
    const std::vector<int> vecCpus = bench::AllowedCpus();
    // Repetition by repetition, every variant once, starting one further along each time.
    for (int nRep = 0; nRep < g_sizes.nRepetitions; ++nRep) {
        g_placement = Placement();
        if (!vecCpus.empty()) bench::PinCurrentThreadTo(vecCpus);
        if (vecCpus.size() >= 5) {
            const size_t nBase = static_cast<size_t>(nRep) * 3;
            g_placement.nConsumer = vecCpus[nBase % vecCpus.size()];
            for (size_t i = 1; i <= 4; ++i) g_placement.vecProducers.push_back(vecCpus[(nBase + i) % vecCpus.size()]);
            if (vecCpus.size() >= 6) g_placement.nMain = vecCpus[(nBase + 5) % vecCpus.size()];
        }
        for (const std::vector<std::string>* pGroup : {&vecThroughput, &vecBroadcast, &vecSparse}) {
            for (size_t i = 0; i < pGroup->size(); ++i) {
                const std::string& strName = (*pGroup)[(i + static_cast<size_t>(nRep)) % pGroup->size()];
                if (!wanted(strName)) continue;
                const auto run = RunOne(strName);
                if (pGroup == &vecSparse) {
                    const double dCpu = Counter(run, "cpu_per_second");
                    report.Add(strName, nRep, dCpu);
                    std::fprintf(stderr, "rep %d %-36s %12.5f CPU s/s\n", nRep + 1, strName.c_str(), dCpu);
                    continue;
                }
                const bool bPass = strName.rfind("reget_pass.", 0) == 0;
                const double dValue = pGroup == &vecThroughput ? Counter(run, "items_per_second")
                                                               : Counter(run, bPass ? "ns_per_pass" : "ns_per_camera");
                report.Add(strName, nRep, dValue);
                if (pGroup == &vecBroadcast && !bPass) {
                    report.Add("allocations_per_camera." + strName, nRep, Counter(run, "allocations_per_camera"));
                    report.Add("allocations_per_broadcast." + strName, nRep, Counter(run, "allocations_per_broadcast"));
                }
                std::fprintf(stderr, "rep %d %-36s %12.1f %s\n", nRep + 1, strName.c_str(),
                             pGroup == &vecThroughput ? dValue / 1e3 : dValue,
                             pGroup == &vecThroughput ? "k events/s" : (bPass ? "ns/pass" : "ns/camera"));
            }
        }
    }
    g_placement = Placement();  // the rest runs where the system puts it
    if (!vecCpus.empty()) bench::PinCurrentThreadTo(vecCpus);
    if (wanted("latency")) {
        const auto run = RunOne("latency");
        for (const char* pszName : {"samples", "intake_p50_us", "intake_p99_us", "floor_p50_us", "floor_p99_us"}) {
            report.Set(std::string("latency.") + pszName, Counter(run, pszName));
        }
        std::fprintf(stderr, "latency p50 %.2f us (floor %.2f), p99 %.2f us (floor %.2f)\n", Counter(run, "intake_p50_us"),
                     Counter(run, "floor_p50_us"), Counter(run, "intake_p99_us"), Counter(run, "floor_p99_us"));
    }
    if (wanted("allocations")) {
        const auto run = RunOne("allocations");
        for (const char* pszName : {"events", "allocations", "allocations_per_event"}) {
            report.Set(std::string("allocations.") + pszName, Counter(run, pszName));
        }
        std::fprintf(stderr, "allocations %.0f over %.0f events\n", Counter(run, "allocations"), Counter(run, "events"));
    }
    for (const char* pszWay : bench::kTalkEndNames) {
        if (!wanted(std::string("cycles.") + pszWay)) continue;
        const auto run = RunOne(std::string("cycles.") + pszWay);
        for (const char* pszName : {"cycles", "rss_growth_bytes", "bytes_per_cycle"}) {
            report.Set(std::string("cycles.") + pszWay + "." + pszName, Counter(run, pszName));
        }
        std::fprintf(stderr, "cycles %-14s %.0f bytes resident growth over %.0f cycles (%.1f s)\n", pszWay,
                     Counter(run, "rss_growth_bytes"), Counter(run, "cycles"), run.GetAdjustedRealTime());
    }
    benchmark::Shutdown();

    // The figures this run was to measure: those of the benchmarks it ran, by their names.
    std::vector<std::string> vecRun = vecThroughput;
    vecRun.insert(vecRun.end(), vecBroadcast.begin(), vecBroadcast.end());
    vecRun.insert(vecRun.end(), vecSparse.begin(), vecSparse.end());
    vecRun.push_back("latency");
    vecRun.push_back("allocations");
    for (const char* pszWay : bench::kTalkEndNames) vecRun.push_back(std::string("cycles.") + pszWay);
    auto scheduled = [&](const std::string& strFigure) {
        // A figure's benchmark: the name itself, or what comes after allocations_per_camera. or
        // allocations_per_broadcast., or the name up to its last dot (latency.*, allocations.*,
        // cycles.WAY.*).
        std::string strBenchmark = strFigure;
        for (const std::string& strPrefix : {std::string("allocations_per_camera."), std::string("allocations_per_broadcast.")}) {
            if (strBenchmark.rfind(strPrefix, 0) == 0) strBenchmark.erase(0, strPrefix.size());
        }
        for (;;) {
            if (std::find(vecRun.begin(), vecRun.end(), strBenchmark) != vecRun.end()) return wanted(strBenchmark);
            const size_t nDot = strBenchmark.rfind('.');
            if (nDot == std::string::npos) return false;
            strBenchmark.erase(nDot);
        }
    };
    report.Finish(scheduled);
    report.Print(stdout);
    const bool bWritten = report.Write(strOut);
    if (!bWritten) std::fprintf(stderr, "could not write %s\n", strOut.c_str());
    // A goal not measured always fails the run; one not met fails it unless the sizes were the
    // smoke test's (whose figures prove the benchmark runs, not what it would measure).
    const bool bGoalsFail = report.GoalsNotMeasured() > 0 || (!bSmoke && report.GoalsUnmet() > 0);
    if (report.Goals() == 0) std::fprintf(stdout, "no goal is measured by the figures of this run\n");
    return bWritten && !bGoalsFail ? 0 : 1;
}
