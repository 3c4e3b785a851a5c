#include "run/Runner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "output/ResultText.h"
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
    if (lstDevice.size() <= 8) {
        std::string strText;
        for (const std::string& strId : lstDevice) strText += (strText.empty() ? "" : ",") + strId;
        return strText;
    }
    return lstDevice.front() + ".." + lstDevice.back() + "(" + std::to_string(lstDevice.size()) + ")";
}

}  // namespace

ConsoleRunner::ConsoleRunner(const RunConfig& config, IConsoleOutput* pOutput, ConsoleLog* pLog)
    : m_config(config), m_pOutput(pOutput), m_pLog(pLog) {}

ConsoleRunner::~ConsoleRunner() {
    if (m_bStarted) Finish();
}

int32_t ConsoleRunner::RegetPeriodOf(const RunConfig& config) {
    if (config.nRegetMs) return *config.nRegetMs;
    if (config.dTimeScale == 1.0) return 0;
    return static_cast<int32_t>(std::max(1.0, std::min(1e9, std::round(5000.0 / config.dTimeScale))));
}

int32_t ConsoleRunner::RegetPeriod() const { return RegetPeriodOf(m_config); }

bool ConsoleRunner::CheckSettings(const RunConfig& config, std::string* pError) {
    if (RegetPeriodOf(config) == 0 && !config.media) return true;
    Orvo::CVoxlaneInstance instance;
    Orvo::IVoxlaneComponent* pComponent = instance.CreateVoxlaneInstance();
    if (pComponent == nullptr) {
        *pError = "CreateVoxlaneInstance gave no component";
        return false;
    }
    bool bOk = true;
    if (RegetPeriodOf(config) != 0) {
        const int nResult = pComponent->SetReGetStreamTime(RegetPeriodOf(config));
        if (nResult != 0) {
            *pError = "--reget " + std::to_string(RegetPeriodOf(config)) + ": SetReGetStreamTime refused it with " +
                      ResultText(nResult);
            bOk = false;
        }
    }
    if (bOk && config.media) {
        const std::array<int32_t, 4>& media = *config.media;
        const int nResult = pComponent->SetDefaultMediaTran(media[0], media[1], media[2], media[3]);
        if (nResult != 0) {
            *pError = "--media '" + std::to_string(media[0]) + "," + std::to_string(media[1]) + "," +
                      std::to_string(media[2]) + "," + std::to_string(media[3]) +
                      "': SetDefaultMediaTran refused it with " + ResultText(nResult);
            bOk = false;
        }
    }
    pComponent->DetachComponent();
    return bOk;
}

std::string ConsoleRunner::Where(const Step& step) const {
    return step.nLine > 0 ? "line " + std::to_string(step.nLine) + ": " : "";
}

