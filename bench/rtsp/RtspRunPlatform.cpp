// The platform's run: the component bound to the RTSP platform, as an application binds it.
// Broadcasts to the first device alone (a warm-up, then settings.singleRuns timed), then to
// every device: the start (StartBroadCast to the last OnTalkStartResult), audio pushed in real
// time through the component's push function with its steady window (CPU time, threads,
// resident memory added, allocations), and the stop (StopBroadCast to the last
// OnTalkStopResult).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "RtspRun.h"
#include "rtsp/RtspPlatform.h"
#include "voxlane/Voxlane.h"

namespace rtspbench {

namespace {

using Clock = std::chrono::steady_clock;

// Counts what the component reports; wakes the bench's thread. Runs on the component's worker.
class CountingListener : public Orvo::IVoxlaneListener {
public:
    int OnTalkStartResult(int retVal, const char*, int, int, int, int, int) override {
        // A start is answered once either way, so started plus failed tells how many devices have
        // answered.
        Note(retVal == 0 ? &m_nStarted : &m_nFailed);
        return 0;
    }
    int OnTalkStopResult(int, const char*, int) override { return Note(&m_nStopped); }
    // A session that timed out or was interrupted counts as ended: Failed reports it, and the wait
    // for the stops no longer expects a stop result from it.
    int OnTalkTimeout(int, const char*, int) override { return Note(&m_nEnded); }
    int OnTalkInterrupted(int, int, const char*, int) override { return Note(&m_nEnded); }

    // True once fnDone holds for the counts (started, failed, stopped, ended) within the time.
    template <typename Fn>
    bool Wait(Fn fnDone, std::chrono::milliseconds timeout) {
        // The condition is checked with the mutex held and before sleeping, so results that came
        // before this call count too.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return fnDone(m_nStarted, m_nFailed, m_nStopped, m_nEnded); });
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nStarted = m_nFailed = m_nStopped = m_nEnded = 0;
    }
    // Sessions that ended by themselves count as failures, even if their start had succeeded.
    int Failed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nFailed + m_nEnded;
    }

private:
    // pCount points to one of the counters below, so it is changed only under the mutex. The
    // waiter is woken after the unlock, so that it does not wake into a held lock. Returns 0 for
    // the callbacks to pass on.
    int Note(int* pCount) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++*pCount;
        }
        m_cv.notify_all();
        return 0;
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nStarted = 0, m_nFailed = 0, m_nStopped = 0, m_nEnded = 0;
};

double MsSince(Clock::time_point begun) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
}

}  // namespace

