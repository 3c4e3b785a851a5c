// IVoxlaneListener: implemented by the application to hear talk results.
//
// Every callback runs on the component's worker thread, one at a time, while the component
// holds its own locks: return promptly. From inside a callback the application may call the
// talk operations of the component (StopTalk, PauseTalk, ResumeTalk, GetTalkCamID, RunStatus,
// GetCurSoundTalkResult, the starts, StopDevToDevTalk); AddListen, DeleteListen and
// DetachComponent of the same component are refused there with -7002. The cameraid text is
// valid only during the call. Return values are ignored.
#pragma once

#include "voxlane/VoxlaneExport.h"

namespace Orvo {

class VOXLANE_API IVoxlaneListener {
public:
    IVoxlaneListener();
    IVoxlaneListener(const IVoxlaneListener&);
    IVoxlaneListener& operator=(const IVoxlaneListener&);
    virtual ~IVoxlaneListener();

    // The platform's start result (0 = started) for a session; callbackstate is the session's.
    // The three values are the audio format the device agreed to: audio type, bits per sample,
    // samples per second.
    virtual int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int nAudioType,
                                  int nBitsPerSam, int nSamPerSec, int callbackstate) = 0;
    // The platform's stop result; callbackstate is the one this listener was added with.
    virtual int OnTalkStopResult(int retVal, const char* cameraid, int callbackstate) = 0;
    // Reserved; never called by the component.
    virtual int OnTalkReserved(int nReserved, const char* pszReserved, int callbackstate);
    // A talk whose start the platform never confirmed was stopped and dropped; callbackstate is
    // the session's.
    virtual int OnTalkTimeout(int sessionId, const char* cameraid, int callbackstate) = 0;
    // A talk exception or stream disconnect ended the session; callbackstate is the one this
    // listener was added with.
    virtual int OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int callbackstate) = 0;
};

}  // namespace Orvo
