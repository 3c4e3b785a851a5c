// TalkRecorder: the console's record of a run. It keeps every listener callback in arrival
// order, follows each session from its accepted start to its end, counts per device, prints
// each callback as it arrives and lets the main thread wait for callbacks.
//
// Waiting: each callback can satisfy one wait or expectation; a wait takes the earliest
// callbacks that match and that no earlier wait took. Waits sleep on m_cv, which every
// recorded callback signals; they never poll.
//
// Times: platform milliseconds since the recorder was made (PlexaTime). Timeouts and sleeps
// are given in platform time and waited for in real time, divided by the time scale.
//
// Interrupts: Interrupt (any thread: the console's signal watcher) ends the waits and sleeps
// running or starting before the next ClearInterrupt with WaitOutcome::Interrupted.
//
// Threads: OnListenerEvent runs on the component's worker thread (it only records, prints and
// signals: it never waits for the main thread); OnPlatformEvent on the platform's threads; the
// Note*, Wait*, Sleep and query members on the console's main thread; ProgressLine on the
// progress ticker. m_mutex guards every member below it; the output is called with m_mutex held
// (lock order: m_mutex, then the output's own lock). Nothing here calls the component.
//
// Its members are defined by concern: Recorder.cpp (the intake of callbacks and requests),
// RecorderWaits.cpp (the waits), RecorderViews.cpp (progress line, summary, timeline).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "output/Output.h"
#include "record/Event.h"
#include "record/Summary.h"
#include "run/Backend.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Console {

class TalkRecorder {
public:
    TalkRecorder(IConsoleOutput* pOutput, double dTimeScale, bool bVerbose);
    TalkRecorder(const TalkRecorder&) = delete;
    TalkRecorder& operator=(const TalkRecorder&) = delete;

    // Platform time since the recorder was made.
    int64_t Now() const;

    // --- Worker and platform threads
    void OnListenerEvent(ConsoleEvent event);
    void OnPlatformEvent(const PlatformEvent& event);

    // --- Main thread: what the platform made of the console's requests
    // The devices a step names, in its order: the summary's rows follow the order in which the
    // devices were first named, whatever the order of their callbacks.
    void NoteDevicesNamed(const std::vector<std::string>& lstDevice);
    void NoteStartAccepted(const std::string& strDevice, int32_t nSession, int64_t nCallMs);
    void NoteStartRefused(const std::string& strDevice, int32_t nCode, int64_t nCallMs, bool bPrint);
    void NoteStopRequested(int32_t nSession, int64_t nCallMs);
    void NoteStopRefused(const std::string& strDevice, int32_t nSession, int32_t nCode, int64_t nCallMs, bool bPrint);
    // The device's oldest session that has not ended.
    std::optional<int32_t> LiveSession(const std::string& strDevice) const;

    enum class WaitOutcome { Matched, FailedOn, TimedOut, Interrupted };
    // Until nCount callbacks matching one of lstMatch came (they are then taken), a callback
    // matching one of lstFailOn came first, or nTimeoutMs passed. *pDetail says what happened.
    WaitOutcome WaitForEvents(int nCount, const std::vector<EventMatcher>& lstMatch,
                              const std::vector<EventMatcher>& lstFailOn, int64_t nTimeoutMs, std::string* pDetail);
    // Sleeps nMs, or less when a callback matching lstFailOn comes (FailedOn).
    WaitOutcome Sleep(int64_t nMs, const std::vector<EventMatcher>& lstFailOn, std::string* pDetail);
    // Until every accepted start has its outcome (bEnded false) or every session ended (true).
    WaitOutcome WaitSessions(bool bEnded, int64_t nTimeoutMs, std::string* pDetail);
    // Ends the waits (any thread); they give Interrupted until ClearInterrupt.
    void Interrupt();
    void ClearInterrupt();
    bool IsInterrupted() const;
    // Callbacks matching that no wait took.
    size_t CountUntaken(const EventMatcher& matcher) const;

    std::string ProgressLine() const;
    size_t SessionCount() const;
    // The devices named or heard of so far (the summary's rows).
    size_t DeviceCount() const;
    SummaryData Summary() const;
    // Every session and refusal so far, for the report.
    RunTimeline Timeline() const;

private:
    enum class Phase { Pending, Confirmed, Ended };
    struct SessionTrack {
        std::string strDevice;
        Phase phase = Phase::Pending;
        int64_t nStartMs = -1;       // when the console asked for it
        int64_t nResultMs = -1;      // when its start result came
        int32_t nResult = 0;         // the start result's code
        int64_t nStopMs = -1;        // when the console asked to stop it
        int64_t nStopResultMs = -1;  // when its stop result came (it may come before the request is noted)
        int64_t nEndMs = -1;
        SessionEnd end = SessionEnd::Open;
        int32_t nEndCode = 0;
    };

    DeviceStats& StatsFor(const std::string& strDevice) TESK_REQUIRES(m_mutex);
    SessionTrack& Track(int32_t nSession, const std::string& strDevice) TESK_REQUIRES(m_mutex);
    void EndSession(int32_t nSession, int64_t nTimeMs, SessionEnd end, int32_t nCode) TESK_REQUIRES(m_mutex);
    void CountEvent(const ConsoleEvent& event) TESK_REQUIRES(m_mutex);
    // Sessions still waiting for their start's outcome (false) or not ended (true).
    size_t SessionsIn(bool bEnded) const TESK_REQUIRES(m_mutex);
    int64_t RealMs(int64_t nPlatformMs) const;

    IConsoleOutput* const m_pOutput;
    const double m_dTimeScale;
    const bool m_bVerbose;
    const int64_t m_nOriginMs;

    mutable tesk::TeskStdMutex m_mutex;
    std::condition_variable m_cv;  // signalled with every recorded callback
    std::vector<ConsoleEvent> m_lstEvent TESK_GUARDED_BY(m_mutex);
    std::vector<bool> m_lstTaken TESK_GUARDED_BY(m_mutex);  // per event: a wait took it
    std::map<int32_t, SessionTrack> m_mapSession TESK_GUARDED_BY(m_mutex);
    std::map<std::string, std::set<int32_t>> m_mapLive TESK_GUARDED_BY(m_mutex);  // device: sessions not ended
    std::map<std::string, size_t> m_mapDeviceIndex TESK_GUARDED_BY(m_mutex);
    std::vector<DeviceStats> m_lstStats TESK_GUARDED_BY(m_mutex);
    DeviceStats m_total TESK_GUARDED_BY(m_mutex);
    size_t m_nPending TESK_GUARDED_BY(m_mutex) = 0;  // sessions whose start has no outcome yet
    size_t m_nNotEnded TESK_GUARDED_BY(m_mutex) = 0;
    std::vector<RefusalRecord> m_lstRefusal TESK_GUARDED_BY(m_mutex);
    bool m_bInterrupted TESK_GUARDED_BY(m_mutex) = false;
};

}  // namespace Console
