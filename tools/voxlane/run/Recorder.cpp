// The recorder's intake: listener callbacks and platform deliveries as they come, the requests the
// runner noted, and the sessions they open and end.
#include "run/Recorder.h"

#include <cmath>

#include "plexa/PlexaInterface.h"
#include "plexa/PlexaTime.h"

namespace Console {

// A scale of zero or less becomes 1, because RealMs divides by it. The origin is read here, so
// recorded times count from the making of the recorder.
TalkRecorder::TalkRecorder(IConsoleOutput* pOutput, double dTimeScale, bool bVerbose)
    : m_pOutput(pOutput),
      m_dTimeScale(dTimeScale > 0.0 ? dTimeScale : 1.0),
      m_bVerbose(bVerbose),
      m_nOriginMs(Plexa::PlexaTime::GetTime()) {}

int64_t TalkRecorder::Now() const { return Plexa::PlexaTime::GetTime() - m_nOriginMs; }

// Rounds up, so that a short positive span does not shrink to nothing: 5 ms at a scale of 10 gives
// 1, not 0.
int64_t TalkRecorder::RealMs(int64_t nPlatformMs) const {
    return static_cast<int64_t>(std::ceil(static_cast<double>(nPlatformMs) / m_dTimeScale));
}

// Finds the device's entry or appends one; the index is the list's size before the append. The
// caller must hold m_mutex.
DeviceStats& TalkRecorder::StatsFor(const std::string& strDevice) {
    auto it = m_mapDeviceIndex.find(strDevice);
    if (it != m_mapDeviceIndex.end()) return m_lstStats[it->second];
    m_mapDeviceIndex[strDevice] = m_lstStats.size();
    m_lstStats.emplace_back();
    m_lstStats.back().strDevice = strDevice;
    return m_lstStats.back();
}

// Whichever comes first, the start's callback or the runner's note of the request, opens the
// session here as pending and live. The second finds it and changes no counter. A session that has
// already ended is returned as it is, so a late note cannot reopen it.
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

// The first end wins: an unknown or ended session is left alone, which keeps the counters from
// being lowered twice. A session that ends while pending leaves both counts, a confirmed one only
// the count of those not ended.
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
        // An empty set must go, because LiveSession and the stop result below read the first
        // element of any set they find.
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
            // Only the first result of a session sets its time and latency; a repeated one still
            // adds to the counts above.
            if (track.nResultMs < 0) {
                track.nResultMs = event.nTimeMs;
                track.nResult = event.nRet;
                // The confirm latency counts confirmations only.
                if (track.nStartMs >= 0 && event.nRet == 0) stats.confirm.Add(track.nResultMs - track.nStartMs);
            }
            if (event.nRet != 0) {
                // A confirmed session is no longer pending but still counts as not ended. A
                // confirmation for a session that has already ended changes no phase.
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
            // With sessions 5 and 7 live and a stop noted for 7 alone, 7 is chosen; with no stop
            // noted, it is 5, the first of the set.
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
            // Kept even when no request is known yet, since NoteStopRequested needs it to work out
            // the latency afterwards.
            chosen.nStopResultMs = event.nTimeMs;
            if (chosen.nStopMs >= 0) {
                stats.stop.Add(event.nTimeMs - chosen.nStopMs);
            }
            EndSession(nChosen, event.nTimeMs, event.nRet == 0 ? SessionEnd::Stopped : SessionEnd::StopFailed,
                       event.nRet);
            break;
        }
    }
}

// The time is taken under the lock, so events are stored and printed in time order. Each event
// gets an entry in m_lstTaken at the same position, and the two lists must grow together.
void TalkRecorder::OnListenerEvent(ConsoleEvent event) {
    tesk::TeskStdGuard lock(&m_mutex);
    event.nTimeMs = Now();
    m_lstEvent.push_back(event);
    m_lstTaken.push_back(false);
    // Added listeners report the same talks again, so only the console's own one feeds the
    // statistics and sessions.
    if (event.nListener == 1) CountEvent(event);
    m_pOutput->Event(event);
    m_cv.notify_all();
}

