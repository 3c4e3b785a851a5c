// IPlatformBackend: the platform a run binds the component to. The runner asks it for the
// PlexaInterface it hands to Init, for what the platform made of each request (the session id
// of a StartTalk, the result of a StopTalk), for its deliveries as they happen, and for the
// seconds of audio it sent to and received from each device. Two backends: the simulated
// platform (run/SimBackend.h) and a platform over RTSP (rtsp/RtspBackend.h, where it is built).
//
// Threads: every member on the console's main thread, except that Start's observer is called on
// the platform's threads (before each delivery reaches the component) until Stop returns. Audio
// may also be called from the main thread while the platform runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plexa/PlexaInterface.h"
#include "record/RunInfo.h"
#include "record/Summary.h"
#include "scenario/DeviceBehaviorRule.h"

namespace Console {

// A message the platform delivered (or is about to deliver) to the component.
struct PlatformEvent {
    int32_t cmd = 0;  // the message's command number (402, 403, 406, 83)
    std::string id;   // the device id, "" when the platform did not say
    int32_t sessionId = 0;
    int32_t retVal = 0;
};

// A request the component made of the platform, and what it returned.
struct PlatformRequest {
    enum class Kind { StartTalk, StopTalk };
    Kind kind = Kind::StartTalk;
    std::string id;         // the device id
    int32_t sessionId = 0;  // StopTalk: the session asked to stop
    int32_t result = 0;     // StartTalk: the session id, or a negative refusal; StopTalk: its result
};

class IPlatformBackend {
public:
    using EventObserver = std::function<void(const PlatformEvent&)>;

    virtual ~IPlatformBackend() = default;

    // Fills in what the output's header says of the platform (RunInfo's platform fields).
    virtual void Describe(RunInfo* pInfo) const = 0;
    // Makes the platform; from now on fnObserver sees every delivery. False with *pError when the
    // platform could not be made.
    virtual bool Start(EventObserver fnObserver, std::string* pError) = 0;
    // The platform for Init; valid from Start until Stop.
    virtual Plexa::PlexaInterface* Platform() = 0;
    // Called once the component is bound to the platform (Init returned 0).
    virtual void Bound() {}
    // A device's behaviour ("*": every device), where the platform has behaviours to set; false
    // with *pError where it has none.
    virtual bool ApplyBehavior(const std::string& strDevice, const BehaviorPatch& patch, std::string* pError) = 0;
    // The StartTalk and StopTalk requests since the last call, oldest first.
    virtual std::vector<PlatformRequest> TakeRequests() = 0;
    // Seconds of audio sent to and received from each device so far; empty where the platform
    // moves no audio.
    virtual std::vector<DeviceAudio> Audio() const { return {}; }
    // What the platform's own files could not take, as (where, why): "--audio-out 'a/b.wav'",
    // "No space left on device". Complete once Stop has returned.
    virtual std::vector<std::pair<std::string, std::string>> WriteErrors() const { return {}; }
    // Takes the platform down: its threads have ended and the observer is not called again once
    // it returns. Audio stays readable.
    virtual void Stop() = 0;
};

}  // namespace Console
