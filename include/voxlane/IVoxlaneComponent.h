/// \file
/// IVoxlaneComponent: the voice-talk component's operations.
#pragma once

#include <cstdint>
#include <string>

#include "voxlane/VoxlaneAbi.h"
#include "voxlane/VoxlaneExport.h"

/// The platform SDK layer the component drives (plexa/PlexaInterface.h).
namespace Plexa {
class PlexaInterface;
}

/// The voice-talk component: its factory, operations, listener and result codes.
namespace Orvo {

class IVoxlaneListener;
class IClientComponent;

/// The voice-talk component, as CVoxlaneInstance::CreateVoxlaneInstance hands it out.
///
/// **Results.** Every operation answers at once with a 32-bit result (VoxlaneResult.h):
/// VOXLANE_OK (0), a session id or a run status on success; VOXLANE_E_MISSING (-7001) a missing
/// engine, platform interface or required argument; VOXLANE_E_STATE (-7002) the wrong state or a
/// value out of range; VOXLANE_E_NO_TALK_MODULE (-7003) no talk module; VOXLANE_E_REFUSED (-1) the
/// refusals of the broadcast-list, client-component, talk-log and sound-talk-result operations;
/// any other negative value is the platform's own code, passed back unchanged. A -1 from any
/// other operation is therefore the platform's (see VoxlaneResult.h for the one operation,
/// UploadTalklog, where both can come).
///
/// **Starts and stops are asynchronous.** The result of StartTalk, StartBroadCast,
/// StartDevToDevTalk, StopTalk, StopBroadCast and StopDevToDevTalk says only whether the request
/// was accepted; what became of it arrives later through the listeners (IVoxlaneListener), on the
/// component's worker thread: OnTalkStartResult, OnTalkStopResult, OnTalkTimeout,
/// OnTalkInterrupted. A talk's record is filed before its start returns, so a stop right after a
/// start finds it, and results that reach the component before that are held for it.
///
/// **Platform clock units.** The timeouts (10000 units) are counted on the platform's clock,
/// Plexa::PlexaTime::GetTime: with the platform SDK layer here one unit is a millisecond of a
/// monotonic clock, so 10000 units are 10 s (a simulation may run that clock faster, as the
/// console's --time-scale does). The re-get period of SetReGetStreamTime is counted apart, in
/// real milliseconds of the base library's timer.
///
/// **Talk types.** The streamtype of StartTalk and StopTalk, and the talk type of
/// AddBroadCastCam, are the platform's numbers: the component passes them to the platform's
/// StartTalk and StopTalk (Plexa::IPlexaTalkModule) unchanged and gives them no meaning. The
/// examples and the console use 1 for a talk with a camera. The component itself uses 3 for both
/// legs of a device-to-device talk (their starts and StopDevToDevTalk), and 1 when the watchdog
/// or a stream disconnect stops such a leg. The simulated platform (sim/SimPlatform.h) accepts
/// any number and records it.
///
/// **Lifetimes the application keeps:**
/// - the PlexaInterface handed to Init, and its modules, until DetachComponent has returned (or
///   the instance is destroyed, which detaches first);
/// - each listener until DeleteListen for it has returned 0 (or DetachComponent has returned):
///   after that it is never called again; deleting a listener that is still added is a use after
///   free;
/// - the IClientComponent until DetachComponent has returned;
/// - the component itself belongs to its CVoxlaneInstance: never delete the pointer.
///
/// **Threads.** Operations may be called from any application thread, several at once, also
/// from inside a listener callback (but see IVoxlaneListener for what is refused there). Init and
/// DetachComponent are not to be called at the same time as any other operation of the same
/// component. Platform requests are made on the calling thread. One component in the process is
/// bound at a time: Init of a second one is refused with -7002 until the first is detached. The
/// CVoxlaneInstance that owns the component has a narrower rule for its own members (see there).
///
/// The numbers "Slot N" are the virtual-table slots of the Windows ABI (VoxlaneAbi.h).
class VOXLANE_API IVoxlaneComponent {
public:
    /// Made only by CVoxlaneInstance::CreateVoxlaneInstance.
    IVoxlaneComponent();
    /// Exported with the class; an application has no use for it.
    IVoxlaneComponent(const IVoxlaneComponent&);
    /// Exported with the class; copies nothing.
    IVoxlaneComponent& operator=(const IVoxlaneComponent&);
    /// Destroying a component that is still bound detaches it first. Destroying it (through its
    /// CVoxlaneInstance) from inside one of its own listener callbacks is safe: no further
    /// listener is called, and the detach completes on another thread once the callback returned.
    /// Declares `virtual ~IVoxlaneComponent();` (on Windows with GCC, VoxlaneAbi.h's deleting
    /// destructor). (Slot 0.)
    VOXLANE_VIRTUAL_DESTRUCTOR(IVoxlaneComponent)