bool ConsoleRunner::Start() {
    m_bStarted = true;
    if (m_config.dTimeScale != 1.0) {
        m_pClock = std::make_unique<Plexa::PlexaScaledClock>(m_config.dTimeScale);
        Plexa::PlexaTime::SetClock(m_pClock.get());
    }
    m_pRecorder = std::make_unique<TalkRecorder>(m_pOutput, m_config.dTimeScale, m_config.bVerbose);
    if (m_pLog != nullptr) m_pLog->SetOrigin(Plexa::PlexaTime::GetTime() - m_pRecorder->Now());

    Sim::SimLiveConfig live;
    live.threads = m_config.nThreads;
    live.seed = m_config.nSeed;
    live.timeScale = m_config.dTimeScale;
    m_pSim = std::make_unique<Sim::SimPlatform>(Sim::SimPlatform::Mode::Live, live);
    // The record is read and cleared after every call, so a call's requests are counted whole,
    // however many cameras its broadcast has.
    m_pSim->SetRequestLimit(std::numeric_limits<size_t>::max());
    for (const DeviceBehaviorRule& rule : m_config.lstBehavior) ApplyBehavior(rule.strDevice, rule.patch);
    TalkRecorder* pRecorder = m_pRecorder.get();
    m_pSim->SetEventObserver([pRecorder](const Sim::SimEvent& event) { pRecorder->OnPlatformEvent(event); });

    RunInfo info;
    info.strCommand = m_config.strCommand;
    info.strScript = m_config.strScript;
    info.dTimeScale = m_config.dTimeScale;
    info.nSeed = m_config.nSeed;
    info.nThreads = m_config.nThreads;
    info.nRegetMs = RegetPeriod();
    m_pOutput->Header(info);

    m_pInstance = std::make_unique<Orvo::CVoxlaneInstance>();
    m_pComponent = m_pInstance->CreateVoxlaneInstance();
    if (m_pComponent == nullptr) {
        m_pOutput->Problem(m_pRecorder->Now(), "CreateVoxlaneInstance gave no component");
        m_bProblem = true;
        return false;
    }
    if (RegetPeriod() != 0) {
        const int64_t nTime = m_pRecorder->Now();
        Call(nTime, "SetReGetStreamTime", {{"time", std::to_string(RegetPeriod())}},
             m_pComponent->SetReGetStreamTime(RegetPeriod()));
    }
    if (m_config.media) {
        const std::array<int32_t, 4>& media = *m_config.media;
        const int64_t nTime = m_pRecorder->Now();
        Call(nTime, "SetDefaultMediaTran",
             {{"protocol", std::to_string(media[0])},
              {"audioType", std::to_string(media[1])},
              {"bitsPerSample", std::to_string(media[2])},
              {"samplesPerSecond", std::to_string(media[3])}},
             m_pComponent->SetDefaultMediaTran(media[0], media[1], media[2], media[3]));
    }
    int64_t nTime = m_pRecorder->Now();
    const int nInit = m_pComponent->Init(m_pSim.get());
    Call(nTime, "Init", {}, nInit);
    if (nInit < 0) {
        m_pOutput->Problem(m_pRecorder->Now(), "Init failed with " + std::to_string(nInit));
        m_bProblem = true;
        return false;
    }
    m_lstListener.push_back(std::make_unique<ConsoleListener>(m_pRecorder.get(), 1));
    nTime = m_pRecorder->Now();
    Call(nTime, "AddListen", {{"state", std::to_string(m_config.nListenState)}},
         m_pComponent->AddListen(m_lstListener.back().get(), m_config.nListenState));
    if (m_config.bProgress && m_pOutput->WantsProgress()) {
        m_pTicker = std::make_unique<ProgressTicker>(m_pRecorder.get(), m_pOutput);
    }
    return true;
}

void ConsoleRunner::ApplyBehavior(const std::string& strDevice, const BehaviorPatch& patch) {
    if (strDevice == "*") {
        patch.ApplyTo(&m_defaultBehavior);
        m_pSim->SetDefaultBehavior(m_defaultBehavior);
        return;
    }
    auto it = m_mapBehavior.find(strDevice);
    Sim::SimDeviceBehavior behavior = it != m_mapBehavior.end() ? it->second : m_defaultBehavior;
    patch.ApplyTo(&behavior);
    m_mapBehavior[strDevice] = behavior;
    m_pSim->SetBehavior(strDevice, behavior);
}

void ConsoleRunner::Call(int64_t nTimeMs, const char* szOp, KeyValues lstArg, int64_t nResult, KeyValues lstOut) {
    CallRecord call;
    call.nTimeMs = nTimeMs;
    call.strOp = szOp;
    call.lstArg = std::move(lstArg);
    call.nResult = nResult;
    call.lstOut = std::move(lstOut);
    m_pOutput->Call(call);
}

