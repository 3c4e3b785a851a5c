// Device: one served device's settings and what happened to it (counters and its backchannel
// recording). Created at start and kept until exit; every method may be called from any thread
// (GStreamer's client and streaming threads, the status writer): each takes the device's own lock
// and calls nothing outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ArrivalLog.h"
#include "testcam/DeviceCounters.h"
#include "Options.h"
#include "WavWriter.h"
#include "tesk/TeskStdMutex.h"

namespace testcam {

// Milliseconds (and microseconds) of the system's monotonic clock (CLOCK_MONOTONIC on Linux: the
// same figure in every process of the machine).
int64_t MonotonicMs();
int64_t MonotonicUs();

class Device {
public:
    // `arrivals`: where each backchannel packet's arrival goes (at TEARDOWN and exit); null: nowhere.
    Device(DeviceSpec entry, std::string wavPath, ArrivalLog* arrivals)
        : m_entry(std::move(entry)), m_wavPath(std::move(wavPath)), m_pArrivals(arrivals) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceSpec& Entry() const { return m_entry; }
    const std::string& Name() const { return m_entry.name; }

    void OnConnectionOpened();
    void OnConnectionClosed();
    void OnSessionOpened();
    void OnSessionClosed();  // also rewrites the WAV header
    void OnPlay();
    void OnTeardown();  // also rewrites the WAV header and hands the arrivals to the log
    // One RTP packet of the backchannel; `lost` packets were missing before it.
    void OnRtpPacket(uint64_t lost, const Arrival& arrival);
    void OnSamples(const int16_t* samples, std::size_t count);
    // The WAV's header rewritten and the file closed, the arrivals handed to the log (at exit);
    // later samples are counted only.
    void CloseRecording();

    DeviceCounters Counters() const;

private:
    const DeviceSpec m_entry;
    const std::string m_wavPath;  // empty: no recording
    ArrivalLog* const m_pArrivals;
    void FlushArrivals() TESK_EXCLUDES(m_mutex);
    mutable tesk::TeskStdMutex m_mutex;
    DeviceCounters m_counters TESK_GUARDED_BY(m_mutex);
    WavWriter m_wav TESK_GUARDED_BY(m_mutex);
    bool m_wavFailed TESK_GUARDED_BY(m_mutex) = false;
    bool m_wavClosed TESK_GUARDED_BY(m_mutex) = false;
    std::vector<Arrival> m_arrivals TESK_GUARDED_BY(m_mutex);
};

}  // namespace testcam
