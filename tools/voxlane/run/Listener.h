// ConsoleListener: the console's IVoxlaneListener. Each callback becomes a ConsoleEvent for the
// recorder, which prints it and wakes the waits; nothing else happens here.
//
// Threads: the callbacks run on the component's worker thread, with the component's locks
// held. They never block on the console's main thread and never call the component.
#pragma once

#include "run/Recorder.h"
#include "voxlane/IVoxlaneListener.h"

namespace Console {

class ConsoleListener : public Orvo::IVoxlaneListener {
public:
    // nNumber: 1 for the console's own listener, 2, 3, ... for those added by "listen".
    ConsoleListener(TalkRecorder* pRecorder, int nNumber);

    int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int nAudioType, int nBitsPerSam,
                          int nSamPerSec, int callbackstate) override;
    int OnTalkStopResult(int retVal, const char* cameraid, int callbackstate) override;
    int OnTalkTimeout(int sessionId, const char* cameraid, int callbackstate) override;
    int OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int callbackstate) override;

private:
    ConsoleEvent MakeEvent(EventKind kind, const char* cameraid, int callbackstate) const;

    TalkRecorder* const m_pRecorder;
    const int m_nNumber;
};

}  // namespace Console
