/*
 * Writes the talk, broadcast and d2d commands as lists of scenario steps. All three follow one
 * pattern: start, check the call's own result, wait for the devices' answers, hold for the
 * duration, stop, check the result again and wait for the end. Small helpers prepare the steps,
 * and the public functions add devices, types and exceptions to the pattern. Nothing runs here, so
 * the order of the list carries the whole sequence.
 */
#include "cli/CommandScripts.h"

#include "text/Text.h"

namespace Console {

namespace {

EventMatcher Match(EventKind kind, const std::string& strDevice) {
    EventMatcher matcher;
    matcher.kind = kind;
    matcher.strDevice = strDevice;
    return matcher;
}

// strText says what should happen, strFailed what it means when it does not.
Step Make(StepKind kind, const std::string& strText, const std::string& strFailed = std::string()) {
    Step step;
    step.kind = kind;
    step.strText = strText;
    step.strFailed = strFailed;
    // Set on each step, since later steps build on earlier ones; a caller that can go on after a
    // failure clears it, as BroadcastSteps does for its settled step.
    step.bAbortOnFail = true;
    return step;
}

Step ExpectResultAtLeast(int64_t nValue, const std::string& strWhat, const std::string& strFailed) {
    Step step = Make(StepKind::ExpectResult, strWhat, strFailed);
    step.bExpect = true;
    // With nValue 0, a result of 0 or 7 passes and -1 fails. Callers that accept 0 alone change
    // cmp to Eq afterwards.
    step.cmp = Compare::Ge;
    step.nCompare = nValue;
    return step;
}

// Waits for the device's result 0 of that kind; a failing result of the kind, a timeout or an
// interruption ends the wait.
Step ExpectSuccess(EventKind kind, const std::string& strDevice, const std::string& strText,
                   const std::string& strFailed, int64_t nTimeoutMs) {
    Step step = Make(StepKind::WaitEvent, strText, strFailed);
    step.bExpect = true;
    step.nTimeoutMs = nTimeoutMs;
    EventMatcher success = Match(kind, strDevice);
    // The one difference from the first entry of lstFailOn, which has the same kind and device but
    // sets no nRet.
    success.nRet = 0;
    step.lstMatch.push_back(success);
    step.lstFailOn = {Match(kind, strDevice), Match(EventKind::Timeout, strDevice),
                      Match(EventKind::Interrupted, strDevice)};
    return step;
}

Step ExpectStarted(const std::string& strDevice, int64_t nTimeoutMs) {
    return ExpectSuccess(EventKind::StartResult, strDevice, "the start of " + strDevice + " is confirmed",
                         "the start of " + strDevice + " was not confirmed", nTimeoutMs);
}

Step ExpectStopped(const std::string& strDevice, int64_t nTimeoutMs) {
    return ExpectSuccess(EventKind::StopResult, strDevice, "the stop of " + strDevice + " succeeds",
                         "the stop of " + strDevice + " did not succeed", nTimeoutMs);
}

// Holds the talk; an end of one of the devices' sessions cuts it short.
Step Hold(const std::vector<std::string>& lstDevice, int64_t nDurationMs) {
    Step step = Make(StepKind::Sleep, "the talk lasts " + FormatSeconds(nDurationMs),
                     "the talk ended before " + FormatSeconds(nDurationMs));
    step.nDurationMs = nDurationMs;
    // Two matchers for each device: a d2d talk watches for four, and the end of either side is
    // enough.
    for (const std::string& strDevice : lstDevice) {
        step.lstFailOn.push_back(Match(EventKind::Timeout, strDevice));
        step.lstFailOn.push_back(Match(EventKind::Interrupted, strDevice));
    }
    return step;
}

}  // namespace

std::vector<Step> TalkSteps(const TalkCommand& command) {
    // at() throws std::out_of_range on an empty list, so the caller has to set lstDevice first.
    const std::string& strCamera = command.lstDevice.at(0);
    std::vector<Step> lstStep;
    Step start = Make(StepKind::TalkStart, "talk start " + strCamera);
    start.lstDevice = {strCamera};
    start.nType = command.nType;
    start.nState = command.nState;
    lstStep.push_back(start);
    // The call's return value is checked apart from the confirmation, which the next step awaits
    // as a StartResult event.
    lstStep.push_back(ExpectResultAtLeast(0, "StartTalk gives a session", "StartTalk gave no session"));
    lstStep.push_back(ExpectStarted(strCamera, command.nTimeoutMs));
    lstStep.push_back(Hold({strCamera}, command.nDurationMs));
    Step stop = Make(StepKind::TalkStop, "talk stop " + strCamera);
    stop.lstDevice = {strCamera};
    // The stop repeats the type of the start; nState goes with the start alone.
    stop.nType = command.nType;
    lstStep.push_back(stop);
    lstStep.push_back(ExpectResultAtLeast(0, "StopTalk is accepted", "StopTalk was refused"));
    lstStep.push_back(ExpectStopped(strCamera, command.nTimeoutMs));
    return lstStep;
}

std::vector<Step> BroadcastSteps(const TalkCommand& command) {
    std::vector<Step> lstStep;
    Step start = Make(StepKind::BroadcastStart, "broadcast start");
    start.lstDevice = command.lstDevice;
    start.nType = command.nType;
    start.nState = command.nState;
    lstStep.push_back(start);
    Step started = ExpectResultAtLeast(0, "StartBroadCast is accepted", "StartBroadCast was refused");
    // Narrows the check to exactly 0, so a positive value fails here, unlike in TalkSteps.
    started.cmp = Compare::Eq;
    lstStep.push_back(started);
    // The platform answers each camera on its own: wait for all of them, whatever they say.
    Step settled =
        Make(StepKind::WaitSettled, "every camera has its start result", "not every camera got its start result");
    settled.bExpect = true;
    // A camera that never answers does not end the run: the hold and the stop still follow for the
    // others.
    settled.bAbortOnFail = false;
    settled.nTimeoutMs = command.nTimeoutMs;
    lstStep.push_back(settled);
    // Made without Hold, so lstFailOn stays empty and one camera's timeout or interruption does
    // not cut the broadcast short for the rest.
    Step hold = Make(StepKind::Sleep, "the broadcast lasts " + FormatSeconds(command.nDurationMs));
    hold.nDurationMs = command.nDurationMs;
    lstStep.push_back(hold);
    lstStep.push_back(Make(StepKind::BroadcastStop, "broadcast stop"));
    Step stopped = ExpectResultAtLeast(0, "StopBroadCast is accepted", "StopBroadCast was refused");
    stopped.cmp = Compare::Eq;
    lstStep.push_back(stopped);
    // One wait covers all the sessions, where talk and d2d await a StopResult for each device.
    Step ended = Make(StepKind::WaitEnded, "every camera's session has ended", "not every camera's session ended");
    ended.bExpect = true;
    ended.nTimeoutMs = command.nTimeoutMs;
    lstStep.push_back(ended);
    return lstStep;
}

std::vector<Step> D2dSteps(const TalkCommand& command) {
    const std::string& strTalk = command.lstDevice.at(0);
    const std::string& strLocal = command.lstDevice.at(1);
    std::vector<Step> lstStep;
    Step start = Make(StepKind::D2dStart, "d2d start " + strTalk + " " + strLocal);
    start.lstDevice = {strTalk, strLocal};
    start.nState = command.nState;
    lstStep.push_back(start);
    Step started = ExpectResultAtLeast(0, "StartDevToDevTalk opens both sessions",
                                       "StartDevToDevTalk did not open both sessions");
    started.cmp = Compare::Eq;
    lstStep.push_back(started);
    // The timeout is not shared out: with 5000, each of the two waits carries the full 5 s.
    lstStep.push_back(ExpectStarted(strTalk, command.nTimeoutMs));
    lstStep.push_back(ExpectStarted(strLocal, command.nTimeoutMs));
    lstStep.push_back(Hold({strTalk, strLocal}, command.nDurationMs));
    Step stop = Make(StepKind::D2dStop, "d2d stop " + strTalk + " " + strLocal);
    stop.lstDevice = {strTalk, strLocal};
    lstStep.push_back(stop);
    // Keeps Ge, unlike the start above: a result from 0 up is accepted.
    lstStep.push_back(ExpectResultAtLeast(0, "StopDevToDevTalk is accepted", "StopDevToDevTalk was refused"));
    lstStep.push_back(ExpectStopped(strTalk, command.nTimeoutMs));
    lstStep.push_back(ExpectStopped(strLocal, command.nTimeoutMs));
    return lstStep;
}

}  // namespace Console
