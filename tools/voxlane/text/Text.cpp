/*
 * Turns typed text into checked numbers, durations, words and device ids, and turns values back
 * into text for display. Durations and positive numbers go through ParseDecimal, the two integer
 * sizes through ParseWholeInt; these helpers check the characters first and leave only the
 * conversion to the C library. The public parsers convert into a local value, so the caller's
 * variable changes only on success.
 */
#include "text/Text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Console {

namespace {

bool ParseWholeInt(const std::string& strText, long long nMin, long long nMax, long long* pValue) {
    if (strText.empty()) return false;
    size_t nPos = 0;
    if (strText[0] == '-' || strText[0] == '+') nPos = 1;
    if (nPos == strText.size()) return false;
    // strtoll alone would skip leading blanks and stop quietly at the first odd character; this
    // scan refuses " 5" and "5x" outright.
    for (size_t i = nPos; i < strText.size(); ++i) {
        if (strText[i] < '0' || strText[i] > '9') return false;
    }
    // strtoll sets errno on overflow but doesn't reset it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* pEnd = nullptr;
    const long long nValue = std::strtoll(strText.c_str(), &pEnd, 10);
    // The ERANGE test matters for the 64-bit range: "9223372036854775808" comes back clamped to
    // the maximum, which the range test below would accept.
    if (errno == ERANGE || pEnd == nullptr || *pEnd != '\0') return false;
    if (nValue < nMin || nValue > nMax) return false;
    *pValue = nValue;
    return true;
}

// A non-negative decimal with an optional fraction: "3", "1.5", ".5" (no sign, no exponent).
bool ParseDecimal(const std::string& strText, double* pValue) {
    if (strText.empty()) return false;
    bool bDigit = false;
    bool bDot = false;
    for (char c : strText) {
        if (c >= '0' && c <= '9') {
            bDigit = true;
        } else if (c == '.' && !bDot) {
            bDot = true;
        } else {
            return false;
        }
    }
    // Refuses "." alone, which passes the loop without a digit.
    if (!bDigit) return false;
    *pValue = std::strtod(strText.c_str(), nullptr);
    // A very long row of digits overflows to infinity and is refused here, though *pValue is
    // already written.
    return std::isfinite(*pValue);
}

}  // namespace

bool ParseDuration(const std::string& strText, int64_t* pMs) {
    std::string strNumber = strText;
    double dFactor = 1.0;
    auto endsWith = [&](const char* szSuffix) {
        const std::string strSuffix(szSuffix);
        // Strictly longer than the suffix, so a unit without a number never matches as a whole.
        return strNumber.size() > strSuffix.size() &&
               strNumber.compare(strNumber.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0;
    };
    // Must come before the "s" test: "250ms" also ends in "s", which would leave "250m" and fail
    // as a number.
    if (endsWith("ms")) {
        strNumber.resize(strNumber.size() - 2);
    } else if (endsWith("s")) {
        strNumber.resize(strNumber.size() - 1);
        dFactor = 1000.0;
    } else if (endsWith("m")) {
        strNumber.resize(strNumber.size() - 1);
        dFactor = 60000.0;
    } else {
        return false;
    }
    double dValue = 0.0;
    if (!ParseDecimal(strNumber, &dValue)) return false;
    const double dMs = dValue * dFactor;
    // The cap keeps the value far inside the int64_t range, where llround is well defined.
    if (dMs > 1e12) return false;
    *pMs = static_cast<int64_t>(std::llround(dMs));
    return true;
}

bool ParseInt32(const std::string& strText, int32_t* pValue) {
    long long nValue = 0;
    if (!ParseWholeInt(strText, INT32_MIN, INT32_MAX, &nValue)) return false;
    *pValue = static_cast<int32_t>(nValue);
    return true;
}

bool ParseInt64(const std::string& strText, int64_t* pValue) {
    long long nValue = 0;
    if (!ParseWholeInt(strText, INT64_MIN, INT64_MAX, &nValue)) return false;
    *pValue = static_cast<int64_t>(nValue);
    return true;
}

// Zero passes ParseDecimal, so "0" and "0.0" are refused here.
bool ParsePositiveNumber(const std::string& strText, double* pValue) {
    double dValue = 0.0;
    if (!ParseDecimal(strText, &dValue) || dValue <= 0.0) return false;
    *pValue = dValue;
    return true;
}

std::vector<std::string> SplitWords(const std::string& strLine) {
    std::vector<std::string> lstWord;
    std::string strWord;
    for (char c : strLine) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Only non-empty words are stored, so runs of blanks, leading blanks and a trailing
            // "\r" give no empty words.
            if (!strWord.empty()) lstWord.push_back(strWord);
            strWord.clear();
        } else {
            strWord += c;
        }
    }
    if (!strWord.empty()) lstWord.push_back(strWord);
    return lstWord;
}

std::vector<std::string> SplitAt(const std::string& strText, char cSep) {
    std::vector<std::string> lstPart;
    std::string strPart;
    for (char c : strText) {
        if (c == cSep) {
            lstPart.push_back(strPart);
            strPart.clear();
        } else {
            strPart += c;
        }
    }
    // Stored even when empty: "a," gives "a" and "", and an empty text gives one empty part.
    lstPart.push_back(strPart);
    return lstPart;
}

