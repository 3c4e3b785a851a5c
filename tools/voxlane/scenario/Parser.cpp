/*
 * Turns scenario text into Step values for the runner, and a whole file into a Script. ParseStep
 * strips the comment, splits the line into words and hands the arguments to the group parser its
 * first word selects; echo alone is handled in place. ParseScenario feeds it line by line, folds
 * setup steps into the Script's fields, appends the others in order, and stops at the first error,
 * which it prefixes with name and line number. Rules that depend on neighbouring steps live in
 * ParseScenario, so a line given to ParseStep alone is checked only for its own form.
 */
#include "scenario/Parser.h"

#include "scenario/Parts.h"
#include "text/Text.h"

namespace Console {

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
    // Reached only with a value outside the enumerators. The switch has no default label, so a
    // compiler that warns about unhandled enumerators can point out a newly added one.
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

// A kind absent from this list counts as making no call, so a new call step must be added here or
// ParseScenario rejects an "expect result" written after it.
bool IsCallStep(StepKind kind) {
    switch (kind) {
        case StepKind::Reget:
        case StepKind::Media:
        case StepKind::Listen:
        case StepKind::TalkStart:
        case StepKind::TalkStop:
        case StepKind::TalkPause:
        case StepKind::TalkResume:
        case StepKind::BroadcastStart:
        case StepKind::BroadcastStop:
        case StepKind::D2dStart:
        case StepKind::D2dStop:
            return true;
        default:
            return false;
    }
}

// A kind added here also needs its own case in ParseScenario's switch, whose default stores the
// value as the listen state.
bool IsSetupStep(StepKind kind) {
    return kind == StepKind::TimeScale || kind == StepKind::Seed || kind == StepKind::Threads ||
           kind == StepKind::ListenState;
}

namespace {

// The line without its comment: "#" at the start of a word begins one.
std::string StripComment(const std::string& strLine) {
    // A '#' inside a word stays, so cam#3 is one word, while in "talk stop cam3 #done" everything
    // from the '#' on is dropped. Echo text is cut by the same rule.
    for (size_t i = 0; i < strLine.size(); ++i) {
        if (strLine[i] == '#' && (i == 0 || strLine[i - 1] == ' ' || strLine[i - 1] == '\t')) {
            return strLine.substr(0, i);
        }
    }
    return strLine;
}

}  // namespace

bool ParseStep(const std::string& strLine, int nLine, Step* pStep, bool* pEmpty, std::string* pError) {
    *pStep = Step();
    pStep->nLine = nLine;
    *pEmpty = false;
    // Tested on the whole line before the comment is cut, so a NUL inside a comment is refused
    // too. The reported column counts bytes from 1.
    const size_t nNul = strLine.find('\0');
    if (nNul != std::string::npos) {
        *pError = "a NUL byte at column " + std::to_string(nNul + 1) + " (a scenario is text)";
        return false;
    }
    const std::string strCode = StripComment(strLine);
    const std::vector<std::string> lstWord = SplitWords(strCode);
    *pEmpty = lstWord.empty();
    if (lstWord.empty()) return true;
    // Rebuilt from the words with single blanks, so messages quote the step without its comment
    // and indentation.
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
        // The text is cut from the line, not joined from the words, so blanks inside it survive.
        // The verb is the first word, so find() hits it before any "echo" in the text. For "  echo
        // a   b  " nStart is 6, nFirst 7 and nLast 11, which gives the five characters "a   b".
        // With no text after the verb nFirst is npos and the heading is empty.
        const size_t nStart = strCode.find("echo") + 4;
        const size_t nFirst = strCode.find_first_not_of(" \t", nStart);
        const size_t nLast = strCode.find_last_not_of(" \t\r\n");
        pStep->strEcho = nFirst == std::string::npos ? "" : strCode.substr(nFirst, nLast - nFirst + 1);
        return true;
    }
    if (strVerb == "time-scale" || strVerb == "seed" || strVerb == "threads" || strVerb == "listen-state" ||
        strVerb == "listen" || strVerb == "reget" || strVerb == "media" || strVerb == "device") {
        return ParseSetting(strVerb, lstArg, pStep, pError);
    }
    *pError = "unknown step '" + strVerb +
              "' (steps: talk, broadcast, d2d, wait, expect, device, reget, media, listen, echo, time-scale, seed, "
              "threads, listen-state)";
    return false;
}

// Expects a fresh Script: steps are appended to what it holds. On failure it keeps what the lines
// before the bad one gave.
bool ParseScenario(std::istream& input, const std::string& strName, Script* pScript, std::string* pError) {
    pScript->strName = strName;
    std::string strLine;
    int nLine = 0;
    while (std::getline(input, strLine)) {
        // Counted before anything is skipped, so blank and comment lines keep the numbers in step
        // with the file.
        ++nLine;
        Step step;
        bool bEmpty = false;
        std::string strError;
        if (!ParseStep(strLine, nLine, &step, &bEmpty, &strError)) {
            *pError = strName + ":" + std::to_string(nLine) + ": " + strError;
            return false;
        }
        if (bEmpty) continue;
        // An earlier "expect result" may also stand directly before this one, so several checks,
        // such as >=0 and then <=100, can follow a single call.
        if (step.kind == StepKind::ExpectResult && !pScript->steps.empty() &&
            !IsCallStep(pScript->steps.back().kind) && pScript->steps.back().kind != StepKind::ExpectResult) {
            *pError = strName + ":" + std::to_string(nLine) + ": '" + step.strText +
                      "' must follow the step whose call it checks (talk, broadcast, d2d, reget, media, listen)";
            return false;
        }
        // Setup steps are never appended, so they don't close the setup section for each other;
        // the first other step does. When one is given twice, the later value wins.
        if (IsSetupStep(step.kind)) {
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
    // getline ends the loop on a read error just as at the end of the input; only bad() tells a
    // file cut short by an error from a complete one.
    if (input.bad()) {
        *pError = strName + ": could not be read";
        return false;
    }
    return true;
}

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
  wait DURATION                sleep, e.g. wait 2s (a duration needs its unit: ms, s or m)
  wait [N] EVENT [or EVENT]... [timeout=DUR]     until N such events came
  wait settled | wait ended    until every accepted start has its outcome | every session ended
  expect ...                   as wait, but the run fails when it does not happen in time
  expect none EVENT            no such event has come (that no earlier wait or expect matched)
  expect result [OP]N          the result of the step just run, e.g. expect result >=0; a step
                               whose call fails fails the run unless this follows it
  expect status N              RunStatus(): 0 idle, 1 talk, 2 broadcast
  echo TEXT                    prints a heading
EVENT: CALLBACK [DEVICE|*] [ret=N] [session=N] [state=N] [listener=N|any], with CALLBACK one of
  OnTalkStartResult, OnTalkStopResult, OnTalkTimeout, OnTalkInterrupted (or start-result,
  stop-result, timeout, interrupted). Each event satisfies one wait or expect, the earliest first.)";
}

}  // namespace Console
