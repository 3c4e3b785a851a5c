// The simulated platform for a Microsoft-built application (test only): voxlane_simhost.dll
// exports these C functions, so that an application of either compiler can make the platform,
// hand it to Init as an opaque Plexa::PlexaInterface*, drive its deliveries and read what was
// requested of it. Every function may be called from any thread but not from inside a listener
// callback (the deliveries wait for the platform's threads).
#pragma once

#if defined(VOXLANE_SIMHOST_BUILDING)
#  define VOXLANE_SIMHOST_API extern "C" __declspec(dllexport)
#else
#  define VOXLANE_SIMHOST_API extern "C" __declspec(dllimport)
#endif

namespace Plexa {
class PlexaInterface;
}

// The kinds of request, in Sim::SimRequestKind's order.
enum VoxlaneSimRequestKind {
    VOXLANE_SIM_GET_FUNC_MODULE,
    VOXLANE_SIM_ADD_CALLBACK,
    VOXLANE_SIM_REMOVE_CALLBACK,
    VOXLANE_SIM_START_TALK,
    VOXLANE_SIM_STOP_TALK,
    VOXLANE_SIM_PAUSE_TALK,
    VOXLANE_SIM_RESUME_TALK,
    VOXLANE_SIM_GET_AUDIO_CALLBACK,
    VOXLANE_SIM_SEND_TALK_LOG,
};

// One request as the platform received it (the fields of its kind; the id cut at 63 bytes).
struct VoxlaneSimRequest {
    char szId[64];
    int nTalkType;
    int nAudioType;
    int nBitsPerSam;
    int nSamPerSec;
    int nMediaProtocol;
    int nFoo;
    int nUser;
    int nSessionId;
    int nValues[10];
};

// A scripted platform (sessions numbered from 0); destroyed by VoxlaneSimDestroy. From then on
// the platform clock (Plexa::PlexaTime) of the process moves only by VoxlaneSimAdvanceClock.
VOXLANE_SIMHOST_API Plexa::PlexaInterface* __cdecl VoxlaneSimCreate(void);
VOXLANE_SIMHOST_API void __cdecl VoxlaneSimAdvanceClock(int nMilliseconds);
VOXLANE_SIMHOST_API void __cdecl VoxlaneSimDestroy(Plexa::PlexaInterface* pPlatform);
VOXLANE_SIMHOST_API void __cdecl VoxlaneSimDeliverStartResult(Plexa::PlexaInterface* pPlatform, int nSessionId,
                                                             int nRetVal, int nValue1, int nValue2, int nValue3);
VOXLANE_SIMHOST_API void __cdecl VoxlaneSimDeliverStopResult(Plexa::PlexaInterface* pPlatform, int nSessionId,
                                                            int nRetVal);
VOXLANE_SIMHOST_API void __cdecl VoxlaneSimDeliverRtspDisconnect(Plexa::PlexaInterface* pPlatform, int nSessionId,
                                                                int nRetVal);
// The value the platform hands out as its audio callback.
VOXLANE_SIMHOST_API int __cdecl VoxlaneSimAudioCallbackValue(Plexa::PlexaInterface* pPlatform);
// How many requests of nKind were made; the nIndex-th of them into *pRequest (0 when there is none).
VOXLANE_SIMHOST_API int __cdecl VoxlaneSimRequestCount(Plexa::PlexaInterface* pPlatform, int nKind);
VOXLANE_SIMHOST_API int __cdecl VoxlaneSimGetRequest(Plexa::PlexaInterface* pPlatform, int nKind, int nIndex,
                                                     VoxlaneSimRequest* pRequest);
// How many callbacks are registered with the platform's talk module.
VOXLANE_SIMHOST_API int __cdecl VoxlaneSimCallbackCount(Plexa::PlexaInterface* pPlatform);