// Appends to *pIds without clearing it. All checks come before the first append, so a refused
// range leaves the list as it was.
bool ExpandDeviceRange(const std::string& strText, std::vector<std::string>* pIds, std::string* pError) {
    const size_t nDots = strText.find("..");
    if (nDots == std::string::npos) {
        pIds->push_back(strText);
        return true;
    }
    const std::string strFirst = strText.substr(0, nDots);
    const std::string strLast = strText.substr(nDots + 2);
    // Each side is a prefix followed by a number.
    auto split = [](const std::string& strId, std::string* pPrefix, std::string* pDigits) {
        // Walks back over the trailing digits: "cam12" splits into "cam" and "12". Digits earlier
        // in the id stay in the prefix, so "a1b2" gives "a1b" and "2".
        size_t nPos = strId.size();
        while (nPos > 0 && strId[nPos - 1] >= '0' && strId[nPos - 1] <= '9') --nPos;
        *pPrefix = strId.substr(0, nPos);
        *pDigits = strId.substr(nPos);
        // At most nine digits, so the value fits a long even where that has 32 bits.
        return !pDigits->empty() && pDigits->size() <= 9;
    };
    std::string strPrefix1, strDigits1, strPrefix2, strDigits2;
    if (!split(strFirst, &strPrefix1, &strDigits1) || !split(strLast, &strPrefix2, &strDigits2)) {
        *pError = "'" + strText + "': a range needs a number at the end of both ids (cam1..cam5)";
        return false;
    }
    if (strPrefix1 != strPrefix2) {
        *pError = "'" + strText + "': a range needs one prefix on both sides (cam1..cam5)";
        return false;
    }
    const long nFirst = std::strtol(strDigits1.c_str(), nullptr, 10);
    const long nLast = std::strtol(strDigits2.c_str(), nullptr, 10);
    if (nLast < nFirst) {
        *pError = "'" + strText + "': the range runs backwards";
        return false;
    }
    // Both ends belong to the range, so it holds the difference plus one: 0 to 999999 is exactly
    // 1000000 ids and passes, 0 to 1000000 is refused.
    if (nLast - nFirst >= 1000000) {
        *pError = "'" + strText + "': the range holds more than 1000000 ids";
        return false;
    }
    // A leading zero in the first number sets the width: "01" gives 2, so 9 prints as "09" and 10
    // as "10". A lone "0" gives width 0, which means no padding.
    const int nWidth = strDigits1.size() > 1 && strDigits1[0] == '0' ? static_cast<int>(strDigits1.size()) : 0;
    for (long n = nFirst; n <= nLast; ++n) {
        char szNumber[32];
        std::snprintf(szNumber, sizeof szNumber, "%0*ld", nWidth, n);
        pIds->push_back(strPrefix1 + szNumber);
    }
    return true;
}

std::vector<std::string> NumberedCameras(int nCount) {
    std::vector<std::string> lstId;
    // A negative count cast to size_t would ask for an enormous reserve; with this guard it gives
    // an empty list, as zero does.
    lstId.reserve(nCount > 0 ? static_cast<size_t>(nCount) : 0);
    for (int i = 1; i <= nCount; ++i) lstId.push_back("cam" + std::to_string(i));
    return lstId;
}

std::string EscapeText(const std::string& strText) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (char c : strText) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters; as unsigned they pass unchanged, which keeps UTF-8 text readable.
        const unsigned char uc = static_cast<unsigned char>(c);
        if (uc < 0x20 || uc == 0x7f) {
            char szHex[8];
            std::snprintf(szHex, sizeof szHex, "\\x%02x", uc);
            strOut += szHex;
        } else if (c == '\\') {
            // Doubled so that a typed "\x1b" can be told from an escaped ESC byte.
            strOut += "\\\\";
        } else {
            strOut += c;
        }
    }
    return strOut;
}

std::string Pad(const std::string& strText, size_t nWidth) {
    // The blank after a text that is too long keeps it apart from whatever follows.
    return strText.size() >= nWidth ? strText + " " : strText + std::string(nWidth - strText.size(), ' ');
}

// Only a count of 1 takes szOne; 0 takes szMany.
std::string Plural(size_t nCount, const char* szOne, const char* szMany) {
    return std::to_string(nCount) + " " + (nCount == 1 ? szOne : szMany);
}

std::string FormatSeconds(int64_t nMs) {
    char szText[48];
    // The sign is kept apart because the whole seconds can lose it: -500 / 1000 is 0, yet the text
    // must read "-0.500s".
    const char* szSign = nMs < 0 ? "-" : "";
    const int64_t nAbs = nMs < 0 ? -nMs : nMs;
    std::snprintf(szText, sizeof szText, "%s%lld.%03llds", szSign, static_cast<long long>(nAbs / 1000),
                  static_cast<long long>(nAbs % 1000));
    return szText;
}

}  // namespace Console
