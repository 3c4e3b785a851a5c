// IVoxlaneComponent: the voice-talk component, as CVoxlaneInstance::CreateVoxlaneInstance hands
// it out.
//
// Results. Every operation answers at once with a 32-bit result (VoxlaneResult.h):
// VOXLANE_OK (0), a session id or a run status on success; VOXLANE_E_MISSING (-7001) a missing
// engine, platform interface or required argument; VOXLANE_E_STATE (-7002) the wrong state or a
// value out of range; VOXLANE_E_NO_TALK_MODULE (-7003) no talk module; VOXLANE_E_REFUSED (-1) the
// refusals of the broadcast-list, client-component, talk-log and sound-talk-result operations;
// any other negative value is the platform's own code, passed back unchanged.
//
// Starts and stops are asynchronous. The result of StartTalk, StartBroadCast,
// StartDevToDevTalk, StopTalk, StopBroadCast and StopDevToDevTalk says only whether the request
// was accepted; what became of it arrives later through the listeners (IVoxlaneListener), on the
// component's worker thread: OnTalkStartResult, OnTalkStopResult, OnTalkTimeout,
// OnTalkInterrupted. A talk's record is filed before its start returns, so a stop right after a
// start finds it, and results that reach the component before that are held for it.
//
// Lifetimes the application keeps:
// - the PlexaInterface handed to Init, and its modules, until DetachComponent has returned (or
//   the instance is destroyed, which detaches first);
// - each listener until DeleteListen for it has returned 0 (or DetachComponent has returned):
//   after that it is never called again; deleting a listener that is still added is a use after
//   free;
// - the IClientComponent until DetachComponent has returned;
// - the component itself belongs to its CVoxlaneInstance: never delete the pointer.
//
// Threads: operations may be called from any application thread, also from inside a listener
// callback (but see IVoxlaneListener.h for what is refused there). Init and DetachComponent are
// not to be called at the same time as any other operation of the same component. One
// component in the process is bound at a time: Init of a second one is refused with -7002 until
// the first is detached.
#pragma once

#include <cstdint>
#include <string>

#include "voxlane/VoxlaneAbi.h"
#include "voxlane/VoxlaneExport.h"

namespace Plexa {
class PlexaInterface;
}

namespace Orvo {

class IVoxlaneListener;
class IClientComponent;

class VOXLANE_API IVoxlaneComponent {
public:
    IVoxlaneComponent();
    IVoxlaneComponent(const IVoxlaneComponent&);
    IVoxlaneComponent& operator=(const IVoxlaneComponent&);
    // Destroying a component that is still bound detaches it first. Destroying it (through its
    // CVoxlaneInstance) from inside one of its own listener callbacks is safe: no further
    // listener is called, and the detach completes on another thread once the callback returned.
    // Slot 0 (VoxlaneAbi.h).
    VOXLANE_VIRTUAL_DESTRUCTOR(IVoxlaneComponent)

    // Binds the platform SDK: takes its talk module (and the extra module, for UploadTalklog),
    // registers the component's callback, starts the worker thread and the re-get timer.
    // 0; -7001 pPlexaInterface null; -7003 no talk module; -7002 another component is bound, or
    // the worker or timer could not start. Init of a bound component returns 0 and changes nothing.
    virtual int Init(Plexa::PlexaInterface* pPlexaInterface) = 0;
    // Period of the re-get watchdog in milliseconds (default 5000); time > 0, else -7002. Each
    // pass drops the talks still unconfirmed 10000 platform clock units after their start.
    virtual int SetReGetStreamTime(int time) = 0;
    // The media settings every start request carries: protocoltype 0..2 (default 1, else -7002),
    // datatype the audio type (1), nBitsPerSam bits per sample (16), nSamPerSec samples per
    // second (8000). The last three are passed to the platform unchecked.
    virtual int SetDefaultMediaTran(int protocoltype, int datatype, int nBitsPerSam, int nSamPerSec) = 0;
    // Writes the audio type, bits per sample and samples per second; -7001 if a pointer is null.
    virtual int GetDefaultMediaTran(int* datatype, int* nBitsPerSam, int* nSamPerSec) = 0;
    // A stored flag, not used by the component itself.
    virtual int SetAutoAdjust(bool bAutoAdjust) = 0;
    virtual int GetAutoAdjust(bool* bAutoAdjust) = 0;

