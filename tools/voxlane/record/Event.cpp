/*
 * Names talk callbacks, reads those names back, and tests or prints patterns over events.
 * ParseEventKind accepts each name that EventKindName gives for the four kinds, so printed names
 * can be read in again. EventMatcher::Matches and Describe go through the same fields, so a field
 * added to one belongs in the other too.
 */
#include "record/Event.h"

namespace Console {

const char* EventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::StartResult:
            return "OnTalkStartResult";
        case EventKind::StopResult:
            return "OnTalkStopResult";
        case EventKind::Timeout:
            return "OnTalkTimeout";
        case EventKind::Interrupted:
            return "OnTalkInterrupted";
    }
    return "?";
}

// Compares the whole text, with case. On no match *pKind stays as it was, so read it only after
// true.
bool ParseEventKind(const std::string& strText, EventKind* pKind) {
    struct Name {
        const char* szLong;
        const char* szShort;
        EventKind kind;
    };
    static const Name kNames[] = {
        {"OnTalkStartResult", "start-result", EventKind::StartResult},
        {"OnTalkStopResult", "stop-result", EventKind::StopResult},
        {"OnTalkTimeout", "timeout", EventKind::Timeout},
        {"OnTalkInterrupted", "interrupted", EventKind::Interrupted},
    };
    for (const Name& name : kNames) {
        if (strText == name.szLong || strText == name.szShort) {
            *pKind = name.kind;
            return true;
        }
    }
    return false;
}

bool EventMatcher::Matches(const ConsoleEvent& event) const {
    if (event.kind != kind) return false;
    if (!strDevice.empty() && event.strDevice != strDevice) return false;
    if (nRet && event.nRet != *nRet) return false;
    // A StopResult event has session -1, so a pattern with session 5 never matches one.
    if (nSession && event.nSession != *nSession) return false;
    if (nState && event.nState != *nState) return false;
    if (nListener != 0 && event.nListener != nListener) return false;
    return true;
}

std::string EventMatcher::Describe() const {
    std::string strText = EventKindName(kind);
    strText += ' ';
    strText += strDevice.empty() ? "*" : strDevice;
    if (nRet) strText += " ret=" + std::to_string(*nRet);
    if (nSession) strText += " session=" + std::to_string(*nSession);
    if (nState) strText += " state=" + std::to_string(*nState);
    // Listener 1 is the default and is left out; 0 adds " listener=any" and 2 adds " listener=2".
    if (nListener != 1) strText += nListener == 0 ? " listener=any" : " listener=" + std::to_string(nListener);
    return strText;
}

}  // namespace Console
