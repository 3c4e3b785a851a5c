#include "run/Recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "plexa/PlexaInterface.h"
#include "plexa/PlexaTime.h"
#include "text/Text.h"

namespace Console {

namespace {

using Clock = std::chrono::steady_clock;

std::string Plural(size_t nCount, const char* szOne, const char* szMany) {
    return std::to_string(nCount) + " " + (nCount == 1 ? szOne : szMany);
}

}  // namespace

TalkRecorder::TalkRecorder(IConsoleOutput* pOutput, double dTimeScale, bool bVerbose)
    : m_pOutput(pOutput),
      m_dTimeScale(dTimeScale > 0.0 ? dTimeScale : 1.0),
      m_bVerbose(bVerbose),
      m_nOriginMs(Plexa::PlexaTime::GetTime()) {}

int64_t TalkRecorder::Now() const { return Plexa::PlexaTime::GetTime() - m_nOriginMs; }

int64_t TalkRecorder::RealMs(int64_t nPlatformMs) const {
    return static_cast<int64_t>(std::ceil(static_cast<double>(nPlatformMs) / m_dTimeScale));
}

DeviceStats& TalkRecorder::StatsFor(const std::string& strDevice) {
    auto it = m_mapDeviceIndex.find(strDevice);
    if (it != m_mapDeviceIndex.end()) return m_lstStats[it->second];
    m_mapDeviceIndex[strDevice] = m_lstStats.size();
    m_lstStats.emplace_back();
    m_lstStats.back().strDevice = strDevice;
    return m_lstStats.back();
}

TalkRecorder::SessionTrack& TalkRecorder::Track(int32_t nSession, const std::string& strDevice) {
    auto it = m_mapSession.find(nSession);
    if (it != m_mapSession.end()) return it->second;
    SessionTrack& track = m_mapSession[nSession];
    track.strDevice = strDevice;
    m_mapLive[strDevice].insert(nSession);
    ++m_nPending;
    ++m_nNotEnded;
    return track;
}

void TalkRecorder::EndSession(int32_t nSession, int64_t nTimeMs, SessionEnd end, int32_t nCode) {
    auto it = m_mapSession.find(nSession);
    if (it == m_mapSession.end() || it->second.phase == Phase::Ended) return;
    if (it->second.phase == Phase::Pending) --m_nPending;
    --m_nNotEnded;
    it->second.phase = Phase::Ended;
    it->second.nEndMs = nTimeMs;
    it->second.end = end;
    it->second.nEndCode = nCode;
    auto live = m_mapLive.find(it->second.strDevice);
    if (live != m_mapLive.end()) {
        live->second.erase(nSession);
        if (live->second.empty()) m_mapLive.erase(live);
    }
}

void TalkRecorder::CountEvent(const ConsoleEvent& event) {
    DeviceStats& stats = StatsFor(event.strDevice);
    switch (event.kind) {
        case EventKind::StartResult: {
            SessionTrack& track = Track(event.nSession, event.strDevice);
            if (event.nRet == 0) {
                ++stats.nConfirmed;
                ++m_total.nConfirmed;
            } else {
                ++stats.nFailed;
                ++m_total.nFailed;
            }
            if (track.nResultMs < 0) {
                track.nResultMs = event.nTimeMs;
                track.nResult = event.nRet;
                if (track.nStartMs >= 0) {
                    stats.confirm.Add(track.nResultMs - track.nStartMs);
                    m_lstConfirmMs.push_back(track.nResultMs - track.nStartMs);
                }
            }
            if (event.nRet != 0) {
                EndSession(event.nSession, event.nTimeMs, SessionEnd::StartFailed, event.nRet);
            } else if (track.phase == Phase::Pending) {
                track.phase = Phase::Confirmed;
                --m_nPending;
            }
            break;
        }
        case EventKind::Timeout:
            ++stats.nTimedOut;
            ++m_total.nTimedOut;
            EndSession(event.nSession, event.nTimeMs, SessionEnd::TimedOut, 0);
            break;
        case EventKind::Interrupted:
            ++stats.nInterrupted;
            ++m_total.nInterrupted;
            EndSession(event.nSession, event.nTimeMs, SessionEnd::Interrupted, event.nRet);
            break;
        case EventKind::StopResult: {
            ++stats.nStopped;
            ++m_total.nStopped;
            if (event.nRet != 0) {
                ++stats.nStopFailed;
                ++m_total.nStopFailed;
            }
            // The stop result names only the device: it ends that device's oldest session that
            // the console asked to stop, else its oldest session.
            auto live = m_mapLive.find(event.strDevice);
            if (live == m_mapLive.end()) break;
            int32_t nChosen = *live->second.begin();
            for (int32_t nSession : live->second) {
                if (m_mapSession[nSession].nStopMs >= 0) {
                    nChosen = nSession;
                    break;
                }
            }
            // A stop result may come before the console has noted the stop request (a broadcast
            // of many cameras): NoteStopRequested then adds the latency.
            SessionTrack& chosen = m_mapSession[nChosen];
            chosen.nStopResultMs = event.nTimeMs;
            if (chosen.nStopMs >= 0) {
                stats.stop.Add(event.nTimeMs - chosen.nStopMs);
                m_lstStopMs.push_back(event.nTimeMs - chosen.nStopMs);
            }
            EndSession(nChosen, event.nTimeMs, event.nRet == 0 ? SessionEnd::Stopped : SessionEnd::StopFailed,
                       event.nRet);
            break;
        }
    }
}

void TalkRecorder::OnListenerEvent(ConsoleEvent event) {
    tesk::TeskStdGuard lock(&m_mutex);
    event.nTimeMs = Now();
    m_lstEvent.push_back(event);
    m_lstTaken.push_back(false);
    if (event.nListener == 1) CountEvent(event);
    m_pOutput->Event(event);
    m_cv.notify_all();
}

void TalkRecorder::OnPlatformEvent(const Sim::SimEvent& event) {
    PlatformNote note;
    switch (event.cmd) {
        case Plexa::PLEXA_CMD_TALK_EXCEPTION:
            note.strWhat = "talk exception";
            break;
        case Plexa::PLEXA_CMD_RTSP_DISCONNECT:
            note.strWhat = "RTSP disconnect";
            break;
        case Plexa::PLEXA_CMD_START_TALK:
            note.strWhat = "start result";
            break;
        case Plexa::PLEXA_CMD_STOP_TALK:
            note.strWhat = "stop result";
            break;
        default:
            note.strWhat = "message " + std::to_string(event.cmd);
            break;
    }
    const bool bOwnAccord =
        event.cmd == Plexa::PLEXA_CMD_TALK_EXCEPTION || event.cmd == Plexa::PLEXA_CMD_RTSP_DISCONNECT;
    if (!bOwnAccord && !m_bVerbose) return;
    note.strDevice = event.id;
    note.nSession = event.sessionId;
    note.nCode = event.retVal;
    tesk::TeskStdGuard lock(&m_mutex);
    note.nTimeMs = Now();
    m_pOutput->Platform(note);
}

void TalkRecorder::NoteDevicesNamed(const std::vector<std::string>& lstDevice) {
    tesk::TeskStdGuard lock(&m_mutex);
    for (const std::string& strDevice : lstDevice) StatsFor(strDevice);
}

void TalkRecorder::NoteStartAccepted(const std::string& strDevice, int32_t nSession, int64_t nCallMs) {
    tesk::TeskStdGuard lock(&m_mutex);
    DeviceStats& stats = StatsFor(strDevice);
    ++stats.nStarted;
    ++m_total.nStarted;
    SessionTrack& track = Track(nSession, strDevice);
    track.nStartMs = nCallMs;
    if (track.nResultMs >= 0) {  // the start result came before the console saw the request
        stats.confirm.Add(track.nResultMs - nCallMs);
        m_lstConfirmMs.push_back(track.nResultMs - nCallMs);
    }
    m_cv.notify_all();
}

void TalkRecorder::NoteStartRefused(const std::string& strDevice, int32_t nCode, int64_t nCallMs, bool bPrint) {
    tesk::TeskStdGuard lock(&m_mutex);
    ++StatsFor(strDevice).nRefused;
    ++m_total.nRefused;
    m_lstRefusal.push_back(RefusalRecord{strDevice, nCallMs, nCode});
    if (bPrint) m_pOutput->Platform(PlatformNote{nCallMs, "start refused", strDevice, -1, nCode});
}

void TalkRecorder::NoteStopRequested(int32_t nSession, int64_t nCallMs) {
    tesk::TeskStdGuard lock(&m_mutex);
    auto it = m_mapSession.find(nSession);
    if (it == m_mapSession.end() || it->second.nStopMs >= 0) return;
    SessionTrack& track = it->second;
    if (track.phase != Phase::Ended) {
        track.nStopMs = nCallMs;
    } else if (track.nStopResultMs >= 0) {  // its stop result came first
        track.nStopMs = nCallMs;
        StatsFor(track.strDevice).stop.Add(track.nStopResultMs - nCallMs);
        m_lstStopMs.push_back(track.nStopResultMs - nCallMs);
    }
}

void TalkRecorder::NoteStopRefused(const std::string& strDevice, int32_t nSession, int32_t nCode, int64_t nCallMs,
                                   bool bPrint) {
    tesk::TeskStdGuard lock(&m_mutex);
    // A refused stop ends the session at once: no stop result will come.
    EndSession(nSession, nCallMs, SessionEnd::StopRefused, nCode);
    ++StatsFor(strDevice).nStopFailed;
    ++m_total.nStopFailed;
    if (bPrint) m_pOutput->Platform(PlatformNote{nCallMs, "stop refused", strDevice, nSession, nCode});
    m_cv.notify_all();
}

std::optional<int32_t> TalkRecorder::LiveSession(const std::string& strDevice) const {
    tesk::TeskStdGuard lock(&m_mutex);
    auto it = m_mapLive.find(strDevice);
    if (it == m_mapLive.end()) return std::nullopt;
    return *it->second.begin();
}

TalkRecorder::WaitOutcome TalkRecorder::WaitForEvents(int nCount, const std::vector<EventMatcher>& lstMatch,
                                                      const std::vector<EventMatcher>& lstFailOn, int64_t nTimeoutMs,
                                                      std::string* pDetail) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(RealMs(nTimeoutMs));
    tesk::TeskStdLock lock(&m_mutex);
    std::vector<size_t> lstFound;
    size_t nScan = 0;
    for (;;) {
        if (m_bInterrupted) {
            *pDetail = "interrupted";
            return WaitOutcome::Interrupted;
        }
        for (; nScan < m_lstEvent.size(); ++nScan) {
            if (m_lstTaken[nScan]) continue;
            const ConsoleEvent& event = m_lstEvent[nScan];
            const bool bMatch =
                std::any_of(lstMatch.begin(), lstMatch.end(), [&](const EventMatcher& m) { return m.Matches(event); });
            if (bMatch) {
                lstFound.push_back(nScan);
                if (static_cast<int>(lstFound.size()) == nCount) {
                    for (size_t nIndex : lstFound) m_lstTaken[nIndex] = true;
                    return WaitOutcome::Matched;
                }
                continue;
            }
            const bool bFail = std::any_of(lstFailOn.begin(), lstFailOn.end(),
                                           [&](const EventMatcher& m) { return m.Matches(event); });
            if (bFail) {
                *pDetail = std::string(EventKindName(event.kind)) + " " + event.strDevice + " came at " +
                           FormatSeconds(event.nTimeMs) +
                           (event.kind == EventKind::Timeout ? "" : " with ret=" + std::to_string(event.nRet));
                return WaitOutcome::FailedOn;
            }
        }
        if (Clock::now() >= deadline) {
            *pDetail =
                (nCount > 1 ? "only " + std::to_string(lstFound.size()) + " of " + std::to_string(nCount) + " came"
                            : std::string("did not come")) +
                " within " + FormatSeconds(nTimeoutMs);
            return WaitOutcome::TimedOut;
        }
        lock.WaitUntil(m_cv, deadline);
    }
}

