/*
 * Sorts a step's words into plain ones and key=value options, and checks them for the step
 * parsers. SplitKeys comes first and fills a Words; KeyInt and ExpectCount then read from it.
 */
#include "scenario/Parts.h"
#include "text/Text.h"

namespace Console {

bool SplitKeys(const std::vector<std::string>& lstWord, const std::vector<std::string>& lstAllowed, Words* pWords,
               std::string* pError) {
    for (const std::string& strWord : lstWord) {
        const size_t nEq = strWord.find('=');
        // A word starting with '=' has no key and counts as plain. Only the first '=' splits, so a
        // value may contain more of them or be empty.
        if (nEq == std::string::npos || nEq == 0) {
            pWords->lstPlain.push_back(strWord);
            continue;
        }
        const std::string strKey = strWord.substr(0, nEq);
        bool bAllowed = false;
        for (const std::string& strAllowed : lstAllowed) bAllowed = bAllowed || strAllowed == strKey;
        if (!bAllowed) {
            std::string strList;
            for (const std::string& strAllowed : lstAllowed) strList += (strList.empty() ? "" : ", ") + strAllowed;
            *pError = "unknown option '" + strKey + "'" + (strList.empty() ? "" : " (allowed: " + strList + ")");
            return false;
        }
        if (pWords->mapKey.count(strKey) != 0) {
            *pError = "option '" + strKey + "' given twice";
            return false;
        }
        pWords->mapKey[strKey] = strWord.substr(nEq + 1);
    }
    return true;
}

bool KeyInt(const Words& words, const char* szKey, int32_t* pValue, std::string* pError) {
    auto it = words.mapKey.find(szKey);
    // A missing key is a success that leaves *pValue untouched, so the caller's preset value
    // serves as the default.
    if (it == words.mapKey.end()) return true;
    if (!ParseInt32(it->second, pValue)) {
        *pError = std::string(szKey) + "='" + it->second + "' is not an integer";
        return false;
    }
    return true;
}

bool ExpectCount(const Words& words, size_t nMin, size_t nMax, const char* szUsage, std::string* pError) {
    // Both bounds are inclusive; equal bounds demand an exact count.
    if (words.lstPlain.size() < nMin || words.lstPlain.size() > nMax) {
        *pError = std::string("usage: ") + szUsage;
        return false;
    }
    return true;
}

}  // namespace Console
