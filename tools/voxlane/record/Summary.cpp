/*
 * Gathers latency samples and talk counts, merges them into totals and picks percentiles from
 * them. Add and Merge append samples in arrival order, so Sort must run after the last of them and
 * before PercentileMs.
 */
#include "record/Summary.h"

#include <algorithm>
#include <cmath>

namespace Console {

void LatencyStats::Add(int64_t nMs) {
    // The first sample sets both bounds; compared with the initial 0, a minimum of positive
    // samples would stay 0.
    nMinMs = nCount == 0 ? nMs : std::min(nMinMs, nMs);
    nMaxMs = nCount == 0 ? nMs : std::max(nMaxMs, nMs);
    nSumMs += nMs;
    ++nCount;
    lstMs.push_back(nMs);
}

void LatencyStats::Sort() { std::sort(lstMs.begin(), lstMs.end()); }

int64_t LatencyStats::PercentileMs(double dShare) const { return Percentile(lstMs, dShare); }

void LatencyStats::Merge(const LatencyStats& other) {
    if (other.nCount == 0) return;
    lstMs.insert(lstMs.end(), other.lstMs.begin(), other.lstMs.end());
    // nCount must still be the old count here, so it is raised last.
    nMinMs = nCount == 0 ? other.nMinMs : std::min(nMinMs, other.nMinMs);
    nMaxMs = nCount == 0 ? other.nMaxMs : std::max(nMaxMs, other.nMaxMs);
    nSumMs += other.nSumMs;
    nCount += other.nCount;
}

// strDevice is left alone, so a total keeps its own name.
void DeviceStats::Merge(const DeviceStats& other) {
    nStarted += other.nStarted;
    nRefused += other.nRefused;
    nConfirmed += other.nConfirmed;
    nFailed += other.nFailed;
    nTimedOut += other.nTimedOut;
    nInterrupted += other.nInterrupted;
    nStopped += other.nStopped;
    nStopFailed += other.nStopFailed;
    confirm.Merge(other.confirm);
    stop.Merge(other.stop);
}

const char* SessionEndName(SessionEnd end) {
    switch (end) {
        case SessionEnd::Open:
            return "open";
        case SessionEnd::Stopped:
            return "stopped";
        case SessionEnd::StopFailed:
            return "stop failed";
        case SessionEnd::StopRefused:
            return "stop refused";
        case SessionEnd::StartFailed:
            return "start failed";
        case SessionEnd::TimedOut:
            return "timed out";
        case SessionEnd::Interrupted:
            return "interrupted";
    }
    return "?";
}

int64_t Percentile(const std::vector<int64_t>& lstSorted, double dShare) {
    if (lstSorted.empty()) return 0;
    // Nearest rank: for 10 samples and 0.95, 9.5 rounds up to rank 10, index 9. A share of 0 gives
    // the first sample, and one above 1 the last.
    const double dRank = std::ceil(dShare * static_cast<double>(lstSorted.size()));
    size_t nIndex = dRank < 1.0 ? 0 : static_cast<size_t>(dRank) - 1;
    if (nIndex >= lstSorted.size()) nIndex = lstSorted.size() - 1;
    return lstSorted[nIndex];
}

}  // namespace Console
