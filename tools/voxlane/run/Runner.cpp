#include "run/Runner.h"

#include <csignal>
#include <utility>

#include "run/Settings.h"
#include "run/SimBackend.h"

namespace Console {

ConsoleRunner::ConsoleRunner(const RunConfig& config, IConsoleOutput* pOutput, ConsoleLog* pLog,
                             std::unique_ptr<IPlatformBackend> pBackend)
    : m_config(config), m_pOutput(pOutput), m_pLog(pLog), m_pBackend(std::move(pBackend)) {
    if (!m_pBackend) m_pBackend = std::make_unique<SimBackend>(m_config);
}

ConsoleRunner::~ConsoleRunner() {
    // A run that was started but not finished is still detached and summed up here. Finish clears
    // m_bStarted, so this does not run it twice.
    if (m_bStarted) Finish();
}

int32_t ConsoleRunner::RegetPeriod() const { return RegetPeriodOf(m_config); }

std::string ConsoleRunner::Where(const Step& step) const {
    return step.nLine > 0 ? "line " + std::to_string(step.nLine) + ": " : "";
}

bool ConsoleRunner::Start() {
    m_bStarted = true;
    if (m_config.dTimeScale != 1.0) {
        m_pClock = std::make_unique<Plexa::PlexaScaledClock>(m_config.dTimeScale);
        Plexa::PlexaTime::SetClock(m_pClock.get());
    }
    {
        auto pRecorder = std::make_unique<TalkRecorder>(m_pOutput, m_config.dTimeScale, m_config.bVerbose);
        tesk::TeskStdGuard lock(&m_interruptMutex);  // a signal may come meanwhile
        m_pRecorder = std::move(pRecorder);
        if (m_nSignal.load() != 0) m_pRecorder->Interrupt();
    }
    if (m_pLog != nullptr) m_pLog->SetOrigin(Plexa::PlexaTime::GetTime() - m_pRecorder->Now());

    TalkRecorder* pRecorder = m_pRecorder.get();
    std::string strError;
    if (!m_pBackend->Start([pRecorder](const PlatformEvent& event) { pRecorder->OnPlatformEvent(event); },
                           &strError)) {
        m_pOutput->Header(Info());
        m_pOutput->Problem(m_pRecorder->Now(), "the platform could not start: " + strError);
        m_bProblem = true;
        return false;
    }
    for (const DeviceBehaviorRule& rule : m_config.lstBehavior) {
        if (!ApplyBehavior(rule.strDevice, rule.patch)) {
            m_pOutput->Header(Info());
            m_bProblem = true;
            return false;
        }
    }

    m_pOutput->Header(Info());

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
    const int nInit = m_pComponent->Init(m_pBackend->Platform());
    Call(nTime, "Init", {}, nInit);
    if (nInit < 0) {
        m_pOutput->Problem(m_pRecorder->Now(), "Init failed with " + std::to_string(nInit));
        m_bProblem = true;
        return false;
    }
    m_pBackend->Bound();
    m_lstListener.push_back(std::make_unique<ConsoleListener>(m_pRecorder.get(), 1));
    nTime = m_pRecorder->Now();
    Call(nTime, "AddListen", {{"state", std::to_string(m_config.nListenState)}},
         m_pComponent->AddListen(m_lstListener.back().get(), m_config.nListenState));
    if (m_config.bProgress && m_pOutput->WantsProgress()) {
        m_pTicker = std::make_unique<ProgressTicker>(m_pRecorder.get(), m_pOutput);
    }
    return true;
}

bool ConsoleRunner::ApplyBehavior(const std::string& strDevice, const BehaviorPatch& patch) {
    std::string strError;
    if (m_pBackend->ApplyBehavior(strDevice, patch, &strError)) return true;
    m_pOutput->Problem(m_pRecorder->Now(), strError);
    return false;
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
            if (ApplyBehavior(step.lstDevice.front(), step.patch)) return true;
            m_bProblem = true;
            return !step.bAbortOnFail;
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
    pSummary->strCommand = m_config.strCommand;
    pSummary->bCommand = m_config.bCommand;
    pSummary->nCallsFailed = m_nCallsFailed;
    pSummary->bInterrupted = m_nSignal.load() != 0;
    pSummary->nCancelled = m_nCancelled;
    pSummary->nBadLines = m_nBadLines;
    bool bFailed = m_nFailed > 0 || m_bProblem || m_nCallsFailed > 0;
    if (m_config.bCommand && !pSummary->total.AllWorked()) bFailed = true;
    pSummary->nExit = bFailed ? 1 : 0;
    // A line of the shell that was no step is bad usage, as a bad line of a scenario file is.
    if (m_nBadLines > 0) pSummary->nExit = 2;
    // 128 + the signal, as a shell reports a command a signal ended: 130 for SIGINT, 143 for
    // SIGTERM; in the shell a step a SIGINT cancelled leaves the run unchecked: 130 too.
    if (m_nCancelled > 0) pSummary->nExit = 128 + SIGINT;
    if (m_nSignal.load() != 0) pSummary->nExit = 128 + m_nSignal.load();
}

SummaryData ConsoleRunner::SummarySoFar() const {
    SummaryData summary = m_pRecorder->Summary();
    summary.lstAudio = m_pBackend->Audio();
    FillVerdict(&summary);
    return summary;
}

RunTimeline ConsoleRunner::Timeline() const {
    // Finish keeps the recorder, which is why this still works after it; before Start the timeline
    // is empty.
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
    m_pBackend->Describe(&info);
    return info;
}

void ConsoleRunner::Interrupt(int nSignal) {
    tesk::TeskStdGuard lock(&m_interruptMutex);
    m_nSignal.store(nSignal);
    if (m_pRecorder) m_pRecorder->Interrupt();
}

void ConsoleRunner::ClearInterrupt() {
    tesk::TeskStdGuard lock(&m_interruptMutex);
    m_nSignal.store(0);
    if (m_pRecorder) m_pRecorder->ClearInterrupt();
}

int ConsoleRunner::Finish() {
    if (!m_bStarted) return m_bProblem ? 1 : 0;
    m_bStarted = false;
    if (m_pTicker) m_pTicker->Stop();
    if (m_pComponent != nullptr) SettleFailedCall();
    if (m_pComponent != nullptr && m_nSignal.load() != 0) {
        {
            tesk::TeskStdGuard lock(&m_interruptMutex);
            m_pRecorder->ClearInterrupt();
        }
        StopWhatRuns();
    }
    if (m_pComponent != nullptr) {
        const int64_t nTime = m_pRecorder->Now();
        Call(nTime, "DetachComponent", {}, m_pComponent->DetachComponent());
    }
    m_pBackend->Stop();  // ends the platform threads; nothing calls the recorder afterwards
    SummaryData summary = m_pRecorder->Summary();
    summary.lstAudio = m_pBackend->Audio();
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
            // Checked before each step, so a signal during Start lets no step run.
            if (m_nSignal.load() != 0 || !Execute(step)) break;
        }
    }
    return Finish();
}

}  // namespace Console