TalkRecorder::WaitOutcome TalkRecorder::Sleep(int64_t nMs, const std::vector<EventMatcher>& lstFailOn,
                                              std::string* pDetail) {
    const int64_t nTarget = Now() + nMs;
    tesk::TeskStdLock lock(&m_mutex);
    size_t nScan = 0;
    for (;;) {
        if (m_bInterrupted) {
            *pDetail = "interrupted";
            return WaitOutcome::Interrupted;
        }
        for (; nScan < m_lstEvent.size(); ++nScan) {
            const ConsoleEvent& event = m_lstEvent[nScan];
            if (m_lstTaken[nScan]) continue;
            for (const EventMatcher& matcher : lstFailOn) {
                if (!matcher.Matches(event)) continue;
                *pDetail = std::string(EventKindName(event.kind)) + " " + event.strDevice + " came at " +
                           FormatSeconds(event.nTimeMs);
                return WaitOutcome::FailedOn;
            }
        }
        const int64_t nLeft = nTarget - Now();
        if (nLeft <= 0) return WaitOutcome::Matched;
        lock.WaitFor(m_cv, std::chrono::milliseconds(std::max<int64_t>(1, RealMs(nLeft))));
    }
}

size_t TalkRecorder::SessionsIn(bool bEnded) const { return bEnded ? m_nNotEnded : m_nPending; }

