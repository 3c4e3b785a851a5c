/*
 * Turns scenario text into Step records. ParseStep handles one line: it drops the comment, splits
 * the words and picks a parser by the first one, and that parser fills the same Step or returns
 * false with a message in pError. ParseScenario calls it for a whole stream and collects a Script,
 * while the interactive shell calls it for each typed line. No state is kept between calls; a Step
 * is ready for use only when ParseStep returned true and the line was not empty.
 */
#include "ScenarioParser.h"

#include <map>

#include "ConsoleText.h"

namespace Console {

// Gives the operator as a scenario writes it. Both "=" and "==" parse to Eq, so "expect result
// ==0" comes back as "=". The "?" covers a value outside the enum.
const char* CompareText(Compare cmp) {
    switch (cmp) {
        case Compare::Eq:
            return "=";
        case Compare::Ne:
            return "!=";
        case Compare::Lt:
            return "<";
        case Compare::Le:
            return "<=";
        case Compare::Gt:
            return ">";
        case Compare::Ge:
            return ">=";
    }
    return "?";
}

bool CompareHolds(Compare cmp, int64_t nLeft, int64_t nRight) {
    switch (cmp) {
        case Compare::Eq:
            return nLeft == nRight;
        case Compare::Ne:
            return nLeft != nRight;
        case Compare::Lt:
            return nLeft < nRight;
        case Compare::Le:
            return nLeft <= nRight;
        case Compare::Gt:
            return nLeft > nRight;
        case Compare::Ge:
            return nLeft >= nRight;
    }
    return false;
}

// These four kinds set up the run and are not steps of it: ParseScenario stores them in the Script
// and not in its step list. A kind added here also needs its own case there, or its value lands in
// nListenState through the default.
bool IsSetupStep(StepKind kind) {
    return kind == StepKind::TimeScale || kind == StepKind::Seed || kind == StepKind::Threads ||
           kind == StepKind::ListenState;
}

namespace {

// The words of a step with its key=value words taken out.
struct Words {
    std::vector<std::string> lstPlain;
    std::map<std::string, std::string> mapKey;
};

// The first '=' divides a word, so the value may be empty or hold further '=' signs; a word that
// begins with '=' has no key and stays plain. An option outside lstAllowed or given twice is an
// error, and with an empty lstAllowed any option is one.
bool SplitKeys(const std::vector<std::string>& lstWord, const std::vector<std::string>& lstAllowed, Words* pWords,
               std::string* pError) {
    for (const std::string& strWord : lstWord) {
        const size_t nEq = strWord.find('=');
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

// A missing option succeeds and leaves *pValue as it was, so the value already in the Step stands.
// A caller that must know whether the option was there has to look in mapKey itself, as
// ParseMatcher does.
bool KeyInt(const Words& words, const char* szKey, int32_t* pValue, std::string* pError) {
    auto it = words.mapKey.find(szKey);
    if (it == words.mapKey.end()) return true;
    if (!ParseInt32(it->second, pValue)) {
        *pError = std::string(szKey) + "='" + it->second + "' is not an integer";
        return false;
    }
    return true;
}

// Counts the plain words alone, so SplitKeys must have run before. Both bounds are included: 2 and
// 2 asks for exactly two.
bool ExpectCount(const Words& words, size_t nMin, size_t nMax, const char* szUsage, std::string* pError) {
    if (words.lstPlain.size() < nMin || words.lstPlain.size() > nMax) {
        *pError = std::string("usage: ") + szUsage;
        return false;
    }
    return true;
}

// KIND [DEVICE|*] [ret=N] [session=N] [state=N] [listener=N|any]
bool ParseMatcher(const std::vector<std::string>& lstWord, EventMatcher* pMatcher, std::string* pError) {
    Words words;
    if (!SplitKeys(lstWord, {"ret", "session", "state", "listener"}, &words, pError)) return false;
    if (words.lstPlain.empty() || words.lstPlain.size() > 2) {
        *pError = "an event is written CALLBACK [DEVICE|*] [ret=N] [session=N] [state=N] [listener=N|any]";
        return false;
    }
    if (!ParseEventKind(words.lstPlain[0], &pMatcher->kind)) {
        *pError = "unknown event '" + words.lstPlain[0] +
                  "' (known: OnTalkStartResult, OnTalkStopResult, OnTalkTimeout, OnTalkInterrupted)";
        return false;
    }
    if (words.lstPlain.size() == 2 && words.lstPlain[1] != "*") pMatcher->strDevice = words.lstPlain[1];
    int32_t nValue = 0;
    const char* kKeys[] = {"ret", "session", "state"};
    std::optional<int32_t> EventMatcher::*kFields[] = {&EventMatcher::nRet, &EventMatcher::nSession,
                                                       &EventMatcher::nState};
    for (int i = 0; i < 3; ++i) {
        // KeyInt also succeeds for a missing option, so without this test the field would take a
        // leftover nValue: after "ret=-5" with no session given, nSession would become -5.
        if (words.mapKey.count(kKeys[i]) == 0) continue;
        if (!KeyInt(words, kKeys[i], &nValue, pError)) return false;
        pMatcher->*kFields[i] = nValue;
    }
    auto it = words.mapKey.find("listener");
    if (it != words.mapKey.end()) {
        if (it->second == "any") {
            // 0 stands for any listener. It cannot clash with a listener's number, since the
            // branch below refuses everything under 1.
            pMatcher->nListener = 0;
        } else if (!ParseInt32(it->second, &nValue) || nValue < 1) {
            *pError = "listener='" + it->second + "' is not a listener number (1, 2, ... or any)";
            return false;
        } else {
            pMatcher->nListener = nValue;
        }
    }
    return true;
}

// [N] PATTERN [or PATTERN]... [timeout=DUR]; also "settled", "ended" and "none PATTERN".
bool ParseWait(const std::vector<std::string>& lstArg, bool bExpect, Step* pStep, std::string* pError) {
    std::vector<std::string> lstWord;
    // The timeout is taken out first, wherever it stands, so the checks below see only the words
    // of the wait itself: "wait settled timeout=5s" leaves just "settled".
    for (const std::string& strWord : lstArg) {
        if (strWord.compare(0, 8, "timeout=") == 0) {
            // Below 0 means that no timeout was given so far. ParseStep resets the step
            // beforehand, so a value from an earlier line is not taken for a first timeout here.
            if (pStep->nTimeoutMs >= 0) {
                *pError = "option 'timeout' given twice";
                return false;
            }
            if (!ParseDuration(strWord.substr(8), &pStep->nTimeoutMs)) {
                *pError = "'" + strWord + "': timeout needs a duration (timeout=5s)";
                return false;
            }
            continue;
        }
        lstWord.push_back(strWord);
    }
    const char* szUsage = bExpect
                              ? "expect [COUNT] CALLBACK [DEVICE] [ret=N] ... [or ...] [timeout=DUR] | expect settled "
                                "| expect ended | expect none CALLBACK ... | expect result [OP]N | expect status N"
                              : "wait DURATION | wait [COUNT] CALLBACK [DEVICE] [ret=N] ... [or ...] "
                                "[timeout=DUR] | wait settled | wait ended";
    if (lstWord.empty()) {
        *pError = std::string("usage: ") + szUsage;
        return false;
    }
    int64_t nMs = 0;
    // A lone duration is a sleep, but only for wait: "wait 2s" sleeps, while "expect 2s" goes on
    // and is read as an event. A timeout rules the sleep out too, because a sleep has no event to
    // give up on.
    if (!bExpect && lstWord.size() == 1 && pStep->nTimeoutMs < 0 && ParseDuration(lstWord[0], &nMs)) {
        pStep->kind = StepKind::Sleep;
        pStep->nDurationMs = nMs;
        return true;
    }
    if (lstWord[0] == "settled" || lstWord[0] == "ended") {
        if (lstWord.size() != 1) {
            *pError = "'" + lstWord[0] + "' takes only timeout=DUR";
            return false;
        }
        pStep->kind = lstWord[0] == "settled" ? StepKind::WaitSettled : StepKind::WaitEnded;
        return true;
    }
    // The words after "none" form one pattern, without a count or "or": "none OnTalkTimeout or
    // OnTalkInterrupted" has three plain words and fails, as ParseMatcher takes at most two.
    if (bExpect && lstWord[0] == "none") {
        if (pStep->nTimeoutMs >= 0) {
            *pError = "'expect none' looks at the events so far and takes no timeout";
            return false;
        }
        pStep->kind = StepKind::ExpectNone;
        EventMatcher matcher;
        if (!ParseMatcher(std::vector<std::string>(lstWord.begin() + 1, lstWord.end()), &matcher, pError)) return false;
        pStep->lstMatch.push_back(matcher);
        return true;
    }
    size_t nFirst = 0;
    int32_t nCount = 0;
    if (ParseInt32(lstWord[0], &nCount)) {
        if (nCount < 1) {
            *pError = "the event count must be 1 or more";
            return false;
        }
        pStep->nCount = nCount;
        nFirst = 1;
    }
    pStep->kind = StepKind::WaitEvent;
    std::vector<std::string> lstPattern;
    // Runs one past the last word, so that the end closes a pattern just as "or" does. "wait 2
    // OnTalkStartResult cam1 or OnTalkTimeout" has five words: the count sets nFirst to 1, i = 3
    // closes the first pattern and i = 5 the second.
    for (size_t i = nFirst; i <= lstWord.size(); ++i) {
        if (i == lstWord.size() || lstWord[i] == "or") {
            EventMatcher matcher;
            // Two cases meet here: a count with nothing after it, as in "expect 3", where nFirst
            // and the number of words are both 1, and an "or" without an event on one side, as in
            // "expect OnTalkTimeout or".
            if (lstPattern.empty()) {
                *pError = i == lstWord.size() && nFirst == lstWord.size()
                              ? "which event? (usage: " + std::string(szUsage) + ")"
                              : "an empty event around 'or'";
                return false;
            }
            if (!ParseMatcher(lstPattern, &matcher, pError)) return false;
            pStep->lstMatch.push_back(matcher);
            lstPattern.clear();
        } else {
            lstPattern.push_back(lstWord[i]);
        }
    }
    return true;
}

// Handles "result" and "status" itself, as they carry a number and neither an event nor a timeout,
// and leaves the rest to ParseWait. bExpect is set before the split, so each form carries the mark
// that tells an expectation from a plain wait.
bool ParseExpect(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError) {
    pStep->bExpect = true;
    if (!lstArg.empty() && (lstArg[0] == "result" || lstArg[0] == "status")) {
        std::string strRest;
        // Joined without spaces, so "result >= 0" and "result >=0" both become ">=0".
        for (size_t i = 1; i < lstArg.size(); ++i) strRest += lstArg[i];
        if (lstArg[0] == "status") {
            int32_t nStatus = 0;
            if (!ParseInt32(strRest, &nStatus)) {
                *pError = "usage: expect status N (0 idle, 1 talk, 2 broadcast)";
                return false;
            }
            pStep->kind = StepKind::ExpectStatus;
            pStep->nValue = nStatus;
            return true;
        }
        static const std::pair<const char*, Compare> kOps[] = {
            {"==", Compare::Eq}, {"!=", Compare::Ne}, {"<=", Compare::Le}, {">=", Compare::Ge},
            {"=", Compare::Eq},  {"<", Compare::Lt},  {">", Compare::Gt}};
        // The first match wins, so the two-character operators stand first in kOps: with ">" ahead
        // of ">=", the text ">=0" would leave "=0" as the number. Without an operator, cmp keeps
        // its value from the fresh step.
        for (const auto& op : kOps) {
            const size_t nLen = std::char_traits<char>::length(op.first);
            if (strRest.compare(0, nLen, op.first) == 0) {
                pStep->cmp = op.second;
                strRest = strRest.substr(nLen);
                break;
            }
        }
        int64_t nValue = 0;
        if (!ParseInt64(strRest, &nValue)) {
            *pError = "usage: expect result [OP]N, with OP one of = != < <= > >= (expect result >=0)";
            return false;
        }
        pStep->kind = StepKind::ExpectResult;
        pStep->nCompare = nValue;
        return true;
    }
    return ParseWait(lstArg, true, pStep, pError);
}

// Each branch takes out the options, then counts the plain words, then reads the numbers. The ||
// chain stops at the first failure, so pError holds that message. "talk start cam1 type=2" leaves
// cam1 in lstPlain and sets nType to 2.
bool ParseTalk(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError) {
    const std::string strVerb = lstArg.empty() ? "" : lstArg[0];
    const std::vector<std::string> lstRest(lstArg.begin() + (lstArg.empty() ? 0 : 1), lstArg.end());
    Words words;
    if (strVerb == "start") {
        pStep->kind = StepKind::TalkStart;
        if (!SplitKeys(lstRest, {"type", "state"}, &words, pError) ||
            !ExpectCount(words, 1, 1, "talk start CAMERA [type=N] [state=N]", pError) ||
            !KeyInt(words, "type", &pStep->nType, pError) || !KeyInt(words, "state", &pStep->nState, pError)) {
            return false;
        }
    } else if (strVerb == "stop") {
        pStep->kind = StepKind::TalkStop;
        if (!SplitKeys(lstRest, {"type"}, &words, pError) ||
            !ExpectCount(words, 1, 1, "talk stop CAMERA [type=N]", pError) ||
            !KeyInt(words, "type", &pStep->nType, pError)) {
            return false;
        }
    } else if (strVerb == "pause" || strVerb == "resume") {
        pStep->kind = strVerb == "pause" ? StepKind::TalkPause : StepKind::TalkResume;
        if (!SplitKeys(lstRest, {}, &words, pError) ||
            !ExpectCount(words, 1, 1, strVerb == "pause" ? "talk pause CAMERA|SESSION" : "talk resume CAMERA|SESSION",
                         pError)) {
            return false;
        }
    } else {
        *pError = "usage: talk start|stop|pause|resume CAMERA ...";
        return false;
    }
    pStep->lstDevice = words.lstPlain;
    return true;
}

// Unlike talk and d2d, the number of devices is open, since one word may stand for many:
// "cam1..cam3" means cam1, cam2 and cam3. lstDevice therefore grows word by word instead of being
// copied from lstPlain.
bool ParseBroadcast(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError) {
    const std::string strVerb = lstArg.empty() ? "" : lstArg[0];
    const std::vector<std::string> lstRest(lstArg.begin() + (lstArg.empty() ? 0 : 1), lstArg.end());
    Words words;
    if (strVerb == "stop") {
        pStep->kind = StepKind::BroadcastStop;
        return SplitKeys(lstRest, {}, &words, pError) && ExpectCount(words, 0, 0, "broadcast stop", pError);
    }
    if (strVerb != "start") {
        *pError = "usage: broadcast start CAMERA... [type=N] [state=N] | broadcast stop";
        return false;
    }
    pStep->kind = StepKind::BroadcastStart;
    if (!SplitKeys(lstRest, {"type", "state"}, &words, pError) || !KeyInt(words, "type", &pStep->nType, pError) ||
        !KeyInt(words, "state", &pStep->nState, pError)) {
        return false;
    }
    for (const std::string& strWord : words.lstPlain) {
        if (!ExpandDeviceRange(strWord, &pStep->lstDevice, pError)) return false;
        // Checked after each word, so several ranges count together.
        if (pStep->lstDevice.size() > 1000000) {
            *pError = "a broadcast takes at most 1000000 cameras";
            return false;
        }
    }
    return true;
}

// Needs exactly two plain words and keeps their order in lstDevice: the talk device at 0, the
// local device at 1.
bool ParseD2d(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError) {
    const std::string strVerb = lstArg.empty() ? "" : lstArg[0];
    const std::vector<std::string> lstRest(lstArg.begin() + (lstArg.empty() ? 0 : 1), lstArg.end());
    Words words;
    if (strVerb == "start") {
        pStep->kind = StepKind::D2dStart;
        if (!SplitKeys(lstRest, {"state"}, &words, pError) ||
            !ExpectCount(words, 2, 2, "d2d start TALK_DEVICE LOCAL_DEVICE [state=N]", pError) ||
            !KeyInt(words, "state", &pStep->nState, pError)) {
            return false;
        }
    } else if (strVerb == "stop") {
        pStep->kind = StepKind::D2dStop;
        if (!SplitKeys(lstRest, {}, &words, pError) ||
            !ExpectCount(words, 2, 2, "d2d stop TALK_DEVICE LOCAL_DEVICE", pError)) {
            return false;
        }
    } else {
        *pError = "usage: d2d start|stop TALK_DEVICE LOCAL_DEVICE";
        return false;
    }
    pStep->lstDevice = words.lstPlain;
    return true;
}

bool ParseSetting(const std::string& strVerb, const std::vector<std::string>& lstArg, Step* pStep,
                  std::string* pError) {
    // Shared by the settings that take one whole number. It parses to 64 bits and then checks the
    // range, both ends included, so "threads 65" is refused and the narrowing casts in
    // ParseScenario lose nothing. The step's nValue changes only on success.
    auto oneInt = [&](int64_t nMin, int64_t nMax, const char* szUsage) {
        int64_t nValue = 0;
        if (lstArg.size() != 1 || !ParseInt64(lstArg[0], &nValue) || nValue < nMin || nValue > nMax) {
            *pError = std::string("usage: ") + szUsage;
            return false;
        }
        pStep->nValue = nValue;
        return true;
    };
    if (strVerb == "time-scale") {
        pStep->kind = StepKind::TimeScale;
        if (lstArg.size() != 1 || !ParsePositiveNumber(lstArg[0], &pStep->dValue) || pStep->dValue > 10000.0) {
            *pError = "usage: time-scale X (a number above 0, at most 10000)";
            return false;
        }
        return true;
    }
    if (strVerb == "seed") {
        pStep->kind = StepKind::Seed;
        return oneInt(0, INT64_MAX, "seed N (0 or more)");
    }
    if (strVerb == "threads") {
        pStep->kind = StepKind::Threads;
        return oneInt(1, 64, "threads N (1 to 64)");
    }
    if (strVerb == "listen-state") {
        pStep->kind = StepKind::ListenState;
        return oneInt(INT32_MIN, INT32_MAX, "listen-state N (-1 hears every session)");
    }
    if (strVerb == "listen") {
        pStep->kind = StepKind::Listen;
        return oneInt(INT32_MIN, INT32_MAX, "listen STATE (-1 hears every session)");
    }
    if (strVerb == "reget") {
        pStep->kind = StepKind::Reget;
        return oneInt(INT32_MIN, INT32_MAX, "reget MS (the re-get period in real milliseconds)");
    }
    if (strVerb == "media") {
        pStep->kind = StepKind::Media;
        if (lstArg.size() != 4) {
            *pError = "usage: media PROTOCOL AUDIO_TYPE BITS_PER_SAMPLE SAMPLES_PER_SECOND (media 1 1 16 8000)";
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            if (!ParseInt32(lstArg[i], &pStep->nMedia[i])) {
                *pError = "media: '" + lstArg[i] + "' is not an integer";
                return false;
            }
        }
        return true;
    }
    // device ID|* ITEMS...
    pStep->kind = StepKind::Device;
    // Reached for "device" alone, since the other verbs that ParseStep sends here have returned
    // above.
    if (lstArg.size() < 2) {
        *pError = "usage: device ID|* ITEM... (device cam3 refuse=-5 latency=200ms)";
        return false;
    }
    // Storing "all" as "*" leaves one spelling for every device.
    pStep->lstDevice.push_back(lstArg[0] == "all" ? "*" : lstArg[0]);
    return ParseBehaviorItems(std::vector<std::string>(lstArg.begin() + 1, lstArg.end()), &pStep->patch, pError);
}

// The line without its comment: "#" at the start of a word begins one.
std::string StripComment(const std::string& strLine) {
    // A '#' inside a word stays: "echo a#1 # note" becomes "echo a#1 ", with the blank before the
    // comment still there.
    for (size_t i = 0; i < strLine.size(); ++i) {
        if (strLine[i] == '#' && (i == 0 || strLine[i - 1] == ' ' || strLine[i - 1] == '\t')) {
            return strLine.substr(0, i);
        }
    }
    return strLine;
}

}  // namespace

// On success either *pEmpty is true and there is nothing to run, or the step is complete. On
// failure the step may be half filled and only pError counts. It is reset at the start because the
// parsers append to its lists and test its timeout, so a reused Step would carry over old values.
bool ParseStep(const std::string& strLine, int nLine, Step* pStep, bool* pEmpty, std::string* pError) {
    *pStep = Step();
    pStep->nLine = nLine;
    const std::string strCode = StripComment(strLine);
    const std::vector<std::string> lstWord = SplitWords(strCode);
    *pEmpty = lstWord.empty();
    if (lstWord.empty()) return true;
    pStep->strText = lstWord[0];
    for (size_t i = 1; i < lstWord.size(); ++i) pStep->strText += " " + lstWord[i];

    const std::string& strVerb = lstWord[0];
    const std::vector<std::string> lstArg(lstWord.begin() + 1, lstWord.end());
    if (strVerb == "talk") return ParseTalk(lstArg, pStep, pError);
    if (strVerb == "broadcast") return ParseBroadcast(lstArg, pStep, pError);
    if (strVerb == "d2d") return ParseD2d(lstArg, pStep, pError);
    if (strVerb == "wait") return ParseWait(lstArg, false, pStep, pError);
    if (strVerb == "expect") return ParseExpect(lstArg, pStep, pError);
    if (strVerb == "echo") {
        pStep->kind = StepKind::Echo;
        // Cuts the text from strCode and not from the words, to keep the spaces inside it: "  echo
        // a  b " runs from index 8 to 11 and gives "a  b". The first "echo" found is the verb
        // itself, as only blanks can come before it.
        const size_t nStart = strCode.find("echo") + 4;
        const size_t nFirst = strCode.find_first_not_of(" \t", nStart);
        const size_t nLast = strCode.find_last_not_of(" \t\r\n");
        pStep->strEcho = nFirst == std::string::npos ? "" : strCode.substr(nFirst, nLast - nFirst + 1);
        return true;
    }
    // This list and the tests in ParseSetting must agree: a verb missing here is an unknown step,
    // and one that ParseSetting does not test would be read as a device.
    if (strVerb == "time-scale" || strVerb == "seed" || strVerb == "threads" || strVerb == "listen-state" ||
        strVerb == "listen" || strVerb == "reget" || strVerb == "media" || strVerb == "device") {
        return ParseSetting(strVerb, lstArg, pStep, pError);
    }
    *pError = "unknown step '" + strVerb +
              "' (steps: talk, broadcast, d2d, wait, expect, device, reget, media, listen, echo, time-scale, seed, "
              "threads, listen-state)";
    return false;
}

// Stops at the first bad line and puts the name and line number in front of its message. It adds
// to pScript as it goes, so a failed script is partly filled, and a Script that already holds
// steps would refuse any setup line.
bool ParseScenario(std::istream& input, const std::string& strName, Script* pScript, std::string* pError) {
    pScript->strName = strName;
    std::string strLine;
    int nLine = 0;
    while (std::getline(input, strLine)) {
        ++nLine;
        Step step;
        bool bEmpty = false;
        std::string strError;
        if (!ParseStep(strLine, nLine, &step, &bEmpty, &strError)) {
            *pError = strName + ":" + std::to_string(nLine) + ": " + strError;
            return false;
        }
        if (bEmpty) continue;
        if (IsSetupStep(step.kind)) {
            // The first ordinary step closes the setup part; blank and comment lines do not. The
            // interactive shell has no such rule and passes setup steps to Execute like the rest.
            if (!pScript->steps.empty()) {
                *pError = strName + ":" + std::to_string(nLine) + ": '" + step.strText +
                          "' must come before the first other step";
                return false;
            }
            switch (step.kind) {
                case StepKind::TimeScale:
                    pScript->dTimeScale = step.dValue;
                    break;
                case StepKind::Seed:
                    pScript->nSeed = static_cast<uint64_t>(step.nValue);
                    break;
                case StepKind::Threads:
                    pScript->nThreads = static_cast<unsigned>(step.nValue);
                    break;
                default:
                    pScript->nListenState = static_cast<int32_t>(step.nValue);
                    break;
            }
            continue;
        }
        pScript->steps.push_back(step);
    }
    // getline ends the loop both at the end of the input and on a read error. Only bad() tells a
    // broken read, which would otherwise pass for a shorter script.
    if (input.bad()) {
        *pError = strName + ": could not be read";
        return false;
    }
    return true;
}

// A string literal, so the caller must not free it. It has no newline at its end; the shell and
// the run command's footer add their own. A change to the steps in ParseStep belongs in this text
// too.
const char* ScenarioHelp() {
    return R"(Scenario steps, one per line ('#' starts a comment; times are platform time):
  time-scale X | seed N | threads N | listen-state N     setup, before the other steps
  device ID|* ITEM...          a device's behaviour ('*' every device), e.g. device cam3 refuse=-5
  reget MS                     SetReGetStreamTime (real milliseconds)
  media P A B R                SetDefaultMediaTran(protocol, audio type, bits, samples per second)
  listen STATE                 AddListen of one more listener (numbered 2, 3, ...)
  talk start CAMERA [type=N] [state=N]     talk stop CAMERA [type=N]
  talk pause CAMERA|SESSION                talk resume CAMERA|SESSION
  broadcast start CAMERA... [type=N] [state=N]   (cam1..cam100 is a range)    broadcast stop
  d2d start TALK_DEVICE LOCAL_DEVICE [state=N]   d2d stop TALK_DEVICE LOCAL_DEVICE
  wait DURATION                sleep, e.g. wait 2s
  wait [N] EVENT [or EVENT]... [timeout=DUR]     until N such events came
  wait settled | wait ended    until every accepted start has its outcome | every session ended
  expect ...                   as wait, but the run fails when it does not happen in time
  expect none EVENT            no such event has come (that no earlier wait or expect matched)
  expect result [OP]N          the last operation's result, e.g. expect result >=0
  expect status N              RunStatus(): 0 idle, 1 talk, 2 broadcast
  echo TEXT                    prints a heading
EVENT: CALLBACK [DEVICE|*] [ret=N] [session=N] [state=N] [listener=N|any], with CALLBACK one of
  OnTalkStartResult, OnTalkStopResult, OnTalkTimeout, OnTalkInterrupted (or start-result,
  stop-result, timeout, interrupted). Each event satisfies one wait or expect, the earliest first.)";
}

}  // namespace Console
