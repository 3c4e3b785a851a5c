// The runner's calls of the component: the operations a step names, and after a signal the stops
// of what still runs; each call printed with its result, and the requests the platform saw noted.
#include "run/Runner.h"

#include "text/Text.h"

namespace Console {

namespace {

// What the console hands to StartTalk and StartBroadCast as the audio handler value: the
// component only requires it to be set and passes it to the platform.
int g_nAudioSink = 0;
intptr_t AudioSinkValue() { return reinterpret_cast<intptr_t>(&g_nAudioSink); }

// A short text for a list of cameras: all of them when few, else the first and the last.
std::string CameraList(const std::vector<std::string>& lstDevice) {
    if (lstDevice.empty()) return "(none)";
    // Up to eight ids are written out, as in "a,b,c". Nine cameras from c1 to c9 become
    // "c1..c9(9)".
    if (lstDevice.size() <= 8) {
        std::string strText;
        for (const std::string& strId : lstDevice) strText += (strText.empty() ? "" : ",") + strId;
        return strText;
    }
    return lstDevice.front() + ".." + lstDevice.back() + "(" + std::to_string(lstDevice.size()) + ")";
}

}  // namespace

// Only prints the call. Whether its result counts as the step's result is decided in RunOperation,
// so helper calls such as ClearBroadCastCam can be shown without affecting it.
void ConsoleRunner::Call(int64_t nTimeMs, const char* szOp, KeyValues lstArg, int64_t nResult, KeyValues lstOut) {
    CallRecord call;
    call.nTimeMs = nTimeMs;
    call.strOp = szOp;
    call.lstArg = std::move(lstArg);
    call.nResult = nResult;
    call.lstOut = std::move(lstOut);
    m_pOutput->Call(call);
}

// Turns what the platform saw during the last call into session starts and stops in the recorder.
// The time passed in is the one taken before the call, so latencies include the call itself. A
// start result of 0 is a valid session; only negative results are refusals. Refusals are printed
// for broadcasts and device pairs, where one call result stands for several requests, and not for
// a single talk, whose own line shows its result.
void ConsoleRunner::ScanRequests(int64_t nCallMs, bool bPrintRefusals) {
    // Starts come only from this thread, so every start of the last call is here. Stops that
    // the worker sends between the two calls below (watchdog, disconnect) may be missed; their
    // sessions end through their callbacks anyway.
    for (const PlatformRequest& request : m_pBackend->TakeRequests()) {
        if (request.kind == PlatformRequest::Kind::StartTalk) {
            if (request.result >= 0) {
                m_pRecorder->NoteStartAccepted(request.id, request.result, nCallMs);
            } else {
                m_pRecorder->NoteStartRefused(request.id, request.result, nCallMs, bPrintRefusals);
            }
        } else {
            if (request.result >= 0) {
                m_pRecorder->NoteStopRequested(request.sessionId, nCallMs);
            } else {
                m_pRecorder->NoteStopRefused(request.id, request.sessionId, request.result, nCallMs, bPrintRefusals);
            }
        }
    }
}

// Makes the component calls of one step and returns whether the run goes on. A refused call still
// returns true: it is left in m_failedCall for SettleFailedCall to report. The one way to get
// false is a pause or resume that finds no session on a step that aborts on failure.
bool ConsoleRunner::RunOperation(const Step& step) {
    Orvo::IVoxlaneComponent* pComponent = m_pComponent;
    // Taken before the call, because callbacks can arrive on the worker thread before the call
    // returns.
    const int64_t nTime = m_pRecorder->Now();
    const std::string strFirst = step.lstDevice.empty() ? "" : step.lstDevice[0];
    const std::string strSecond = step.lstDevice.size() > 1 ? step.lstDevice[1] : "";
    int64_t nResult = 0;
    switch (step.kind) {
        case StepKind::Reget:
            nResult = pComponent->SetReGetStreamTime(static_cast<int>(step.nValue));
            Call(nTime, "SetReGetStreamTime", {{"time", std::to_string(step.nValue)}}, nResult);
            break;
        case StepKind::Media:
            nResult = pComponent->SetDefaultMediaTran(step.nMedia[0], step.nMedia[1], step.nMedia[2], step.nMedia[3]);
            Call(nTime, "SetDefaultMediaTran",
                 {{"protocol", std::to_string(step.nMedia[0])},
                  {"audioType", std::to_string(step.nMedia[1])},
                  {"bitsPerSample", std::to_string(step.nMedia[2])},
                  {"samplesPerSecond", std::to_string(step.nMedia[3])}},
                 nResult);
            break;
        case StepKind::Listen: {
            // The list owns the listener, since the component is given a plain pointer. Through
            // unique_ptr the object stays where it is when the list grows. The number is the
            // list's size before the addition plus one, so with one listener present the new one
            // is 2.
            m_lstListener.push_back(
                std::make_unique<ConsoleListener>(m_pRecorder.get(), static_cast<int>(m_lstListener.size()) + 1));
            nResult = pComponent->AddListen(m_lstListener.back().get(), static_cast<int>(step.nValue));
            Call(nTime, "AddListen",
                 {{"listener", std::to_string(m_lstListener.size())}, {"state", std::to_string(step.nValue)}}, nResult);
            break;
        }
        case StepKind::TalkStart:
            // Named before the call, so that devices take their places in the order of the steps
            // and not in the order in which callbacks happen to arrive.
            m_pRecorder->NoteDevicesNamed(step.lstDevice);
            // StopWhatRuns needs the type to stop the talk after a signal. A later start on the
            // same device replaces it.
            m_mapTalkType[strFirst] = step.nType;
            nResult = pComponent->StartTalk(strFirst.c_str(), step.nType, AudioSinkValue(), 0, step.nState);
            Call(nTime, "StartTalk",
                 {{"device", strFirst}, {"type", std::to_string(step.nType)}, {"state", std::to_string(step.nState)}},
                 nResult);
            ScanRequests(nTime, false);
            break;
        case StepKind::TalkStop:
            nResult = pComponent->StopTalk(strFirst.c_str(), step.nType);
            Call(nTime, "StopTalk", {{"device", strFirst}, {"type", std::to_string(step.nType)}}, nResult);
            ScanRequests(nTime, false);
            break;
        case StepKind::TalkPause:
        case StepKind::TalkResume: {
            // The device's open session comes first. Only when there is none is the text read as a
            // session number, so "17" means session 17 unless a device of that name has a session
            // open.
            std::optional<int32_t> nSession = m_pRecorder->LiveSession(strFirst);
            int32_t nNumber = 0;
            if (!nSession && ParseInt32(strFirst, &nNumber)) nSession = nNumber;
            if (!nSession) {
                m_pOutput->Problem(nTime, Where(step) + "no open session for '" + strFirst + "'");
                // No call was made, so m_nLastResult keeps the value of the operation before this
                // one.
                m_bProblem = true;
                return !step.bAbortOnFail;
            }
            const bool bPause = step.kind == StepKind::TalkPause;
            nResult = bPause ? pComponent->PauseTalk(*nSession) : pComponent->ResumeTalk(*nSession);
            Call(nTime, bPause ? "PauseTalk" : "ResumeTalk", {{"session", std::to_string(*nSession)}}, nResult);
            break;
        }
        case StepKind::BroadcastStart: {
            m_pRecorder->NoteDevicesNamed(step.lstDevice);
            // The camera list is emptied first, so that cameras of an earlier broadcast do not
            // join this one. The call is printed only when it returns something other than 0.
            const int nClear = pComponent->ClearBroadCastCam();
            if (nClear != 0) Call(nTime, "ClearBroadCastCam", {}, nClear);
            int64_t nAdd = 0;
            size_t nAddFailed = 0;
            for (const std::string& strId : step.lstDevice) {
                const int nOne = pComponent->AddBroadCastCam(strId.c_str(), step.nType);
                if (nOne != 0) {
                    // Keeps the first refusal's code and counts the rest: results of 0, -3 and -5
                    // are printed as -3 with "refused" 2. A refused camera does not stop the
                    // broadcast, and the step's own result is the one from StartBroadCast.
                    if (nAddFailed++ == 0) nAdd = nOne;
                }
            }
            Call(nTime, "AddBroadCastCam",
                 {{"devices", CameraList(step.lstDevice)}, {"type", std::to_string(step.nType)}}, nAdd,
                 nAddFailed > 0 ? KeyValues{{"refused", std::to_string(nAddFailed)}} : KeyValues{});
            // A fresh time, so that adding many cameras is not counted into the confirm latency of
            // the sessions.
            const int64_t nStartTime = m_pRecorder->Now();
            nResult = pComponent->StartBroadCast(AudioSinkValue(), 0, step.nState);
            Call(nStartTime, "StartBroadCast", {{"state", std::to_string(step.nState)}}, nResult);
            ScanRequests(nStartTime, true);
            break;
        }
        case StepKind::BroadcastStop:
            nResult = pComponent->StopBroadCast();
            Call(nTime, "StopBroadCast", {}, nResult);
            ScanRequests(nTime, true);
            break;
        case StepKind::D2dStart: {
            m_pRecorder->NoteDevicesNamed(step.lstDevice);
            // Remembered even if the call fails; StopWhatRuns passes over pairs without an open
            // session.
            m_lstD2d.emplace_back(strFirst, strSecond);
            // Both begin at -1, which is what gets printed if the call does not set them.
            int nSrc = -1;
            int nDst = -1;
            nResult = pComponent->StartDevToDevTalk(strFirst.c_str(), strSecond.c_str(), &nSrc, &nDst, step.nState);
            Call(nTime, "StartDevToDevTalk",
                 {{"talkDevice", strFirst}, {"localDevice", strSecond}, {"state", std::to_string(step.nState)}},
                 nResult, {{"talkSession", std::to_string(nDst)}, {"localSession", std::to_string(nSrc)}});
            ScanRequests(nTime, true);
            break;
        }
        case StepKind::D2dStop:
            nResult = pComponent->StopDevToDevTalk(strFirst.c_str(), strSecond.c_str());
            Call(nTime, "StopDevToDevTalk", {{"talkDevice", strFirst}, {"localDevice", strSecond}}, nResult);
            ScanRequests(nTime, true);
            break;
        default:
            return true;
    }
    // Reached by the steps that made their call; the result is kept for a following result check.
    // Only a negative one marks the call as failed, so a positive return value passes as success.
    m_nLastResult = nResult;
    if (nResult < 0) m_failedCall = step;
    return true;
}

// Stops a broadcast first, then device pairs, then single talks, using what RunOperation
// remembered of each. The session checks keep it from asking for talks that have already ended.
void ConsoleRunner::StopWhatRuns() {
    const int nStatus = m_pComponent->RunStatus();
    bool bAsked = false;
    if (nStatus == 2) {
        const int64_t nTime = m_pRecorder->Now();
        Call(nTime, "StopBroadCast", {}, m_pComponent->StopBroadCast());
        ScanRequests(nTime, true);
        bAsked = true;
    }
    for (const auto& d2d : m_lstD2d) {
        // One open side is enough to stop the pair; it is skipped only when both have ended.
        if (!m_pRecorder->LiveSession(d2d.first) && !m_pRecorder->LiveSession(d2d.second)) continue;
        const int64_t nTime = m_pRecorder->Now();
        Call(nTime, "StopDevToDevTalk", {{"talkDevice", d2d.first}, {"localDevice", d2d.second}},
             m_pComponent->StopDevToDevTalk(d2d.first.c_str(), d2d.second.c_str()));
        ScanRequests(nTime, true);
        bAsked = true;
    }
    for (const auto& talk : m_mapTalkType) {
        if (!m_pRecorder->LiveSession(talk.first)) continue;
        const int64_t nTime = m_pRecorder->Now();
        const int nResult = m_pComponent->StopTalk(talk.first.c_str(), talk.second);
        Call(nTime, "StopTalk", {{"device", talk.first}, {"type", std::to_string(talk.second)}}, nResult);
        ScanRequests(nTime, false);
        // A refused stop brings no stop result, so it is no reason to wait. Broadcast and pair
        // stops count as asked whatever they returned.
        bAsked = bAsked || nResult >= 0;
    }
    if (!bAsked) return;
    // The stop results, for a short while: a second SIGINT ends the console at once.
    std::string strDetail;
    // The wait follows the time scale: a scale of 10 gives 20000, which RealMs in a recorder of
    // the same scale turns back into 2000.
    const int64_t nWaitMs = static_cast<int64_t>(2000.0 * m_config.dTimeScale);
    if (m_pRecorder->WaitSessions(true, nWaitMs, &strDetail) != TalkRecorder::WaitOutcome::Matched) {
        m_pOutput->Problem(m_pRecorder->Now(), "after the signal: " + strDetail);
    }
}

}  // namespace Console
