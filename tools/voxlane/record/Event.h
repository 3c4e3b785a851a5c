// What the console sees happen: listener callbacks (ConsoleEvent) and the patterns that waits
// and expectations look for (EventMatcher).
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Console {

enum class EventKind { StartResult, StopResult, Timeout, Interrupted };

// The listener callback's name: "OnTalkStartResult" and so on.
const char* EventKindName(EventKind kind);
// Accepts the callback names and the short names start-result, stop-result, timeout, interrupted.
bool ParseEventKind(const std::string& strText, EventKind* pKind);

// One listener callback as it arrived.
struct ConsoleEvent {
    int64_t nTimeMs = 0;  // platform time since the run began
    EventKind kind = EventKind::StartResult;
    std::string strDevice;
    int32_t nSession = -1;   // -1 for OnTalkStopResult, which carries none
    int32_t nRet = 0;        // OnTalkTimeout carries none: 0
    int32_t nAudioType = 0;  // OnTalkStartResult only: the agreed audio format
    int32_t nBitsPerSam = 0;
    int32_t nSamPerSec = 0;
    int32_t nState = 0;  // the callback state handed to the listener
    int nListener = 1;   // 1 is the console's own listener; 2, 3, ... those added by "listen"
};

// A pattern over events; unset fields match anything.
struct EventMatcher {
    EventKind kind = EventKind::StartResult;
    std::string strDevice;  // "" matches any device
    std::optional<int32_t> nRet;
    std::optional<int32_t> nSession;
    std::optional<int32_t> nState;
    int nListener = 1;  // 0 matches every listener

    bool Matches(const ConsoleEvent& event) const;
    // "OnTalkStartResult cam1 ret=0" and so on.
    std::string Describe() const;
};

}  // namespace Console
