// One measured run of bench_rtsp, in a process of its own (the driver starts one per run, so
// that threads, resident memory and CPU time belong to the way measured and to nothing else):
// a broadcast to the devices through the component bound to the RTSP platform, or the anchor,
// one GStreamer pipeline per device. Each prints one "result name=value ..." line on stdout.
//
// Threads: RunPlatform and RunAnchor run on the process's main thread and return when done.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rtspbench {

struct Device {
    std::string name;
    std::string url;
};

struct RunSettings {
    std::vector<Device> devices;  // the broadcast's devices (the platform also starts the first alone)
    double talkSeconds = 4.0;     // audio pushed in real time, 20 ms frames
    double windowSkipSeconds = 1.0;  // the steady window starts this long after the first push
    int singleRuns = 3;           // broadcasts to the first device alone (after one warm-up)
    int handshakeTimeoutMs = 20000;
    std::vector<int> cameraPids;  // the test cameras, whose CPU time is read around the start
    // The samples the cameras have received in all (read from their status): after the last push
    // the run waits, bounded, until every frame has arrived, before it stops.
    std::function<double()> fnSamplesAtCameras;
};

// Waits (at most 10 s) until the cameras hold dSamples; the ms it took from now, or -1.
double WaitArrived(const RunSettings& settings, double dSamples);

// The figures of a run, by name (printed as "result name=value ...").
using RunFigures = std::map<std::string, double>;

int RunPlatform(const RunSettings& settings);
int RunAnchor(const RunSettings& settings);

// The process as it is now: its threads, its resident memory, its CPU time (user + system).
int ThreadCount();
int OpenFiles();
double ResidentBytes();
double CpuSeconds();
double SteadyMs();  // the steady clock in ms (CLOCK_MONOTONIC, as the test camera's status)

// Allocations of the process (malloc, calloc, realloc, operator new: C and C++) since it began.
uint64_t Allocations();
// With VOXLANE_BENCH_ALLOC_SAMPLE=N, every N-th allocation in between keeps its call stack,
// printed to stderr at the end (AllocationCount.cpp).
void AllocationSampleBegin();
void AllocationSampleEnd();

// CPU seconds the processes have used (from /proc/PID/stat; those gone count 0).
double CpuSecondsOf(const std::vector<int>& vecPids);

void PrintFigures(const RunFigures& figures);
// "pushes T1 T2 ...": when each frame was pushed (SteadyMs), the k-th frame of every device.
void PrintPushes(const std::vector<double>& vecPushMs);

// The same 20 ms frame of a tone each time it is asked for the next one.
struct Tone {
    explicit Tone(double dHz);
    const int16_t* Next();
    std::vector<int16_t> vecSamples;  // one second
    size_t nPos = 0;
};

}  // namespace rtspbench