    /// Binds the platform SDK: takes its talk module (and the extra module, for
    /// UploadTalklog), registers the component's callback, obtains the platform's audio callback
    /// (GetSdkAudioCallback), starts the worker thread and the re-get timer.
    /// 0; -7001 pPlexaInterface null; -7003 no talk module; -7002 another component is bound, or
    /// the worker or timer could not start. Init of a bound component returns 0 and changes nothing.
    /// (Slot 1.)
    virtual int Init(Plexa::PlexaInterface* pPlexaInterface) = 0;
    /// Period of the re-get watchdog in real milliseconds of the base library's timer
    /// (default 5000); time > 0, else -7002. Each pass drops the talks still unconfirmed 10000
    /// platform clock units after their start, so a drop comes 10000 units plus up to one period
    /// after the start. (Slot 2.)
    virtual int SetReGetStreamTime(int time) = 0;
    /// The media settings every start request carries: protocoltype 0..2 (default 1, else
    /// -7002), datatype the audio type (1), nBitsPerSam bits per sample (16), nSamPerSec samples
    /// per second (8000). The last three are passed to the platform unchecked. (Slot 3.)
    virtual int SetDefaultMediaTran(int protocoltype, int datatype, int nBitsPerSam, int nSamPerSec) = 0;
    /// Writes the audio type, bits per sample and samples per second; -7001 if a pointer
    /// is null. (Slot 4.)
    virtual int GetDefaultMediaTran(int* datatype, int* nBitsPerSam, int* nSamPerSec) = 0;
    /// A stored flag, not used by the component itself; 0. (Slot 5.)
    virtual int SetAutoAdjust(bool bAutoAdjust) = 0;
    /// Writes the flag SetAutoAdjust stored (default false); 0, or -7001 when
    /// bAutoAdjust is null. (Slot 6.)
    virtual int GetAutoAdjust(bool* bAutoAdjust) = 0;

