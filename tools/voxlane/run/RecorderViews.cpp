// What the recorder shows of the run: the progress line, the summary and the timeline.
#include "run/Recorder.h"

#include <algorithm>

#include "text/Text.h"

namespace Console {

// Builds the line from m_total, which is kept up to date per callback, so a tick does not walk the
// device rows. The counts overlap: a session that was confirmed and then stopped is in both, so
// they need not add up to the number of sessions.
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
    // The first count shown follows a colon and later ones a comma, as in ": 2 confirmed, 1 open".
    // If all counts are zero, no separator is written.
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
    // Ended sessions stay in the map, so this number does not fall during a run.
    return m_mapSession.size();
}

size_t TalkRecorder::DeviceCount() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_lstStats.size();
}

SummaryData TalkRecorder::Summary() const {
    tesk::TeskStdGuard lock(&m_mutex);
    SummaryData summary;
    summary.lstDevice = m_lstStats;
    for (DeviceStats& stats : summary.lstDevice) {
        summary.total.Merge(stats);
        stats.confirm.Sort();
        stats.stop.Sort();
    }
    summary.total.strDevice = "total";
    summary.total.confirm.Sort();
    summary.total.stop.Sort();
    summary.nElapsedMs = Now();
    summary.nEvents = static_cast<int64_t>(m_lstEvent.size());
    return summary;
}

// Devices come in the order of their rows, sessions by rising number, as the map holds them. A
// time of -1 is passed on unchanged and means that the step has not been recorded.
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
