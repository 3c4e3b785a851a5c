// The component bound to a bench platform, the platform's result messages, and one talk driven to
// its end each way a talk can end: shared by the intake benchmark and the allocation test.
//
// Threads: the application's calls (StartTalk, the end of a cycle) on one thread; the results are
// delivered on that thread too, through the registered callback, as a platform thread would.
#pragma once

#include <cstdint>
#include <string>

#include "BenchPlatform.h"
#include "BenchProbes.h"
#include "plexa/PlexaMessages.h"
#include "plexa/PlexaTime.h"
#include "voxlane/Voxlane.h"

namespace bench {

constexpr intptr_t kTalkFoo = 0x1000;

// A component bound to a bench platform, with one listener for every callback state. A failed
// set-up or a refused start ends the process (see Check).
struct BoundComponent {
    explicit BoundComponent(std::string strCameraId = "cam-1");
    ~BoundComponent();
    BoundComponent(const BoundComponent&) = delete;
    BoundComponent& operator=(const BoundComponent&) = delete;
    // A single talk whose record is filed (it is, once StartTalk returned).
    int32_t StartTalk();

    const std::string strCamera;
    BenchPlatform platform;
    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    BenchListener listener;
};

Plexa::StartTalkMsg StartResult(int32_t nSession, int32_t nRet);
Plexa::StopTalkMsg StopResult(int32_t nSession);

// One platform thread's results for a broadcast's cameras: a camera's start result, or its stop
// result once the broadcast is being stopped (the messages reused from camera to camera).
struct CameraResults {
    Plexa::StartTalkMsg start = StartResult(0, 0);
    Plexa::StopTalkMsg stop = StopResult(0);
    void Deliver(BenchPlatform& platform, bool bStop, int32_t nSession);
};

enum class TalkEnd { Stopped, FailedStart, Exception, Disconnect, Watchdog };
constexpr const char* kTalkEndNames[] = {"stopped", "failed_start", "exception", "disconnect", "watchdog"};

// One talk started and ended that way; returns once its listener heard the end (the nEnded-th end
// of that kind). The watchdog moves the platform clock past the confirm timeout and the timers'
// manual time by nRegetPeriod (both installed by the caller).
void RunTalkCycle(BoundComponent& bound, TalkEnd end, Plexa::PlexaManualClock& clock, int32_t nRegetPeriod,
                  uint64_t nEnded);

}  // namespace bench