TalkRecorder::WaitOutcome TalkRecorder::WaitSessions(bool bEnded, int64_t nTimeoutMs, std::string* pDetail) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(RealMs(nTimeoutMs));
    tesk::TeskStdLock lock(&m_mutex);
    lock.WaitUntil(m_cv, deadline,
                   [&]() TESK_REQUIRES(m_mutex) { return m_bInterrupted || SessionsIn(bEnded) == 0; });
    if (SessionsIn(bEnded) == 0) return WaitOutcome::Matched;
    if (m_bInterrupted) {
        *pDetail = "interrupted";
        return WaitOutcome::Interrupted;
    }
    std::string strDevices;
    size_t nListed = 0;
    for (const auto& entry : m_mapSession) {
        const bool bOpen = bEnded ? entry.second.phase != Phase::Ended : entry.second.phase == Phase::Pending;
        if (!bOpen) continue;
        if (nListed++ < 5) strDevices += (strDevices.empty() ? "" : ", ") + entry.second.strDevice;
    }
    if (nListed > 5) strDevices += ", ...";
    *pDetail = Plural(nListed, "session", "sessions") + (bEnded ? " still open" : " still waiting for a start result") +
               " after " + FormatSeconds(nTimeoutMs) + " (" + strDevices + ")";
    return WaitOutcome::TimedOut;
}