    /// A talk with one camera. cameraid: the camera's id (not null, not empty);
    /// streamtype: the platform's talk type for the request (see the class's note on talk types);
    /// foo: the application's audio handler, passed to the platform with pUser (must not be 0);
    /// callbackstate: the session's callback state, which selects the listeners that hear it (see
    /// AddListen). Returns the session id (0 or more) once the platform accepted the request,
    /// -7001 for a missing argument or an unbound component, -7002 while another talk or broadcast
    /// runs, or the platform's refusal code (then nothing follows: no callback). An accepted
    /// start ends with a callback: OnTalkStartResult (a failure ends it), or later
    /// OnTalkStopResult, OnTalkTimeout (never confirmed within 10000 platform clock units) or
    /// OnTalkInterrupted. (Slot 7.)
    virtual int StartTalk(const char* cameraid, int streamtype, intptr_t foo, intptr_t pUser, int callbackstate) = 0;
    /// Stops the talk with cameraid (streamtype as given to StartTalk). The platform's
    /// result; -7002 when the camera has no session (or its stop is already under way); -7001 for
    /// a null cameraid or an unbound component. Accepted, it ends with OnTalkStopResult: the
    /// platform's result, or -7004 when the platform never answered within 10000 platform clock
    /// units. Refused by the platform, the session is forgotten without a callback. (Slot 8.)
    virtual int StopTalk(const char* cameraid, int streamtype) = 0;
    /// Adds a listener (not null, else -7001). callbackstate -1 hears every session; any
    /// other value only the sessions started with that callback state. A listener already added
    /// keeps its first callback state and AddListen returns -7001. -7002 from inside a callback.
    /// (Slot 9.)
    virtual int AddListen(IVoxlaneListener* listener, int callbackstate) = 0;
    /// Removes a listener (callbackstate is not used). 0 when it was added, -7001 when
    /// not (or null), -7002 from inside a callback. Waits for a callback in progress on the
    /// worker: once it returned 0 the listener is never called again and may be deleted. (Slot 10.)
    virtual int DeleteListen(IVoxlaneListener* listener, int callbackstate) = 0;
    /// 0 idle, 1 talk (single or device-to-device), 2 broadcast; -7002 when not bound. (Slot 11.)
    virtual int RunStatus() = 0;
    /// Pauses a session, by the session id a start returned. The component checks
    /// nothing of the id (it keeps no paused state and no callback follows): the result is the
    /// platform's PauseTalk result, passed back unchanged (with the platform SDK layer here 0 or
    /// more accepted, negative the platform's refusal); -7001 when the component is not bound.
    /// (Slot 12.)
    virtual int PauseTalk(int sessionId) = 0;
    /// Resumes a paused session; results as for PauseTalk: the platform's ResumeTalk
    /// result unchanged, or -7001 when the component is not bound. (Slot 13.)
    virtual int ResumeTalk(int sessionId) = 0;
    /// The camera of the one running single talk, or "" (also during a broadcast or a
    /// device-to-device talk). Declares `virtual std::string GetTalkCamID() = 0;`
    /// (VOXLANE_STRING_SLOT; on Windows with GCC the slot fills a Microsoft std::string,
    /// VoxlaneAbi.h). (Slot 14.)
    VOXLANE_STRING_SLOT(GetTalkCamID)
    /// The platform's audio callback, as Init obtained it from the talk module
    /// (Plexa::IPlexaTalkModule::GetAudioCallback): the application feeds captured audio through
    /// it, with GetSdkAudioUser. The component never calls it and does not know its signature,
    /// its audio format or the threads it may be called on: those are the platform's, stated by
    /// each platform's header (plexa/PlexaInterface.h for the platform SDK; the simulated
    /// platform, sim/SimPlatform.h, hands out a marker value that is not a function; the RTSP
    /// platform states its own in rtsp/RtspPlatform.h). 0 before the first Init; the value stays
    /// as Init got it after DetachComponent, but is only meaningful while the component is bound.
    /// (Slot 15.)
    virtual intptr_t GetSdkAudioCallback() = 0;
    /// The audio user value to pass with GetSdkAudioCallback: a 32-bit integer the
    /// component allocated at Init and handed to the platform's GetAudioCallback, which writes or
    /// keeps it (its meaning is the platform's). Valid from Init until DetachComponent (which
    /// frees it); null while the component is not bound. (Slot 16.)
    virtual int* GetSdkAudioUser() = 0;

