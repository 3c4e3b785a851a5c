// IVoxlaneComponent: the voice-talk component, as CVoxlaneInstance::CreateVoxlaneInstance hands
// it out.
//
// Every operation answers at once with a 32-bit result: 0, a session id or a run status means
// success; -7001 a missing engine, platform interface or required argument; -7002 the wrong
// state or a value out of range; -7003 no talk module; -1 the refusals of the broadcast-list,
// client-component, talk-log and sound-talk-result operations; any other negative value is the
// platform's own code, passed back unchanged. Outcomes of starts and stops arrive later through
// the listeners (IVoxlaneListener), on the component's worker thread.
//
// Threads: operations may be called from any application thread. Init and DetachComponent are
// not run at the same time as any other operation. Call DetachComponent before destroying the
// instance; destroying a bound component detaches it first.
#pragma once

#include <cstdint>
#include <string>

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
    virtual ~IVoxlaneComponent();

    // Binds the platform SDK: registers the callback, starts the worker and the re-get timer.
    virtual int Init(Plexa::PlexaInterface* pPlexaInterface) = 0;
    // Period of the re-get watchdog in milliseconds (default 5000); > 0.
    virtual int SetReGetStreamTime(int time) = 0;
    // Media protocol 0..2 (default 1), audio type (1), bits per sample (16), samples per second (8000).
    virtual int SetDefaultMediaTran(int protocoltype, int datatype, int nBitsPerSam, int nSamPerSec) = 0;
    virtual int GetDefaultMediaTran(int* datatype, int* nBitsPerSam, int* nSamPerSec) = 0;
    virtual int SetAutoAdjust(bool bAutoAdjust) = 0;
    virtual int GetAutoAdjust(bool* bAutoAdjust) = 0;
    // A talk with one camera: the session id (0 or more) or a negative code.
    virtual int StartTalk(const char* cameraid, int streamtype, intptr_t foo, intptr_t pUser, int callbackstate) = 0;
    virtual int StopTalk(const char* cameraid, int streamtype) = 0;
    // callbackstate -1 hears every session; any other value only sessions started with it.
    virtual int AddListen(IVoxlaneListener* listener, int callbackstate) = 0;
    virtual int DeleteListen(IVoxlaneListener* listener, int callbackstate) = 0;
    // 0 idle, 1 talk (single or device-to-device), 2 broadcast; -7002 when not bound.
    virtual int RunStatus() = 0;
    virtual int PauseTalk(int sessionId) = 0;
    virtual int ResumeTalk(int sessionId) = 0;
    // The camera of the one running single talk, or "".
    virtual std::string GetTalkCamID() = 0;
    virtual intptr_t GetSdkAudioCallback() = 0;
    virtual int* GetSdkAudioUser() = 0;
    virtual int AddBroadCastCam(const char* strCamId, int nTalkType) = 0;
    virtual int DelBroadCastCam(const char* strCamId) = 0;
    virtual int ClearBroadCastCam() = 0;
    virtual int StartBroadCast(intptr_t foo, intptr_t pUser, int callbackstate) = 0;
    virtual int StopBroadCast() = 0;
    // Unbinds the platform, stops the worker and the timer, empties every table.
    virtual int DetachComponent() = 0;
    virtual int StartDevToDevTalk(const char* szTalkDev, const char* szLocalDev, int* nSrcsessionid,
                                  int* nDstSession, int callbackstate) = 0;
    virtual int StopDevToDevTalk(const char* szTalkDev, const char* szLocalDev) = 0;
    virtual int SetClientComponent(IClientComponent* pClientComponent) = 0;
    virtual int UploadTalklog(int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8, int n9) = 0;
    virtual int SetTalkOrBroadCastModule(unsigned char nModule) = 0;
    virtual int GetTalkOrBroadCastModule(unsigned char* pModule) = 0;
    // The start failure code recorded for a session (0, written through pResult), or -1.
    virtual int GetCurSoundTalkResult(int sessionId, int* pResult) = 0;
};

}  // namespace Orvo
