// The pieces of the scenario parser, shared by its files: the words of a step line and the
// parsers of each group of steps. Internal to the parser (scenario/Parser.h is its interface).
//
// Pure functions; any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "scenario/Step.h"

namespace Console {

// The words of a step with its key=value words taken out.
struct Words {
    std::vector<std::string> lstPlain;
    std::map<std::string, std::string> mapKey;
};

// Splits key=value words from the others; a key not in lstAllowed, or given twice, is an error.
bool SplitKeys(const std::vector<std::string>& lstWord, const std::vector<std::string>& lstAllowed, Words* pWords,
               std::string* pError);
// The integer value of a key, when given.
bool KeyInt(const Words& words, const char* szKey, int32_t* pValue, std::string* pError);
// nMin..nMax plain words, else the usage as the error.
bool ExpectCount(const Words& words, size_t nMin, size_t nMax, const char* szUsage, std::string* pError);

// The arguments after the step's first word. Each sets pStep->kind and its fields.
bool ParseWait(const std::vector<std::string>& lstArg, bool bExpect, Step* pStep, std::string* pError);
bool ParseExpect(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError);
bool ParseTalk(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError);
bool ParseBroadcast(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError);
bool ParseD2d(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError);
// time-scale, seed, threads, listen-state, listen, reget, media, device.
bool ParseSetting(const std::string& strVerb, const std::vector<std::string>& lstArg, Step* pStep, std::string* pError);

}  // namespace Console
