// The wait and expect steps, and the event patterns they look for.
#include "scenario/Parts.h"
#include "text/Text.h"

namespace Console {

namespace {

// KIND [DEVICE|*] [ret=N] [session=N] [state=N] [listener=N|any]
bool ParseMatcher(const std::vector<std::string>& lstWord, EventMatcher* pMatcher, std::string* pError) {
    // Fills only the fields the pattern names; the others keep the values the matcher came with.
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
    // "*" is treated like a missing device word: strDevice stays untouched.
    if (words.lstPlain.size() == 2 && words.lstPlain[1] != "*") pMatcher->strDevice = words.lstPlain[1];
    int32_t nValue = 0;
    const char* kKeys[] = {"ret", "session", "state"};
    // Runs parallel to kKeys, so entry i of both must mean the same field.
    std::optional<int32_t> EventMatcher::*kFields[] = {&EventMatcher::nRet, &EventMatcher::nSession,
                                                       &EventMatcher::nState};
    for (int i = 0; i < 3; ++i) {
        if (words.mapKey.count(kKeys[i]) == 0) continue;
        if (!KeyInt(words, kKeys[i], &nValue, pError)) return false;
        pMatcher->*kFields[i] = nValue;
    }
    auto it = words.mapKey.find("listener");
    if (it != words.mapKey.end()) {
        // "any" is stored as 0, which no number the user writes can collide with, since those must
        // be 1 or more.
        if (it->second == "any") {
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

}  // namespace

// Takes the timeout out first, then tries the forms in order: a plain duration, settled or ended,
// none, and last an optional count with event patterns. The step must arrive with its default
// nTimeoutMs of -1, because that value is how a timeout not yet given is recognised.
bool ParseWait(const std::vector<std::string>& lstArg, bool bExpect, Step* pStep, std::string* pError) {
    std::vector<std::string> lstWord;
    for (const std::string& strWord : lstArg) {
        // The timeout may stand anywhere among the words; removing it here lets the later checks
        // count and index words without regard to it.
        if (strWord.compare(0, 8, "timeout=") == 0) {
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
    // Only a lone duration is a sleep: "wait 3s" ends here, while an expect, or a wait with a
    // timeout, goes on to the event forms.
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
    // Only an expect knows "none"; after wait the word is read as an event name.
    if (bExpect && lstWord[0] == "none") {
        if (pStep->nTimeoutMs >= 0) {
            *pError = "'expect none' looks at the events so far and takes no timeout";
            return false;
        }
        pStep->kind = StepKind::ExpectNone;
        EventMatcher matcher;
        // The words after "none" form one single pattern. They are not split at "or", so
        // alternatives are not available here.
        if (!ParseMatcher(std::vector<std::string>(lstWord.begin() + 1, lstWord.end()), &matcher, pError)) return false;
        pStep->lstMatch.push_back(matcher);
        return true;
    }
    size_t nFirst = 0;
    int32_t nCount = 0;
    // "wait 2" is a sleep without its unit, as "--for 2" is: the same words for both.
    if (!bExpect && lstWord.size() == 1 && ParseInt32(lstWord[0], &nCount)) {
        *pError = "'" + lstWord[0] + "': not a duration (give its unit: 500ms, 3s, 1.5s or 2m)";
        return false;
    }
    if (ParseInt32(lstWord[0], &nCount)) {
        if (nCount < 1) {
            *pError = "the event count must be 1 or more";
            return false;
        }
        // With a count the patterns start at the second word; without one nCount keeps the step's
        // default of 1.
        pStep->nCount = nCount;
        nFirst = 1;
    }
    pStep->kind = StepKind::WaitEvent;
    std::vector<std::string> lstPattern;
    // The loop runs one past the last word so that the end closes a pattern just as "or" does. For
    // "2 OnTalkStartResult cam1 or OnTalkTimeout" nFirst is 1, the first pattern closes at i = 3
    // and the second at i = 5, the size of the list.
    for (size_t i = nFirst; i <= lstWord.size(); ++i) {
        if (i == lstWord.size() || lstWord[i] == "or") {
            EventMatcher matcher;
            // Catches an "or" at the start, at the end or doubled. If there was no word at all
            // after the count, the message asks for the event instead.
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

// Handles result and status itself and leaves the rest, an empty list included, to ParseWait. The
// expectation flag is set first so that it holds for all of these forms.
bool ParseExpect(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError) {
    pStep->bExpect = true;
    if (!lstArg.empty() && (lstArg[0] == "result" || lstArg[0] == "status")) {
        std::string strRest;
        // Joining the words without blanks makes "result >= 0" and "result >=0" the same text.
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
        // The first match wins, so the two-character operators must stand before "=", "<" and ">".
        // With "<" tried first, "<=5" would leave "=5", which is not a number.
        static const std::pair<const char*, Compare> kOps[] = {
            {"==", Compare::Eq}, {"!=", Compare::Ne}, {"<=", Compare::Le}, {">=", Compare::Ge},
            {"=", Compare::Eq},  {"<", Compare::Lt},  {">", Compare::Gt}};
        for (const auto& op : kOps) {
            const size_t nLen = std::char_traits<char>::length(op.first);
            if (strRest.compare(0, nLen, op.first) == 0) {
                pStep->cmp = op.second;
                strRest = strRest.substr(nLen);
                break;
            }
        }
        int64_t nValue = 0;
        // Without an operator the text is unchanged and cmp keeps its default, Eq: "expect result
        // 0" asks for exactly 0.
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

}  // namespace Console