    /// Lists a camera for the next broadcast, with the talk type it is started with.
    /// 0 listed (newly, or already: a camera listed again keeps its first talk type); -1 for a
    /// null or empty strCamId, or while a talk or broadcast runs. (Slot 17.)
    virtual int AddBroadCastCam(const char* strCamId, int nTalkType) = 0;
    /// Takes a camera off the list: 0 (also when it was not listed); -1 for a null
    /// strCamId, or while a talk or broadcast runs. (Slot 18.)
    virtual int DelBroadCastCam(const char* strCamId) = 0;
    /// Empties the list: 0; -1 while a talk or broadcast runs. (Slot 19.)
    virtual int ClearBroadCastCam() = 0;
    /// Starts a talk with every listed camera, in list order; foo, pUser and
    /// callbackstate as for StartTalk. 0 once the requests were made, -7002 while another
    /// activity runs, -7001 when not bound. Each accepted camera ends as a StartTalk does, except
    /// that broadcast sessions are never timed out.
    ///
    /// A camera the platform refuses at once is left out: it gets no session and no callback,
    /// and StartBroadCast still returns 0 (also when every camera was refused). The component
    /// does not report which cameras those were. An application that must know sees it at the
    /// platform: StartBroadCast calls the talk module's StartTalk (Plexa::IPlexaTalkModule) once
    /// per listed camera, on the thread that called StartBroadCast and before it returns, with
    /// the camera's id; a negative result is that camera's refusal. Wrapping the talk module of
    /// the PlexaInterface handed to Init shows every refusal with its code (the console reads
    /// them from the simulated platform's record of requests). The other cameras' sessions end through the
    /// listeners as a StartTalk's do, but without OnTalkTimeout: a broadcast camera the platform
    /// never confirms is heard of again only at StopBroadCast. (Slot 20.)
    virtual int StartBroadCast(intptr_t foo, intptr_t pUser, int callbackstate) = 0;
    /// Stops every broadcast session and empties the list; -7002 when no broadcast
    /// runs. Each stop the platform accepted ends with OnTalkStopResult; a refused one silently.
    /// (Slot 21.)
    virtual int StopBroadCast() = 0;
    /// Unbinds the platform, stops the worker and the timer, empties every table (the
    /// listeners and the broadcast list too). When it has returned no listener is running or
    /// will be called, and the platform interface is no longer used. Sessions still open are
    /// forgotten, not stopped: stop them first. 0; -7002 from inside a callback.
    /// Init may follow again. (Slot 22.)
    virtual int DetachComponent() = 0;
    /// A talk between two devices: szTalkDev and szLocalDev their ids (not null or
    /// empty). On success (0) *nDstSession is the talk device's session and *nSrcsessionid the
    /// local device's; both pointers must not be null. The talk is one activity: when one leg
    /// fails, stops or is interrupted, the other is stopped too. -7002 while another activity
    /// runs; a refusal code of the platform for either leg (the other then stopped again).
    /// (Slot 23.)
    virtual int StartDevToDevTalk(const char* szTalkDev, const char* szLocalDev, int* nSrcsessionid,
                                  int* nDstSession, int callbackstate) = 0;
    /// Stops both legs; the local device's stop result, or -7002 when a device has no
    /// session. (Slot 24.)
    virtual int StopDevToDevTalk(const char* szTalkDev, const char* szLocalDev) = 0;
    /// The application's object that supplies the client's details to UploadTalklog
    /// (not null, else -1); 0. (Slot 25.)
    virtual int SetClientComponent(IClientComponent* pClientComponent) = 0;
    /// Sends a talk-log record to the platform: the client's user id, then n1..n9 in
    /// order. The platform's SendTalkLog result; -1 without a client component, without the
    /// platform's extra module, or when n8 is 0 (see VoxlaneResult.h on telling that -1 from a
    /// platform's). (Slot 26.)
    virtual int UploadTalklog(int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8, int n9) = 0;
    /// A stored 8-bit value, not used by the component itself; 0. (Slot 27.)
    virtual int SetTalkOrBroadCastModule(unsigned char nModule) = 0;
    /// Writes the value SetTalkOrBroadCastModule stored (default 0); 0, or -7001 when
    /// pModule is null. (Slot 28.)
    virtual int GetTalkOrBroadCastModule(unsigned char* pModule) = 0;
    /// The failure code of a session whose start result failed, written through pResult
    /// (0); -1 when none was recorded for sessionId, -7001 when pResult is null. (Slot 29.)
    virtual int GetCurSoundTalkResult(int sessionId, int* pResult) = 0;

    /// On Windows with GCC only: the C++ destructor, declared after the last slot (VoxlaneAbi.h).
    /// Empty on Linux.
    VOXLANE_DESTRUCTOR_AFTER_SLOTS(IVoxlaneComponent)
};

}  // namespace Orvo
