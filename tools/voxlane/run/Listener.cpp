/*
 * Turns the component's talk callbacks into events for the recorder. MakeEvent fills the fields
 * that the four callbacks have in common, each callback adds the values it was given, and
 * OnListenerEvent gets the result. Fields a callback does not carry keep the defaults of
 * ConsoleEvent, and each callback returns 0.
 */
#include "run/Listener.h"

namespace Console {

ConsoleListener::ConsoleListener(TalkRecorder* pRecorder, int nNumber) : m_pRecorder(pRecorder), m_nNumber(nNumber) {}

ConsoleEvent ConsoleListener::MakeEvent(EventKind kind, const char* cameraid, int callbackstate) const {
    ConsoleEvent event;
    event.kind = kind;
    // Copied into the event's own string, so the event can outlive the callback. Null becomes "",
    // as a std::string must not be built from a null pointer.
    event.strDevice = cameraid != nullptr ? cameraid : "";  // the text is valid only during the call
    event.nState = callbackstate;
    event.nListener = m_nNumber;
    return event;
}

int ConsoleListener::OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int nAudioType, int nBitsPerSam,
                                       int nSamPerSec, int callbackstate) {
    ConsoleEvent event = MakeEvent(EventKind::StartResult, cameraid, callbackstate);
    event.nRet = retVal;
    event.nSession = sessionId;
    event.nAudioType = nAudioType;
    event.nBitsPerSam = nBitsPerSam;
    event.nSamPerSec = nSamPerSec;
    m_pRecorder->OnListenerEvent(event);
    return 0;
}

// No session comes with this callback, so nSession stays -1 and the stop must be tied to its talk
// by device.
int ConsoleListener::OnTalkStopResult(int retVal, const char* cameraid, int callbackstate) {
    ConsoleEvent event = MakeEvent(EventKind::StopResult, cameraid, callbackstate);
    event.nRet = retVal;
    m_pRecorder->OnListenerEvent(event);
    return 0;
}

// No result code comes with a timeout: nRet stays 0, which does not mean success here.
int ConsoleListener::OnTalkTimeout(int sessionId, const char* cameraid, int callbackstate) {
    ConsoleEvent event = MakeEvent(EventKind::Timeout, cameraid, callbackstate);
    event.nSession = sessionId;
    m_pRecorder->OnListenerEvent(event);
    return 0;
}

int ConsoleListener::OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int callbackstate) {
    ConsoleEvent event = MakeEvent(EventKind::Interrupted, cameraid, callbackstate);
    event.nRet = retVal;
    event.nSession = sessionId;
    m_pRecorder->OnListenerEvent(event);
    return 0;
}

}  // namespace Console
