// Device behaviours of the simulated platform as the console's user writes them: a list of
// items such as "refuse=-5", "latency=200ms", "never-confirm", separated by commas or blanks.
//
//   refuse=CODE          StartTalk is refused at once with CODE (negative)
//   result=CODE          the start result code (0 = started)
//   latency=DUR          the start result comes DUR after the request ...
//   jitter=DUR           ... plus a random 0..DUR
//   never-confirm        no start result ever comes ("confirm" undoes it)
//   stop-refuse=CODE     StopTalk is refused at once with CODE (negative)
//   stop-result=CODE     the stop result code
//   stop-latency=DUR     the stop result comes DUR after the request
//   exception-at=DUR     a talk exception DUR after the start (exception-code=CODE, default -1)
//   disconnect-at=DUR    an RTSP disconnect DUR after the start (disconnect-code=CODE, default -1)
//   reset                back to the simulator's defaults
//
// Times are platform time. Pure data and functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimPlatform.h"

namespace Console {

// The changes one behaviour description makes; applied in order over a base behaviour.
struct BehaviorPatch {
    bool bReset = false;
    std::optional<int32_t> nStartRefuse;
    std::optional<int32_t> nStartResult;
    std::optional<int64_t> nConfirmLatencyMs;
    std::optional<int64_t> nJitterMs;
    std::optional<bool> bNeverConfirm;
    std::optional<int32_t> nStopRefuse;
    std::optional<int32_t> nStopResult;
    std::optional<int64_t> nStopLatencyMs;
    std::optional<int64_t> nExceptionAtMs;
    std::optional<int32_t> nExceptionCode;
    std::optional<int64_t> nDisconnectAtMs;
    std::optional<int32_t> nDisconnectCode;

    void ApplyTo(Sim::SimDeviceBehavior* pBehavior) const;
};

// Parses the items (each a word without blanks or commas; lists may mix both separators).
// False with *pError naming the bad item.
bool ParseBehaviorItems(const std::vector<std::string>& lstItem, BehaviorPatch* pPatch, std::string* pError);
bool ParseBehaviorText(const std::string& strText, BehaviorPatch* pPatch, std::string* pError);

// The items a --help text lists.
const char* BehaviorHelp();

// One device's behaviour as given on the command line: "ID:ITEMS" (ID "*" or "all" for every
// device).
struct DeviceBehaviorRule {
    std::string strDevice;  // "*" for every device
    BehaviorPatch patch;
};
bool ParseDeviceRule(const std::string& strText, DeviceBehaviorRule* pRule, std::string* pError);

}  // namespace Console
