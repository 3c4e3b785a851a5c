/*
 * Builds the checks as closures: each function returns a lambda that keeps its limits or words by
 * value, so it can outlive the call. Where the text has to be parsed, the lambda does so with a
 * shared helper and then drops the parsed value; only the verdict is handed back.
 */
#include "cli/Checks.h"

#include <cstdio>
#include <vector>

#include "output/Log.h"
#include "text/Text.h"

namespace Console {

ValueCheck IntValue(int64_t nMin, int64_t nMax) {
    return [nMin, nMax](const std::string& strValue) {
        int64_t nValue = 0;
        // Written as std::string() and not "", because all returns of a lambda must have the same
        // type.
        if (ParseInt64(strValue, &nValue) && nValue >= nMin && nValue <= nMax) return std::string();
        return "needs an integer from " + std::to_string(nMin) + " to " + std::to_string(nMax);
    };
}

ValueCheck DurationValue() {
    return [](const std::string& strValue) {
        int64_t nMs = 0;
        if (ParseDuration(strValue, &nMs)) return std::string();
        return std::string("not a duration (give its unit: 500ms, 3s, 1.5s or 2m)");
    };
}

ValueCheck PositiveValue(double dMax) {
    return [dMax](const std::string& strValue) {
        double dValue = 0.0;
        if (ParsePositiveNumber(strValue, &dValue) && dValue <= dMax) return std::string();
        char szMax[32];
        // %g keeps the limit short: 3600 prints as 3600, where std::to_string would give
        // 3600.000000.
        std::snprintf(szMax, sizeof szMax, "%g", dMax);
        return std::string("needs a number above 0, at most ") + szMax;
    };
}

ValueCheck LogLevelValue() {
    return [](const std::string& strValue) {
        int nLevel = 0;
        bool bOff = false;
        if (ParseLogLevel(strValue, &nLevel, &bOff)) return std::string();
        return std::string("use off, error, trace, all or 0..9");
    };
}

ValueCheck MediaValue() {
    return [](const std::string& strValue) {
        const std::vector<std::string> lstPart = SplitAt(strValue, ',');
        // The count is settled first, so lstPart[i] is never read past the end; "1,1,16" has three
        // parts and fails. Beyond that each part only has to parse as an int32_t; its range is not
        // checked here.
        bool bOk = lstPart.size() == 4;
        for (size_t i = 0; bOk && i < 4; ++i) {
            int32_t nValue = 0;
            bOk = ParseInt32(lstPart[i], &nValue);
        }
        if (bOk) return std::string();
        return std::string("write PROTOCOL,AUDIO_TYPE,BITS,RATE, e.g. 1,1,16,8000");
    };
}

ValueCheck IdValue() {
    return [](const std::string& strValue) {
        return strValue.empty() ? std::string("an id cannot be empty") : std::string();
    };
}

ValueCheck FileValue() {
    return [](const std::string& strValue) {
        return strValue.empty() ? std::string("a file name cannot be empty") : std::string();
    };
}

ValueCheck WordValue(std::vector<std::string> lstWord) {
    return [lstWord](const std::string& strValue) {
        std::string strWords;
        for (const std::string& strWord : lstWord) {
            if (strWord == strValue) return std::string();
            // With the words sim and rtsp, a value that is neither gives "use sim or rtsp".
            strWords += (strWords.empty() ? "" : " or ") + strWord;
        }
        return "use " + strWords;
    };
}

}  // namespace Console
