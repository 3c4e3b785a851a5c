// Small text helpers of the talk console: durations, integers, words and device ranges.
//
// Pure functions without state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Console {

// "250ms", "3s", "1.5s", "2m" as milliseconds (0 or more). A duration needs its unit: a bare
// number ("2") is refused, so that nobody gets 2 ms for 2 s. False for anything else.
bool ParseDuration(const std::string& strText, int64_t* pMs);

// A whole decimal 32-bit integer with an optional sign. False for anything else.
bool ParseInt32(const std::string& strText, int32_t* pValue);
bool ParseInt64(const std::string& strText, int64_t* pValue);

// A positive decimal number such as "10" or "0.5". False for anything else.
bool ParsePositiveNumber(const std::string& strText, double* pValue);

// The words of a line, split at blanks.
std::vector<std::string> SplitWords(const std::string& strLine);

// Splits at every occurrence of cSep (empty parts kept).
std::vector<std::string> SplitAt(const std::string& strText, char cSep);

// "cam1..cam5" gives cam1, cam2, ..., cam5; "cam01..cam10" keeps the width of the first number.
// Anything without ".." is the one id itself. False (with *pError set) for a malformed range:
// different prefixes, a missing number, a range that runs backwards or holds over 1000000 ids.
bool ExpandDeviceRange(const std::string& strText, std::vector<std::string>* pIds, std::string* pError);

// N device ids: cam1 .. camN.
std::vector<std::string> NumberedCameras(int nCount);

// The text with every control character (below 0x20, and 0x7f) written as \xHH and every
// backslash as \\, so that an id read from a file or the command line cannot move the cursor,
// recolour or clear a terminal.
std::string EscapeText(const std::string& strText);

// The text with blanks after it up to nWidth; a text as long or longer gets one blank.
std::string Pad(const std::string& strText, size_t nWidth);

// "1 session", "3 sessions": the count and the word that fits it.
std::string Plural(size_t nCount, const char* szOne, const char* szMany);

// Platform milliseconds as seconds with three decimals: 1234 gives "1.234s".
std::string FormatSeconds(int64_t nMs);

}  // namespace Console
