// The talk, broadcast and device-to-device steps, and the settings.
#include "scenario/Parts.h"
#include "text/Text.h"

namespace Console {

// Fills the step for "talk": the first word picks the kind, the rest goes through SplitKeys into
// plain words and key=value pairs. The checks are chained with ||, so the first one that fails
// ends the parsing and its error is the one left in *pError. The kind is set before the checks, so
// a step is only usable when this gives true.
bool ParseTalk(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError) {
    const std::string strVerb = lstArg.empty() ? "" : lstArg[0];
    // An empty list must not be stepped past its end, so the offset is 0 then. The empty verb
    // falls through to the usage message.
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
    // Each branch that gets here asked for exactly one plain word, so the list holds one camera,
    // or for pause and resume perhaps a session.
    pStep->lstDevice = words.lstPlain;
    return true;
}

bool ParseBroadcast(const std::vector<std::string>& lstArg, Step* pStep, std::string* pError) {
    const std::string strVerb = lstArg.empty() ? "" : lstArg[0];
    const std::vector<std::string> lstRest(lstArg.begin() + (lstArg.empty() ? 0 : 1), lstArg.end());
    Words words;
    if (strVerb == "stop") {
        // A stop names no cameras and leaves lstDevice as it was.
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
    // One word can stand for many cameras, so each is expanded straight into the step's list. The
    // limit is on the sum over all words: exactly 1000000 pass, one more fails. It is looked at
    // after each word, so the list can be over the limit for a moment, and after an error it keeps
    // what was expanded so far.
    for (const std::string& strWord : words.lstPlain) {
        if (!ExpandDeviceRange(strWord, &pStep->lstDevice, pError)) return false;
        if (pStep->lstDevice.size() > 1000000) {
            *pError = "a broadcast takes at most 1000000 cameras";
            return false;
        }
    }
    return true;
}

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
    // Both branches above insisted on two plain words, so the two indexes exist. The names are
    // compared as written, and the check covers stop as well as start.
    if (words.lstPlain[0] == words.lstPlain[1]) {
        *pError = "a device cannot talk with itself ('" + words.lstPlain[0] + "' on both sides)";
        return false;
    }
    pStep->lstDevice = words.lstPlain;
    return true;
}

// Handles the settings and the "device" step. Most settings are one whole number and go through
// oneInt, which differs only in range and usage text; time-scale, media and device read their own
// arguments.
bool ParseSetting(const std::string& strVerb, const std::vector<std::string>& lstArg, Step* pStep,
                  std::string* pError) {
    // Parses in 64 bits and checks the range afterwards, both ends included: for threads, 64 is
    // taken and 65 gives the usage message. nValue reaches the step only when everything held.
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
        // The number is written straight into the step, so a refused 20000 may still be in dValue
        // after the error.
        if (lstArg.size() != 1 || !ParsePositiveNumber(lstArg[0], &pStep->dValue) || pStep->dValue > 10000.0) {
            *pError = "usage: time-scale X (a number above 0, at most 10000)";
            return false;
        }
        return true;
    }
    if (strVerb == "seed") {
        pStep->kind = StepKind::Seed;
        // The parser is signed, so INT64_MAX is the largest seed that can be written, although
        // RunConfig holds an unsigned one.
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
        // Only the 32-bit range is checked here; whether a period is acceptable is for the
        // component to say.
        return oneInt(INT32_MIN, INT32_MAX, "reget MS (the re-get period in real milliseconds)");
    }
    if (strVerb == "media") {
        pStep->kind = StepKind::Media;
        if (lstArg.size() != 4) {
            *pError = "usage: media PROTOCOL AUDIO_TYPE BITS_PER_SAMPLE SAMPLES_PER_SECOND (media 1 1 16 8000)";
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            // Values are stored as they are read, so a bad third one leaves the first two in
            // nMedia.
            if (!ParseInt32(lstArg[i], &pStep->nMedia[i])) {
                *pError = "media: '" + lstArg[i] + "' is not an integer";
                return false;
            }
        }
        return true;
    }
    // device ID|* ITEMS...
    pStep->kind = StepKind::Device;
    if (lstArg.size() < 2) {
        *pError = "usage: device ID|* ITEM... (device cam3 refuse=-5 latency=200ms)";
        return false;
    }
    // "all" is turned into "*", the only form ConsoleRunner::ApplyBehavior treats as the default.
    // The runner reads the front of the list, so the step must come in with no devices.
    pStep->lstDevice.push_back(lstArg[0] == "all" ? "*" : lstArg[0]);
    return ParseBehaviorItems(std::vector<std::string>(lstArg.begin() + 1, lstArg.end()), &pStep->patch, pError);
}

}  // namespace Console