int RunPlatform(const RunSettings& settings) {
    RunFigures figures;
    const size_t nDevices = settings.devices.size();
    Rtsp::RtspPlatform platform;
    std::string strWhat;
    if (!platform.IsReady(&strWhat)) {
        std::fprintf(stderr, "bench_rtsp: the platform is not ready: %s\n", strWhat.c_str());
        return 1;
    }
    // The directory ties each name to its URL. The broadcasts below name their devices only by
    // name, so it must be set before the first of them.
    std::vector<Rtsp::RtspDevice> vecDirectory;
    for (const Device& device : settings.devices) {
        Rtsp::RtspDevice entry;
        entry.name = device.name;
        entry.url = device.url;
        entry.handshakeTimeoutMs = settings.handshakeTimeoutMs;
        vecDirectory.push_back(entry);
    }
    Rtsp::RtspDirectoryError error;
    if (!platform.SetDirectory(vecDirectory, &error)) {
        std::fprintf(stderr, "bench_rtsp: %s\n", error.Text().c_str());
        return 1;
    }
    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    CountingListener listener;
    // Each step runs only if the one before it succeeded. The listener is added before any
    // broadcast, so no result is missed; -1 hears every session.
    if (pComponent == nullptr || pComponent->Init(&platform) != 0 || pComponent->AddListen(&listener, -1) != 0) {
        std::fprintf(stderr, "bench_rtsp: the component could not be bound to the platform\n");
        return 1;
    }
    // The component hands out its push function as a plain value; it is called below with the
    // platform as its first argument.
    const auto pfnPush = reinterpret_cast<Rtsp::RtspAudioPushFn>(pComponent->GetSdkAudioCallback());
    const std::chrono::milliseconds timeout(settings.handshakeTimeoutMs + 30000);

    // A broadcast to these devices: its start and stop in ms (negative: not every device started
    // or not every stop was answered in time).
    auto broadcast = [&](size_t nCount, const std::function<void()>& fnDuring, double* pStartMs, double* pStopMs) {
        // Clears the counts of the broadcast before, which would otherwise satisfy the waits below
        // at once.
        listener.Reset();
        for (size_t i = 0; i < nCount; ++i) pComponent->AddBroadCastCam(settings.devices[i].name.c_str(), 2);
        // The clock starts after the devices are added, so only the start itself is timed.
        const auto begun = Clock::now();
        pComponent->StartBroadCast(0x1234, 0, 0);
        const int nCount32 = int(nCount);
        // Every device must answer, but a failed start is an answer too, so a refusal does not
        // hold the wait until the timeout. The time is kept only if none failed or ended.
        const bool bStarted = listener.Wait([&](int s, int f, int, int) { return s + f >= nCount32; }, timeout);
        *pStartMs = bStarted && listener.Failed() == 0 ? MsSince(begun) : -1;
        // Runs between the start and the stop, whatever the start gave; the single broadcasts pass
        // none.
        if (fnDuring) fnDuring();
        const double dCamerasCpu0 = CpuSecondsOf(settings.cameraPids);
        const auto stopped = Clock::now();
        pComponent->StopBroadCast();
        // Only started devices owe a stop result, and those that ended early owe none: with 3
        // started and 1 interrupted, 2 stop results are enough.
        const bool bStopped = listener.Wait([&](int s, int, int st, int e) { return st + e >= s; }, timeout);
        *pStopMs = bStopped ? MsSince(stopped) : -1;
        // Kept for the full broadcast. With a single device the earlier ones write it too, and the
        // full one, being last, overwrites them.
        if (nCount == nDevices) figures["cameras_cpu_ms_during_stop"] = (CpuSecondsOf(settings.cameraPids) - dCamerasCpu0) * 1000.0;
    };

    // Warm: one broadcast to the first device, then the timed ones to it alone.
    double dStartMs = 0, dStopMs = 0;
    // The times of this one are overwritten by the next and never reported.
    broadcast(1, nullptr, &dStartMs, &dStopMs);
    std::vector<double> vecStart1, vecStop1;
    for (int i = 0; i < settings.singleRuns; ++i) {
        broadcast(1, nullptr, &dStartMs, &dStopMs);
        vecStart1.push_back(dStartMs);
        vecStop1.push_back(dStopMs);
    }
    // Takes a copy, so the caller's order stays. One negative time makes the whole -1, so a failed
    // run is not hidden by good ones. 12, 10 and 15 give 12; with an even number of values it is
    // the upper of the middle two. Needs at least one value.
    auto median = [](std::vector<double> vec) {
        if (std::any_of(vec.begin(), vec.end(), [](double d) { return d < 0; })) return -1.0;
        std::sort(vec.begin(), vec.end());
        return vec[vec.size() / 2];
    };
    figures["start_ms.1"] = median(vecStart1);
    figures["stop_ms.1"] = median(vecStop1);

    // Lets what the single broadcasts used wind down before the baselines are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double dThreadsBefore = ThreadCount();
    const double dResidentBefore = ResidentBytes();
    // The cameras' count runs on, so the arrival of this talk's samples is judged from here.
    const double dSamples0 = settings.fnSamplesAtCameras();
    Tone tone(440.0);
    std::vector<double> vecPushMs;
    // Runs inside the full broadcast, between its start and its stop.
    auto talk = [&]() {
        const int nFrames = int(settings.talkSeconds * 50);
        const int nSkip = int(settings.windowSkipSeconds * 50);
        vecPushMs.reserve(size_t(nFrames));  // the bench's own record grows nowhere in the window
        double dCpu0 = 0, dAlloc0 = 0, dWall0 = 0, dWindowCamerasCpu0 = 0;
        auto next = Clock::now();
        for (int i = 0; i < nFrames; ++i) {
            // The order matters: reading the cameras' CPU time and beginning the sample may
            // allocate, so the allocation count is read after both.
            if (i == nSkip) {
                dCpu0 = CpuSeconds();
                dWindowCamerasCpu0 = CpuSecondsOf(settings.cameraPids);
                AllocationSampleBegin();
                dAlloc0 = double(Allocations());
                dWall0 = SteadyMs();
            }
            std::this_thread::sleep_until(next);
            vecPushMs.push_back(SteadyMs());
            // One call per frame, whatever the number of devices, with 160 samples and not bytes.
            pfnPush(&platform, tone.Next(), 160);
            next += std::chrono::milliseconds(20);
            if (i == nFrames - 1) {
                // CPU time and allocations are read before anything else, so that storing the
                // figures and ending the sample do not count in them.
                const double dCpu = CpuSeconds() - dCpu0;
                const double dAllocations = double(Allocations()) - dAlloc0;
                AllocationSampleEnd();
                const double dSeconds = (SteadyMs() - dWall0) / 1000.0;
                const int nWindowFrames = nFrames - 1 - nSkip;
                figures["cpu_seconds_per_device_second"] = dCpu / (double(nDevices) * dSeconds);
                figures["allocations_per_frame_per_device"] = dAllocations / (double(nWindowFrames) * double(nDevices));
                // One push serves the whole broadcast, so the cost of a frame is also given
                // undivided.
                figures["allocations_per_frame"] = dAllocations / double(nWindowFrames);
                figures["threads"] = ThreadCount();
                figures["open_files"] = OpenFiles();
                figures["cameras_cores_during_window"] = (CpuSecondsOf(settings.cameraPids) - dWindowCamerasCpu0) / dSeconds;
                // Measured against the memory after the single broadcasts, so what they left
                // loaded is not charged to the devices.
                figures["resident_added_per_device_bytes"] = (ResidentBytes() - dResidentBefore) / double(nDevices);
            }
        }
        figures["frames_pushed"] = nFrames;
        // Waits here, while the broadcast still runs, so that the stop does not cut off frames on
        // their way.
        figures["drain_ms"] = WaitArrived(settings, dSamples0 + double(nFrames) * 160.0 * double(nDevices));
    };
    // Both are read before the broadcast and compared in the function it runs after the start, so
    // they cover adding the devices as well as starting them.
    const double dCamerasCpu0 = CpuSecondsOf(settings.cameraPids);
    const double dStartCpu0 = CpuSeconds();
    broadcast(nDevices, [&]() {
        figures["cameras_cpu_ms_during_start"] = (CpuSecondsOf(settings.cameraPids) - dCamerasCpu0) * 1000.0;
        figures["cpu_ms_during_start"] = (CpuSeconds() - dStartCpu0) * 1000.0;
        talk();
    }, &dStartMs, &dStopMs);
    figures["start_ms.n"] = dStartMs;
    figures["stop_ms.n"] = dStopMs;
    figures["threads_before"] = dThreadsBefore;
    figures["devices"] = double(nDevices);
    // Read once the broadcast has been stopped, so the drain and the stop are included.
    uint64_t nDropped = 0, nSent = 0;
    for (const Device& device : settings.devices) {
        nDropped += platform.Counters(device.name).framesDropped;
        nSent += platform.Counters(device.name).packetsSent;
    }
    figures["packets_sent"] = double(nSent);
    figures["frames_dropped"] = double(nDropped);
    figures["open_sessions_after"] = double(platform.OpenSessions());
    PrintPushes(vecPushMs);
    PrintFigures(figures);
    // Ends the component's use of the listener and the platform while both still exist; they are
    // destroyed on return.
    pComponent->DetachComponent();
    return 0;
}

}  // namespace rtspbench