void TalkRecorder::Interrupt() {
    {
        tesk::TeskStdGuard lock(&m_mutex);
        m_bInterrupted = true;
    }
    m_cv.notify_all();
}

void TalkRecorder::ClearInterrupt() {
    tesk::TeskStdGuard lock(&m_mutex);
    m_bInterrupted = false;
}

bool TalkRecorder::IsInterrupted() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_bInterrupted;
}

size_t TalkRecorder::CountUntaken(const EventMatcher& matcher) const {
    tesk::TeskStdGuard lock(&m_mutex);
    size_t nCount = 0;
    for (size_t i = 0; i < m_lstEvent.size(); ++i) {
        if (!m_lstTaken[i] && matcher.Matches(m_lstEvent[i])) ++nCount;
    }
    return nCount;
}

std::string TalkRecorder::ProgressLine() const {
    tesk::TeskStdGuard lock(&m_mutex);
    // Only the counts that are not 0, so that the line stays short enough for one row.
    std::string strLine = "[" + FormatSeconds(Now()) + "] " + Plural(m_mapSession.size(), "session", "sessions");
    const std::pair<const char*, int64_t> lstCount[] = {{"confirmed", m_total.nConfirmed},
                                                        {"refused", m_total.nRefused},
                                                        {"failed", m_total.nFailed},
                                                        {"timed out", m_total.nTimedOut},
                                                        {"interrupted", m_total.nInterrupted},
                                                        {"stopped", m_total.nStopped},
                                                        {"open", static_cast<int64_t>(m_nNotEnded)}};
    const char* szSep = ": ";
    for (const auto& count : lstCount) {
        if (count.second == 0) continue;
        strLine += szSep + std::to_string(count.second) + " " + count.first;
        szSep = ", ";
    }
    return strLine;
}

size_t TalkRecorder::SessionCount() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_mapSession.size();
}

SummaryData TalkRecorder::Summary() const {
    tesk::TeskStdGuard lock(&m_mutex);
    SummaryData summary;
    summary.lstDevice = m_lstStats;
    for (const DeviceStats& stats : m_lstStats) summary.total.Merge(stats);
    summary.total.strDevice = "total";
    summary.lstConfirmMs = m_lstConfirmMs;
    std::sort(summary.lstConfirmMs.begin(), summary.lstConfirmMs.end());
    summary.lstStopMs = m_lstStopMs;
    std::sort(summary.lstStopMs.begin(), summary.lstStopMs.end());
    summary.nElapsedMs = Now();
    summary.nEvents = static_cast<int64_t>(m_lstEvent.size());
    return summary;
}

RunTimeline TalkRecorder::Timeline() const {
    tesk::TeskStdGuard lock(&m_mutex);
    RunTimeline timeline;
    timeline.lstDevice.reserve(m_lstStats.size());
    for (const DeviceStats& stats : m_lstStats) timeline.lstDevice.push_back(stats.strDevice);
    timeline.lstSession.reserve(m_mapSession.size());
    for (const auto& entry : m_mapSession) {
        const SessionTrack& track = entry.second;
        SessionRecord record;
        record.strDevice = track.strDevice;
        record.nSession = entry.first;
        record.nStartMs = track.nStartMs;
        record.nResultMs = track.nResultMs;
        record.nResult = track.nResult;
        record.nStopMs = track.nStopMs;
        record.nEndMs = track.nEndMs;
        record.end = track.end;
        record.nEndCode = track.nEndCode;
        timeline.lstSession.push_back(record);
    }
    timeline.lstRefusal = m_lstRefusal;
    return timeline;
}

}  // namespace Console
