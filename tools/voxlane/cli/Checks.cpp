#include "cli/Checks.h"

#include <array>
#include <vector>

#include "output/Log.h"
#include "text/Text.h"

namespace Console {

namespace {

std::string Quoted(const std::string& strValue) { return "'" + EscapeText(strValue) + "': "; }

CLI::Validator Check(std::function<std::string(const std::string&)> fnCheck) {
    return CLI::Validator([fnCheck](std::string& strValue) { return fnCheck(strValue); }, "");
}

}  // namespace

CLI::Validator IntCheck(int64_t nMin, int64_t nMax) {
    return Check([nMin, nMax](const std::string& strValue) {
        int64_t nValue = 0;
        if (ParseInt64(strValue, &nValue) && nValue >= nMin && nValue <= nMax) return std::string();
        return Quoted(strValue) + "needs an integer from " + std::to_string(nMin) + " to " + std::to_string(nMax);
    });
}

CLI::Validator DurationCheck() {
    return Check([](const std::string& strValue) {
        int64_t nMs = 0;
        if (ParseDuration(strValue, &nMs)) return std::string();
        return Quoted(strValue) + "not a duration (give its unit: 500ms, 3s, 1.5s or 2m)";
    });
}

CLI::Validator PositiveCheck(double dMax) {
    return Check([dMax](const std::string& strValue) {
        double dValue = 0.0;
        if (ParsePositiveNumber(strValue, &dValue) && dValue <= dMax) return std::string();
        char szMax[32];
        std::snprintf(szMax, sizeof szMax, "%g", dMax);
        return Quoted(strValue) + "needs a number above 0, at most " + szMax;
    });
}

CLI::Validator LogLevelCheck() {
    return Check([](const std::string& strValue) {
        int nLevel = 0;
        bool bOff = false;
        if (ParseLogLevel(strValue, &nLevel, &bOff)) return std::string();
        return Quoted(strValue) + "use off, error, trace, all or 0..9";
    });
}

CLI::Validator MediaCheck() {
    return Check([](const std::string& strValue) {
        const std::vector<std::string> lstPart = SplitAt(strValue, ',');
        bool bOk = lstPart.size() == 4;
        for (size_t i = 0; bOk && i < 4; ++i) {
            int32_t nValue = 0;
            bOk = ParseInt32(lstPart[i], &nValue);
        }
        if (bOk) return std::string();
        return Quoted(strValue) + "write PROTOCOL,AUDIO_TYPE,BITS,RATE, e.g. 1,1,16,8000";
    });
}

CLI::Validator WordCheck(std::vector<std::string> lstWord) {
    return Check([lstWord](const std::string& strValue) {
        std::string strWords;
        for (const std::string& strWord : lstWord) {
            if (strWord == strValue) return std::string();
            strWords += (strWords.empty() ? "" : " or ") + strWord;
        }
        return Quoted(strValue) + "use " + strWords;
    });
}

std::string OneStyle(const std::string& strMessage) {
    const size_t nColon = strMessage.find(": '");
    if (strMessage.compare(0, 1, "-") != 0 || nColon == std::string::npos ||
        strMessage.find(' ') < nColon) {
        return strMessage;
    }
    return strMessage.substr(0, nColon) + " " + strMessage.substr(nColon + 2);
}

}  // namespace Console
