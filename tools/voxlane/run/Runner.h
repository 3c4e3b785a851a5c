// ConsoleRunner: one run of the console. It starts the run's platform (run/Backend.h: the
// simulated platform in live mode unless the caller hands in another), loads the component the
// way an application does (CVoxlaneInstance, Init, AddListen), runs steps against it, and at the
// end detaches, takes the platform down and prints the summary.
//
// Time scale: the platform clock (PlexaTime) runs dTimeScale times faster for the whole run;
// the component is unchanged. Its re-get timer counts real milliseconds, so unless the user set
// a period, the runner sets SetReGetStreamTime to 5000 / dTimeScale.
//
// Failed calls: a step whose call fails (a negative result) fails the run, unless the steps
// right after it are "expect result" steps, which then decide. "expect result" looks only at
// the step just run.
//
// Waits without a timeout of their own wait DefaultTimeoutMs (run/Settings.h) for the devices
// named so far; a wait that times out says which option waits longer.
//
// Interrupts: Interrupt (any thread: the signal watcher) ends the running wait or sleep at once.
// In a run (Run) no further step starts, and Finish stops whatever still runs (StopTalk,
// StopBroadCast, StopDevToDevTalk) before it detaches and marks the summary as interrupted. The
// shell instead takes back a SIGINT with ClearInterrupt and goes on with its next line.
//
// Threads: every member but Interrupt on the console's main thread, one at a time. The
// listeners and the platform observer run on the component's and the platform's threads and
// reach only the recorder. The runner never holds a lock of its own while it calls the
// component.
//
// Its members are defined by concern: Runner.cpp (set-up, steps, the end), Operations.cpp (the
// component's calls), Expectations.cpp (waits and expectations).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/Log.h"
#include "output/Output.h"
#include "plexa/PlexaTime.h"
#include "run/Backend.h"
#include "run/Listener.h"
#include "run/ProgressTicker.h"
#include "run/Recorder.h"
#include "run/Settings.h"
#include "scenario/DeviceBehaviorRule.h"
#include "scenario/Step.h"
#include "tesk/TeskStdMutex.h"
#include "voxlane/Voxlane.h"

namespace Console {

class ConsoleRunner {
public:
    // pBackend: the run's platform; null makes the simulated one from the configuration.
    ConsoleRunner(const RunConfig& config, IConsoleOutput* pOutput, ConsoleLog* pLog,
                  std::unique_ptr<IPlatformBackend> pBackend = nullptr);
    ~ConsoleRunner();
    ConsoleRunner(const ConsoleRunner&) = delete;
    ConsoleRunner& operator=(const ConsoleRunner&) = delete;

    // Sets everything up; false when the component could not be loaded or bound.
    bool Start();
    // Runs one step. False when the run should end here (a step marked bAbortOnFail failed).
    bool Execute(const Step& step);
    // Detaches, takes the platform down, prints the summary; gives the exit code (0 or 1).
    int Finish();
    // Start, every step, Finish.
    int Run(const std::vector<Step>& lstStep);

    // The summary so far (the shell's "summary").
    SummaryData SummarySoFar() const;
    // The summary Finish printed.
    const SummaryData& FinalSummary() const { return m_finalSummary; }
    // Every session of the run (for the report; also after Finish).
    RunTimeline Timeline() const;
    RunInfo Info() const;
    // What the platform could not write (its audio files), as (where, why); complete after Finish.
    std::vector<std::pair<std::string, std::string>> PlatformWriteErrors() const { return m_pBackend->WriteErrors(); }

    // Any thread: a signal asks the run to end (nSignal: SIGINT, SIGTERM). Ends the running
    // wait; later waits end at once until ClearInterrupt.
    void Interrupt(int nSignal);
    // The signal of the last Interrupt since ClearInterrupt, 0 for none.
    int InterruptSignal() const { return m_nSignal.load(); }
    // The shell, once it has cancelled the step that ran.
    void ClearInterrupt();
    // The shell read a line that is no step: the run's verdict is bad usage.
    void NoteBadLine() { ++m_nBadLines; }

private:
    // False (with a problem printed) where the platform has no behaviours.
    bool ApplyBehavior(const std::string& strDevice, const BehaviorPatch& patch);
    void Call(int64_t nTimeMs, const char* szOp, KeyValues lstArg, int64_t nResult, KeyValues lstOut = {});
    // Tells the recorder what the platform made of the requests since the last look.
    void ScanRequests(int64_t nCallMs, bool bPrintRefusals);
    void Expectation(const Step& step, bool bHeld, const std::string& strDetail);
    int64_t TimeoutFor(const Step& step) const;
    // What a wait's timed-out message adds: the option that waits longer.
    std::string TimeoutHint() const;
    bool RunOperation(const Step& step);
    bool RunWait(const Step& step);
    int32_t RegetPeriod() const;
    void FillVerdict(SummaryData* pSummary) const;
    // The failed call of the step before, when no "expect result" took it: the run fails.
    void SettleFailedCall();
    // After a signal: stops the talk, broadcast and device-to-device talks that still run.
    void StopWhatRuns();
    std::string Where(const Step& step) const;

    const RunConfig m_config;
    IConsoleOutput* const m_pOutput;
    ConsoleLog* const m_pLog;

    std::unique_ptr<Plexa::PlexaScaledClock> m_pClock;
    std::unique_ptr<TalkRecorder> m_pRecorder;
    std::unique_ptr<IPlatformBackend> m_pBackend;
    std::unique_ptr<Orvo::CVoxlaneInstance> m_pInstance;
    Orvo::IVoxlaneComponent* m_pComponent = nullptr;
    std::vector<std::unique_ptr<ConsoleListener>> m_lstListener;
    std::unique_ptr<ProgressTicker> m_pTicker;

    std::optional<int64_t> m_nLastResult;  // the result of the step just run, if it made a call
    std::optional<Step> m_failedCall;      // a step whose call failed, until the next step says whether it should have
    std::map<std::string, int32_t> m_mapTalkType;  // talks started: camera, talk type
    std::vector<std::pair<std::string, std::string>> m_lstD2d;  // device-to-device talks started
    std::atomic<int> m_nSignal{0};
    // Makes an Interrupt (its signal, then the recorder's mark) whole against a clear of both: a
    // clear between the two would leave the mark set, and the stops after a signal would not wait.
    tesk::TeskStdMutex m_interruptMutex;
    int m_nHeld = 0;
    int m_nFailed = 0;
    int m_nCallsFailed = 0;
    int m_nCancelled = 0;  // steps a signal cut short
    int m_nBadLines = 0;
    SummaryData m_finalSummary;
    bool m_bProblem = false;  // a step could not run, or the set-up failed
    bool m_bStarted = false;
};

}  // namespace Console
