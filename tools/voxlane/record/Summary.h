// The numbers of a run: per device and in total, what happened to its talks, and the verdicts.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Console {

// Latencies in platform ms: every sample, so that a device row and the total give the same
// figures (count, min, average, p50, p95, max).
struct LatencyStats {
    int64_t nCount = 0;
    int64_t nSumMs = 0;
    int64_t nMinMs = 0;
    int64_t nMaxMs = 0;
    std::vector<int64_t> lstMs;  // every sample; in order once Sort() ran

    void Add(int64_t nMs);
    void Merge(const LatencyStats& other);
    void Sort();
    double AverageMs() const { return nCount > 0 ? static_cast<double>(nSumMs) / static_cast<double>(nCount) : 0.0; }
    // The value below which the share (0..1) of the samples lies (after Sort); 0 for none.
    int64_t PercentileMs(double dShare) const;
};

struct DeviceStats {
    std::string strDevice;
    int64_t nStarted = 0;      // start requests the platform accepted
    int64_t nRefused = 0;      // start requests the platform refused at once
    int64_t nConfirmed = 0;    // OnTalkStartResult with 0
    int64_t nFailed = 0;       // OnTalkStartResult with another code
    int64_t nTimedOut = 0;     // OnTalkTimeout
    int64_t nInterrupted = 0;  // OnTalkInterrupted
    int64_t nStopped = 0;      // OnTalkStopResult
    int64_t nStopFailed = 0;   // OnTalkStopResult with a code other than 0, or a stop refused at once
    LatencyStats confirm;      // start request to OnTalkStartResult with 0 (confirmations only)
    LatencyStats stop;         // stop request to OnTalkStopResult

    void Merge(const DeviceStats& other);
    // Nothing went wrong: no refusal, failed start, timeout, interruption or failed stop.
    bool AllWorked() const {
        return nRefused == 0 && nFailed == 0 && nTimedOut == 0 && nInterrupted == 0 && nStopFailed == 0;
    }
};

// The audio a platform moved for one device, in seconds of 8000 Hz mono.
struct DeviceAudio {
    std::string strDevice;
    double dSentSeconds = 0.0;      // to the device (its backchannel)
    double dReceivedSeconds = 0.0;  // from the device (its microphone)
};

struct SummaryData {
    std::vector<DeviceStats> lstDevice;  // in the order the devices first appeared
    std::vector<DeviceAudio> lstAudio;   // per device, where the platform moves audio (else empty)
    DeviceStats total;  // its latencies hold every sample of the run, in order
    int64_t nElapsedMs = 0;             // platform time of the whole run
    int64_t nEvents = 0;                // listener callbacks of every listener
    int nExpectHeld = 0;
    int nExpectFailed = 0;
    std::string strCommand;  // talk, broadcast, d2d, run, shell
    bool bCommand = false;   // a talk, broadcast or d2d command: the talks themselves decide
    int nCallsFailed = 0;   // steps whose call failed with no expectation that it should
    bool bInterrupted = false;  // a signal ended the run (SIGINT, SIGTERM)
    int nCancelled = 0;         // the shell's steps that a SIGINT cut short: neither held nor failed
    int nBadLines = 0;          // the shell's lines that were not steps (not run)
    int nExit = 0;
};

// How a session ended, for the report's timeline.
enum class SessionEnd { Open, Stopped, StopFailed, StopRefused, StartFailed, TimedOut, Interrupted };
const char* SessionEndName(SessionEnd end);

// One session from its start request to its end.
struct SessionRecord {
    std::string strDevice;
    int32_t nSession = 0;
    int64_t nStartMs = -1;   // the start request (-1: never seen, the result came first)
    int64_t nResultMs = -1;  // OnTalkStartResult
    int32_t nResult = 0;
    int64_t nStopMs = -1;  // the stop request
    int64_t nEndMs = -1;
    SessionEnd end = SessionEnd::Open;
    int32_t nEndCode = 0;
};

// A start the platform refused at once.
struct RefusalRecord {
    std::string strDevice;
    int64_t nTimeMs = 0;
    int32_t nCode = 0;
};

struct RunTimeline {
    std::vector<std::string> lstDevice;  // in the summary's order
    std::vector<SessionRecord> lstSession;
    std::vector<RefusalRecord> lstRefusal;
};

// The value below which the given share (0..1) of the sorted samples lies; 0 for none.
int64_t Percentile(const std::vector<int64_t>& lstSorted, double dShare);

}  // namespace Console