void ConsoleRunner::ScanRequests(int64_t nCallMs, bool bPrintRefusals) {
    // Starts come only from this thread, so every start of the last call is here. Stops that
    // the worker sends between the two calls below (watchdog, disconnect) may be missed; their
    // sessions end through their callbacks anyway.
    const std::vector<Sim::SimRequest> lstRequest = m_pSim->Requests();
    m_pSim->ClearRequests();
    for (const Sim::SimRequest& request : lstRequest) {
        if (request.kind == Sim::SimRequestKind::StartTalk) {
            if (request.result >= 0) {
                m_pRecorder->NoteStartAccepted(request.id, request.result, nCallMs);
            } else {
                m_pRecorder->NoteStartRefused(request.id, request.result, nCallMs, bPrintRefusals);
            }
        } else if (request.kind == Sim::SimRequestKind::StopTalk) {
            if (request.result >= 0) {
                m_pRecorder->NoteStopRequested(request.sessionId, nCallMs);
            } else {
                m_pRecorder->NoteStopRefused(request.id, request.sessionId, request.result, nCallMs, bPrintRefusals);
            }
        }
    }
}

void ConsoleRunner::Expectation(const Step& step, bool bHeld, const std::string& strDetail) {
    ExpectRecord record;
    record.nTimeMs = m_pRecorder->Now();
    record.nLine = step.nLine;
    record.strStep = step.strText;
    record.bHeld = bHeld;
    if (!bHeld) record.strDetail = strDetail;
    if (step.bExpect) {
        if (bHeld) {
            ++m_nHeld;
        } else {
            ++m_nFailed;
        }
        m_pOutput->Expect(record);
    } else if (!bHeld) {
        m_pOutput->Problem(record.nTimeMs, (step.nLine > 0 ? "line " + std::to_string(step.nLine) + ": " : "") +
                                               step.strText + ": " + strDetail + " (going on)");
    }
}

int64_t ConsoleRunner::TimeoutFor(const Step& step) const {
    if (step.nTimeoutMs >= 0) return step.nTimeoutMs;
    // Long enough for the watchdog: the confirm timeout plus two re-get periods.
    const int32_t nReget = RegetPeriod() != 0 ? RegetPeriod() : 5000;
    const double dRegetPlatformMs = static_cast<double>(nReget) * m_config.dTimeScale;
    return std::max<int64_t>(20000, 10000 + static_cast<int64_t>(2.0 * dRegetPlatformMs) + 2000);
}

bool ConsoleRunner::RunOperation(const Step& step) {
    Orvo::IVoxlaneComponent* pComponent = m_pComponent;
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
            m_lstListener.push_back(
                std::make_unique<ConsoleListener>(m_pRecorder.get(), static_cast<int>(m_lstListener.size()) + 1));
            nResult = pComponent->AddListen(m_lstListener.back().get(), static_cast<int>(step.nValue));
            Call(nTime, "AddListen",
                 {{"listener", std::to_string(m_lstListener.size())}, {"state", std::to_string(step.nValue)}}, nResult);
            break;
        }
        case StepKind::TalkStart:
            m_pRecorder->NoteDevicesNamed(step.lstDevice);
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
            std::optional<int32_t> nSession = m_pRecorder->LiveSession(strFirst);
            int32_t nNumber = 0;
            if (!nSession && ParseInt32(strFirst, &nNumber)) nSession = nNumber;
            if (!nSession) {
                m_pOutput->Problem(nTime, Where(step) + "no open session for '" + strFirst + "'");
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
            const int nClear = pComponent->ClearBroadCastCam();
            if (nClear != 0) Call(nTime, "ClearBroadCastCam", {}, nClear);
            int64_t nAdd = 0;
            size_t nAddFailed = 0;
            for (const std::string& strId : step.lstDevice) {
                const int nOne = pComponent->AddBroadCastCam(strId.c_str(), step.nType);
                if (nOne != 0) {
                    if (nAddFailed++ == 0) nAdd = nOne;
                }
            }
            Call(nTime, "AddBroadCastCam",
                 {{"devices", CameraList(step.lstDevice)}, {"type", std::to_string(step.nType)}}, nAdd,
                 nAddFailed > 0 ? KeyValues{{"refused", std::to_string(nAddFailed)}} : KeyValues{});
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
            m_lstD2d.emplace_back(strFirst, strSecond);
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
    m_nLastResult = nResult;
    if (nResult < 0) m_failedCall = step;
    return true;
}