// Only prints: counts and sessions come from the listener and the noted requests, so a delivery
// seen here is not counted twice.
void TalkRecorder::OnPlatformEvent(const PlatformEvent& event) {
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
    // Exceptions and disconnects are shown in any case; other messages only in verbose mode, since
    // the listener's events already tell of them.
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

// Usually runs after the call has returned, so the session's confirmation, or even its end, may
// already be recorded.
void TalkRecorder::NoteStartAccepted(const std::string& strDevice, int32_t nSession, int64_t nCallMs) {
    tesk::TeskStdGuard lock(&m_mutex);
    DeviceStats& stats = StatsFor(strDevice);
    ++stats.nStarted;
    ++m_total.nStarted;
    SessionTrack& track = Track(nSession, strDevice);
    track.nStartMs = nCallMs;
    if (track.nResultMs >= 0 && track.nResult == 0) {  // the confirmation came before the console saw the request
        stats.confirm.Add(track.nResultMs - nCallMs);
    }
    m_cv.notify_all();
}

void TalkRecorder::NoteStartRefused(const std::string& strDevice, int32_t nCode, int64_t nCallMs, bool bPrint) {
    tesk::TeskStdGuard lock(&m_mutex);
    ++StatsFor(strDevice).nRefused;
    ++m_total.nRefused;
    // A refused start has no session to track, so it is kept in a list of its own and printed with
    // session -1.
    m_lstRefusal.push_back(RefusalRecord{strDevice, nCallMs, nCode});
    if (bPrint) m_pOutput->Platform(PlatformNote{nCallMs, "start refused", strDevice, -1, nCode});
}

void TalkRecorder::NoteStopRequested(int32_t nSession, int64_t nCallMs) {
    tesk::TeskStdGuard lock(&m_mutex);
    auto it = m_mapSession.find(nSession);
    // The first request's time stands; a repeated stop does not shorten the latency.
    if (it == m_mapSession.end() || it->second.nStopMs >= 0) return;
    SessionTrack& track = it->second;
    if (track.phase != Phase::Ended) {
        track.nStopMs = nCallMs;
    } else if (track.nStopResultMs >= 0) {  // its stop result came first
        track.nStopMs = nCallMs;
        StatsFor(track.strDevice).stop.Add(track.nStopResultMs - nCallMs);
    }
}

void TalkRecorder::NoteStopRefused(const std::string& strDevice, int32_t nSession, int32_t nCode, int64_t nCallMs,
                                   bool bPrint) {
    tesk::TeskStdGuard lock(&m_mutex);
    // A refused stop ends the session at once: no stop result will come. A session that had
    // already ended (its start failed: a platform may refuse to stop what it no longer holds)
    // had nothing to stop, and its refusal is no failed stop.
    auto it = m_mapSession.find(nSession);
    // Must be read before EndSession, which would make the session look ended in every case. An
    // unknown session counts as not ended, so its refusal is a failed stop.
    const bool bEnded = it != m_mapSession.end() && it->second.phase == Phase::Ended;
    EndSession(nSession, nCallMs, SessionEnd::StopRefused, nCode);
    if (!bEnded) {
        ++StatsFor(strDevice).nStopFailed;
        ++m_total.nStopFailed;
    }
    if (bPrint) m_pOutput->Platform(PlatformNote{nCallMs, "stop refused", strDevice, nSession, nCode});
    m_cv.notify_all();
}

// Gives the device's first live session, pending ones included, or nothing when it has none. The
// answer can be out of date once the lock is released, as callbacks may end the session.
std::optional<int32_t> TalkRecorder::LiveSession(const std::string& strDevice) const {
    tesk::TeskStdGuard lock(&m_mutex);
    auto it = m_mapLive.find(strDevice);
    if (it == m_mapLive.end()) return std::nullopt;
    return *it->second.begin();
}

}  // namespace Console
