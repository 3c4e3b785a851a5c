/*
 * Turns the user's behaviour text into a patch of optional fields and lays such a patch over a
 * simulator behaviour. Text is cut into words, then at commas, and each item is matched against
 * the flag words, the code keys and the time keys in turn. All items of one description write into
 * the same patch, so a repeated key keeps its last value. A field that no item named stays empty
 * and leaves the base behaviour as it was.
 */
#include "scenario/DeviceBehaviorRule.h"

#include "text/Text.h"

namespace Console {

// The reset must come first: it replaces the whole behaviour, so fields copied before it would be
// lost. Applied to a base with jitter set, "reset,latency=200ms" ends with the simulator's
// defaults plus that latency.
void BehaviorPatch::ApplyTo(Sim::SimDeviceBehavior* pBehavior) const {
    if (bReset) *pBehavior = Sim::SimDeviceBehavior();
    if (nStartRefuse) pBehavior->startRefuse = *nStartRefuse;
    if (nStartResult) pBehavior->startResult = *nStartResult;
    if (nConfirmLatencyMs) pBehavior->confirmLatencyMs = *nConfirmLatencyMs;
    if (nJitterMs) pBehavior->jitterMs = *nJitterMs;
    if (bNeverConfirm) pBehavior->neverConfirm = *bNeverConfirm;
    if (nStopRefuse) pBehavior->stopRefuse = *nStopRefuse;
    if (nStopResult) pBehavior->stopResult = *nStopResult;
    if (nStopLatencyMs) pBehavior->stopLatencyMs = *nStopLatencyMs;
    if (nExceptionAtMs) pBehavior->exceptionAtMs = *nExceptionAtMs;
    if (nExceptionCode) pBehavior->exceptionCode = *nExceptionCode;
    if (nDisconnectAtMs) pBehavior->disconnectAtMs = *nDisconnectAtMs;
    if (nDisconnectCode) pBehavior->disconnectCode = *nDisconnectCode;
}

namespace {

bool ParseItem(const std::string& strItem, BehaviorPatch* pPatch, std::string* pError) {
    const size_t nEq = strItem.find('=');
    // Without "=", nEq is npos and substr takes the whole item as the key. Only the first "="
    // splits, so a further one stays in the value.
    const std::string strKey = strItem.substr(0, nEq);
    const bool bValue = nEq != std::string::npos;
    const std::string strValue = bValue ? strItem.substr(nEq + 1) : std::string();

    if (strKey == "never-confirm" || strKey == "confirm" || strKey == "reset") {
        if (bValue) {
            *pError = "'" + strKey + "' takes no value";
            return false;
        }
        // Reset also drops what earlier items of this description put in the patch.
        // "refuse=-5,reset,latency=200ms" keeps only the reset and the latency.
        if (strKey == "reset") {
            *pPatch = BehaviorPatch();
            pPatch->bReset = true;
        } else {
            // "confirm" stores false instead of leaving the field empty, because ApplyTo skips
            // empty fields and a never-confirm from an earlier rule would then survive.
            pPatch->bNeverConfirm = strKey == "never-confirm";
        }
        return true;
    }

    struct CodeKey {
        const char* szKey;
        // A pointer to member lets one loop fill whichever field the table row names; a new key of
        // this type needs a row here and its name in the error text and BehaviorHelp.
        std::optional<int32_t> BehaviorPatch::*pField;
        bool bNegative;
    };
    static const CodeKey kCodes[] = {
        {"refuse", &BehaviorPatch::nStartRefuse, true},
        {"result", &BehaviorPatch::nStartResult, false},
        {"stop-refuse", &BehaviorPatch::nStopRefuse, true},
        {"stop-result", &BehaviorPatch::nStopResult, false},
        {"exception-code", &BehaviorPatch::nExceptionCode, false},
        {"disconnect-code", &BehaviorPatch::nDisconnectCode, false},
    };
    struct TimeKey {
        const char* szKey;
        std::optional<int64_t> BehaviorPatch::*pField;
    };
    static const TimeKey kTimes[] = {
        {"latency", &BehaviorPatch::nConfirmLatencyMs},     {"jitter", &BehaviorPatch::nJitterMs},
        {"stop-latency", &BehaviorPatch::nStopLatencyMs},   {"exception-at", &BehaviorPatch::nExceptionAtMs},
        {"disconnect-at", &BehaviorPatch::nDisconnectAtMs},
    };

    for (const CodeKey& key : kCodes) {
        if (strKey != key.szKey) continue;
        int32_t nCode = 0;
        if (!bValue || !ParseInt32(strValue, &nCode)) {
            *pError = "'" + strItem + "': " + strKey + " needs an integer code (" + strKey + "=-5)";
            return false;
        }
        // For the two refuse keys zero is rejected as well as positive codes; the result keys
        // accept any integer that parses.
        if (key.bNegative && nCode >= 0) {
            *pError = "'" + strItem + "': " + strKey + " needs a negative code";
            return false;
        }
        pPatch->*key.pField = nCode;
        return true;
    }
    for (const TimeKey& key : kTimes) {
        if (strKey != key.szKey) continue;
        int64_t nMs = 0;
        if (!bValue || !ParseDuration(strValue, &nMs)) {
            *pError = "'" + strItem + "': " + strKey + " needs a duration (" + strKey + "=200ms, " + strKey + "=2s)";
            return false;
        }
        pPatch->*key.pField = nMs;
        return true;
    }
    *pError = "unknown device behaviour '" + strKey +
              "' (known: refuse, result, latency, jitter, never-confirm, "
              "confirm, stop-refuse, stop-result, stop-latency, exception-at, exception-code, disconnect-at, "
              "disconnect-code, reset)";
    return false;
}

}  // namespace

// Items are written to *pPatch as they are parsed, so after a failure it may already hold the ones
// before the bad item. Empty pieces, as in "refuse=-5,,latency=2s", are skipped, but a list with
// nothing else in it is an error.
bool ParseBehaviorItems(const std::vector<std::string>& lstItem, BehaviorPatch* pPatch, std::string* pError) {
    bool bAny = false;
    for (const std::string& strWord : lstItem) {
        for (const std::string& strItem : SplitAt(strWord, ',')) {
            if (strItem.empty()) continue;
            if (!ParseItem(strItem, pPatch, pError)) return false;
            bAny = true;
        }
    }
    if (!bAny) {
        *pError = "no device behaviour given (for example refuse=-5 or latency=200ms)";
        return false;
    }
    return true;
}

bool ParseBehaviorText(const std::string& strText, BehaviorPatch* pPatch, std::string* pError) {
    return ParseBehaviorItems(SplitWords(strText), pPatch, pError);
}

const char* BehaviorHelp() {
    return "Behaviour items, separated by commas: refuse=CODE (start refused at once), result=CODE (start "
           "result), latency=DUR, jitter=DUR, never-confirm (no start result ever comes), confirm (undoes "
           "never-confirm), stop-refuse=CODE, stop-result=CODE, "
           "stop-latency=DUR, exception-at=DUR, exception-code=CODE, disconnect-at=DUR, disconnect-code=CODE, "
           "reset. DUR: 250ms, 2s, 1.5s (platform time).";
}

bool ParseDeviceRule(const std::string& strText, DeviceBehaviorRule* pRule, std::string* pError) {
    const size_t nColon = strText.find(':');
    if (nColon == std::string::npos || nColon == 0) {
        *pError = "--device '" + strText + "': write ID:ITEMS, for example cam3:refuse=-5,latency=200ms";
        return false;
    }
    // The id ends at the first colon, and any later colon belongs to the items.
    pRule->strDevice = strText.substr(0, nColon);
    // Both spellings end up as "*", the one SimBackend::ApplyBehavior tests for, so a device whose
    // id is really "all" cannot be named alone.
    if (pRule->strDevice == "all") pRule->strDevice = "*";
    std::string strError;
    if (!ParseBehaviorText(strText.substr(nColon + 1), &pRule->patch, &strError)) {
        *pError = "--device '" + strText + "': " + strError;
        return false;
    }
    return true;
}

}  // namespace Console