    // A talk with one camera. cameraid: the camera's id (not null, not empty); streamtype: the
    // platform's talk type for the request; foo: the application's audio handler, passed to the
    // platform with pUser (must not be 0); callbackstate: the session's callback state, which
    // selects the listeners that hear it (see AddListen). Returns the session id (0 or more) once
    // the platform accepted the request, -7001 for a missing argument or an unbound component,
    // -7002 while another talk or broadcast runs, or the platform's refusal code.
    virtual int StartTalk(const char* cameraid, int streamtype, intptr_t foo, intptr_t pUser, int callbackstate) = 0;
    // Stops the talk with cameraid (streamtype as given to StartTalk). The platform's result;
    // -7002 when the camera has no session (or its stop is already under way); -7001 for a null
    // cameraid or an unbound component. Accepted, it ends
    // with OnTalkStopResult: the platform's result, or -7004 when the platform never answered
    // within 10000 platform clock units.
    virtual int StopTalk(const char* cameraid, int streamtype) = 0;
    // Adds a listener (not null, else -7001). callbackstate -1 hears every session; any other
    // value only the sessions started with that callback state. A listener already added keeps
    // its first callback state and AddListen returns -7001. -7002 from inside a callback.
    virtual int AddListen(IVoxlaneListener* listener, int callbackstate) = 0;
    // Removes a listener (callbackstate is not used). 0 when it was added, -7001 when not (or
    // null), -7002 from inside a callback. Waits for a callback in progress on the worker:
    // once it returned 0 the listener is never called again and may be deleted.
    virtual int DeleteListen(IVoxlaneListener* listener, int callbackstate) = 0;
    // 0 idle, 1 talk (single or device-to-device), 2 broadcast; -7002 when not bound.
    virtual int RunStatus() = 0;
    // Pause and resume a session, by the session id StartTalk returned: the platform's result.
    virtual int PauseTalk(int sessionId) = 0;
    virtual int ResumeTalk(int sessionId) = 0;
    // The camera of the one running single talk, or "".
    VOXLANE_STRING_SLOT(GetTalkCamID)
    // The platform's audio callback and its user value, as Init obtained them from the talk
    // module: the application feeds captured audio through them.
    virtual intptr_t GetSdkAudioCallback() = 0;
    virtual int* GetSdkAudioUser() = 0;

    // The broadcast list: cameras (not null or empty) with the talk type each is started with.
    // Edits are refused with -1 while a talk or broadcast runs; a camera already listed is kept
    // once, with its first talk type.
    virtual int AddBroadCastCam(const char* strCamId, int nTalkType) = 0;
    virtual int DelBroadCastCam(const char* strCamId) = 0;
    virtual int ClearBroadCastCam() = 0;
    // Starts a talk with every listed camera; foo, pUser and callbackstate as for StartTalk.
    // 0 once the requests were made (a camera the platform refuses at once is left out, without
    // a callback), -7002 while another activity runs. Broadcast sessions are never timed out.
    virtual int StartBroadCast(intptr_t foo, intptr_t pUser, int callbackstate) = 0;
    // Stops every broadcast session and empties the list; -7002 when no broadcast runs.
    virtual int StopBroadCast() = 0;
    // Unbinds the platform, stops the worker and the timer, empties every table (the listeners
    // and the broadcast list too). When it has returned no listener is running or will be
    // called, and the platform interface is no longer used. -7002 from inside a callback.
    // Init may follow again.
    virtual int DetachComponent() = 0;
    // A talk between two devices: szTalkDev and szLocalDev their ids (not null or empty). On
    // success (0) *nDstSession is the talk device's session and *nSrcsessionid the local
    // device's; both pointers must not be null. The talk is one activity: when one leg fails,
    // stops or is interrupted, the other is stopped too. -7002 while another activity runs; a
    // refusal code of the platform for either leg (the other then stopped again).
    virtual int StartDevToDevTalk(const char* szTalkDev, const char* szLocalDev, int* nSrcsessionid,
                                  int* nDstSession, int callbackstate) = 0;
    // Stops both legs; the local device's stop result, or -7002 when a device has no session.
    virtual int StopDevToDevTalk(const char* szTalkDev, const char* szLocalDev) = 0;
    // The application's object that supplies the client's details to UploadTalklog (not null,
    // else -1).
    virtual int SetClientComponent(IClientComponent* pClientComponent) = 0;
    // Sends a talk-log record to the platform: the client's user id, then n1..n9 in order.
    // -1 without a client component, without the platform's extra module, or when n8 is 0.
    virtual int UploadTalklog(int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8, int n9) = 0;
    // A stored 8-bit value, not used by the component itself.
    virtual int SetTalkOrBroadCastModule(unsigned char nModule) = 0;
    virtual int GetTalkOrBroadCastModule(unsigned char* pModule) = 0;
    // The failure code of a session whose start result failed, written through pResult (0);
    // -1 when none was recorded for sessionId, -7001 when pResult is null.
    virtual int GetCurSoundTalkResult(int sessionId, int* pResult) = 0;

    VOXLANE_DESTRUCTOR_AFTER_SLOTS(IVoxlaneComponent)
};

}  // namespace Orvo
