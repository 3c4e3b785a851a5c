/// \file
/// IVoxlaneListener: implemented by the application to hear what became of its starts and stops.
#pragma once

#include "voxlane/VoxlaneAbi.h"
#include "voxlane/VoxlaneExport.h"

namespace Orvo {

/// Implemented by the application to hear what became of its starts and stops.
///
/// Which listeners hear a session: those added with callback state -1, and those added with the
/// session's own callback state (the one given to its start). Every notification reaches each of
/// them once.
///
/// **Threading rule.** Every callback runs on the component's worker thread, one at a time, in
/// the order the platform's results reached the component, while the component holds its own
/// locks: return promptly, and never block waiting for a thread that may itself be calling the
/// component (joining it, waiting on a condition it must signal after a component call, taking
/// a lock it holds across one): that thread can be waiting for the locks this callback runs
/// under, and both stop for good. Noting the result and waking another thread is the pattern
/// (examples/minimal). From inside a callback the application may call the talk operations of
/// the component (StopTalk, PauseTalk, ResumeTalk, GetTalkCamID, RunStatus,
/// GetCurSoundTalkResult, the starts and stops); AddListen, DeleteListen and DetachComponent of
/// the same component are refused there with -7002 (VOXLANE_E_STATE).
///
/// **Lifetime.** The component never deletes a listener. Keep it alive until DeleteListen for
/// it has returned 0, or DetachComponent has returned; after that it is never called again.
///
/// The cameraid text is valid only during the call. Return values are ignored. Platform clock
/// units: see IVoxlaneComponent (with the platform SDK layer here, milliseconds).
class VOXLANE_API IVoxlaneListener {
public:
    /// For the application's derived class.
    IVoxlaneListener();
    /// For the application's derived class.
    IVoxlaneListener(const IVoxlaneListener&);
    /// For the application's derived class; copies nothing of the base.
    IVoxlaneListener& operator=(const IVoxlaneListener&);
    /// Never called by the component. Declares `virtual ~IVoxlaneListener();` (on Windows with
    /// GCC, VoxlaneAbi.h's deleting destructor). (Slot 0.)
    VOXLANE_VIRTUAL_DESTRUCTOR(IVoxlaneListener)

    /// The platform's start result for a session: retVal 0 the talk runs, anything else
    /// the platform's failure code (the session is then over, and GetCurSoundTalkResult(sessionId)
    /// gives the code). cameraid: the camera or device of the session; sessionId: as its start
    /// returned. nAudioType, nBitsPerSam, nSamPerSec: the audio format the device agreed to.
    /// callbackstate: the session's. (Slot 1.)
    virtual int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int nAudioType,
                                  int nBitsPerSam, int nSamPerSec, int callbackstate) = 0;
    /// A session ended by a stop that the platform accepted: retVal is the platform's stop
    /// result, or -7004 (VOXLANE_E_NO_ANSWER) when the platform never answered within 10000
    /// platform clock units. callbackstate: the one this listener was added with (-1 for a
    /// listener of every session), not the session's. (Slot 2.)
    virtual int OnTalkStopResult(int retVal, const char* cameraid, int callbackstate) = 0;
    /// Reserved; never called by the component (the default returns 0). (Slot 3.)
    virtual int OnTalkReserved(int nReserved, const char* pszReserved, int callbackstate);
    /// A talk whose start the platform never confirmed within 10000 platform clock units
    /// was stopped and dropped by the re-get watchdog (single talks and device-to-device legs;
    /// broadcast sessions are never timed out). callbackstate: the session's. (Slot 4.)
    virtual int OnTalkTimeout(int sessionId, const char* cameraid, int callbackstate) = 0;
    /// A talk exception or a stream disconnect ended the session; retVal is the
    /// platform's code. callbackstate: the one this listener was added with (-1 for a listener of
    /// every session), not the session's. (Slot 5.)
    virtual int OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int callbackstate) = 0;

    /// On Windows with GCC only: the C++ destructor, declared after the last slot (VoxlaneAbi.h).
    /// Empty on Linux.
    VOXLANE_DESTRUCTOR_AFTER_SLOTS(IVoxlaneListener)
};

}  // namespace Orvo