void ConsoleRunner::SettleFailedCall() {
    if (!m_failedCall) return;
    const Step step = *m_failedCall;
    m_failedCall.reset();
    ++m_nCallsFailed;
    m_pOutput->Problem(m_pRecorder->Now(), Where(step) + step.strText + ": the call failed with " +
                                               ResultText(m_nLastResult.value_or(0)) +
                                               " (an 'expect result' right after it would say it should)");
}

bool ConsoleRunner::RunWait(const Step& step) {
    std::string strDetail;
    bool bHeld = true;
    using Outcome = TalkRecorder::WaitOutcome;
    Outcome outcome = Outcome::Matched;
    switch (step.kind) {
        case StepKind::Sleep:
            outcome = m_pRecorder->Sleep(step.nDurationMs, step.lstFailOn, &strDetail);
            bHeld = outcome == Outcome::Matched;
            if (outcome == Outcome::Interrupted) break;
            if (!bHeld && !step.bExpect) {
                // A console command's talk ended early: that is a failure of the talk.
                Step failed = step;
                failed.bExpect = true;
                Expectation(failed, false, strDetail);
                return !step.bAbortOnFail;
            }
            break;
        case StepKind::WaitEvent:
            outcome =
                m_pRecorder->WaitForEvents(step.nCount, step.lstMatch, step.lstFailOn, TimeoutFor(step), &strDetail);
            bHeld = outcome == Outcome::Matched;
            break;
        case StepKind::WaitSettled:
        case StepKind::WaitEnded:
            outcome = m_pRecorder->WaitSessions(step.kind == StepKind::WaitEnded, TimeoutFor(step), &strDetail);
            bHeld = outcome == Outcome::Matched;
            break;
        case StepKind::ExpectNone: {
            const size_t nCount = m_pRecorder->CountUntaken(step.lstMatch.front());
            bHeld = nCount == 0;
            if (!bHeld) strDetail = std::to_string(nCount) + " came";
            break;
        }
        case StepKind::ExpectResult:
            bHeld = m_nLastResult && CompareHolds(step.cmp, *m_nLastResult, step.nCompare);
            strDetail = m_nLastResult ? "the call returned " + ResultText(*m_nLastResult)
                                      : "the step before made no call";
            break;
        case StepKind::ExpectStatus: {
            const int64_t nTime = m_pRecorder->Now();
            const int nStatus = m_pComponent->RunStatus();
            Call(nTime, "RunStatus", {}, nStatus);
            bHeld = nStatus == step.nValue;
            strDetail = "RunStatus returned " + std::to_string(nStatus);
            break;
        }
        default:
            return true;
    }
    if (outcome == Outcome::Interrupted) {
        // Neither held nor failed: the operator cut it short.
        m_pOutput->Problem(m_pRecorder->Now(), Where(step) + step.strText + ": cancelled by a signal");
        return false;
    }
    if (step.kind == StepKind::Sleep) return true;
    Expectation(step, bHeld, strDetail);
    return bHeld || !step.bAbortOnFail;
}

bool ConsoleRunner::Execute(const Step& step) {
    if (m_pComponent == nullptr) return false;
    if (step.kind == StepKind::ExpectResult) {
        // It decides about a failed call of the step before, held or not.
        m_failedCall.reset();
    } else {
        SettleFailedCall();
        m_nLastResult.reset();
    }
    switch (step.kind) {
        case StepKind::TimeScale:
        case StepKind::Seed:
        case StepKind::Threads:
        case StepKind::ListenState:
            m_pOutput->Problem(m_pRecorder->Now(), "'" + step.strText +
                                                       "' is a setup step: give it before the run "
                                                       "starts (at the top of a scenario file, or as an option)");
            return true;
        case StepKind::Device:
            ApplyBehavior(step.lstDevice.front(), step.patch);
            return true;
        case StepKind::Echo:
            m_pOutput->Echo(m_pRecorder->Now(), step.strEcho);
            return true;
        case StepKind::Sleep:
        case StepKind::WaitEvent:
        case StepKind::WaitSettled:
        case StepKind::WaitEnded:
        case StepKind::ExpectNone:
        case StepKind::ExpectResult:
        case StepKind::ExpectStatus:
            return RunWait(step);
        default:
            return RunOperation(step);
    }
}

void ConsoleRunner::FillVerdict(SummaryData* pSummary) const {
    pSummary->nExpectHeld = m_nHeld;
    pSummary->nExpectFailed = m_nFailed;
    pSummary->bCommand = m_config.bCommand;
    pSummary->nCallsFailed = m_nCallsFailed;
    pSummary->bInterrupted = m_nSignal.load() != 0;
    bool bFailed = m_nFailed > 0 || m_bProblem || m_nCallsFailed > 0;
    if (m_config.bCommand && !pSummary->total.AllWorked()) bFailed = true;
    pSummary->nExit = bFailed ? 1 : 0;
    // 128 + the signal, as a shell reports a command a signal ended: 130 for SIGINT, 143 for SIGTERM.
    if (m_nSignal.load() != 0) pSummary->nExit = 128 + m_nSignal.load();
}

SummaryData ConsoleRunner::SummarySoFar() const {
    SummaryData summary = m_pRecorder->Summary();
    FillVerdict(&summary);
    return summary;
}

RunTimeline ConsoleRunner::Timeline() const {
    return m_pRecorder ? m_pRecorder->Timeline() : RunTimeline();
}

RunInfo ConsoleRunner::Info() const {
    RunInfo info;
    info.strCommand = m_config.strCommand;
    info.strScript = m_config.strScript;
    info.dTimeScale = m_config.dTimeScale;
    info.nSeed = m_config.nSeed;
    info.nThreads = m_config.nThreads;
    info.nRegetMs = RegetPeriod();
    return info;
}

void ConsoleRunner::Interrupt(int nSignal) {
    m_nSignal.store(nSignal);
    if (m_pRecorder) m_pRecorder->Interrupt();
}

void ConsoleRunner::ClearInterrupt() {
    m_nSignal.store(0);
    if (m_pRecorder) m_pRecorder->ClearInterrupt();
}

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
        bAsked = bAsked || nResult >= 0;
    }
    if (!bAsked) return;
    // The stop results, for a short while: a second SIGINT ends the console at once.
    std::string strDetail;
    const int64_t nWaitMs = static_cast<int64_t>(2000.0 * m_config.dTimeScale);
    if (m_pRecorder->WaitSessions(true, nWaitMs, &strDetail) != TalkRecorder::WaitOutcome::Matched) {
        m_pOutput->Problem(m_pRecorder->Now(), "after the signal: " + strDetail);
    }
}

int ConsoleRunner::Finish() {
    if (!m_bStarted) return m_bProblem ? 1 : 0;
    m_bStarted = false;
    if (m_pTicker) m_pTicker->Stop();
    if (m_pComponent != nullptr) SettleFailedCall();
    if (m_pComponent != nullptr && m_nSignal.load() != 0) {
        m_pRecorder->ClearInterrupt();
        StopWhatRuns();
    }
    if (m_pComponent != nullptr) {
        const int64_t nTime = m_pRecorder->Now();
        Call(nTime, "DetachComponent", {}, m_pComponent->DetachComponent());
    }
    m_pSim.reset();  // ends the platform threads; nothing calls the recorder afterwards
    SummaryData summary = m_pRecorder->Summary();
    FillVerdict(&summary);
    m_pOutput->Summary(summary);
    m_finalSummary = summary;
    m_pTicker.reset();
    m_pInstance.reset();
    m_pComponent = nullptr;
    m_lstListener.clear();
    if (m_pClock) {
        Plexa::PlexaTime::SetClock(nullptr);
        m_pClock.reset();
    }
    return summary.nExit;
}

int ConsoleRunner::Run(const std::vector<Step>& lstStep) {
    if (Start()) {
        for (const Step& step : lstStep) {
            if (m_nSignal.load() != 0 || !Execute(step)) break;
        }
    }
    return Finish();
}

}  // namespace Console
