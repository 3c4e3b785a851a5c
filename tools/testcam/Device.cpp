/*
 * Gathers what one device sees while GStreamer's threads report connections, sessions, packets and
 * samples, all under one mutex. Arrivals pile up in memory and move to the shared log at a
 * teardown or when the recording closes. The WAV file opens at the first samples, is finished as a
 * session ends, and is shut for good by CloseRecording().
 */
#include "Device.h"

#include <chrono>
#include <cstdio>

namespace testcam {

int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t MonotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Device::FlushArrivals() {
    if (m_pArrivals == nullptr) {
        return;
    }
    std::vector<Arrival> arrivals;
    {
        tesk::TeskStdGuard guard(&m_mutex);
        // Swapped out under the lock and written after it, so file output does not hold up the
        // packet threads.
        arrivals.swap(m_arrivals);
    }
    m_pArrivals->Append(m_entry.name, arrivals);
}

void Device::OnConnectionOpened() {
    tesk::TeskStdGuard guard(&m_mutex);
    ++m_counters.connections;
    ++m_counters.openConnections;
}

void Device::OnConnectionClosed() {
    tesk::TeskStdGuard guard(&m_mutex);
    // A close without a matching open leaves the count at zero.
    if (m_counters.openConnections > 0) {
        --m_counters.openConnections;
    }
}

void Device::OnSessionOpened() {
    tesk::TeskStdGuard guard(&m_mutex);
    ++m_counters.sessions;
    ++m_counters.openSessions;
}

void Device::OnSessionClosed() {
    tesk::TeskStdGuard guard(&m_mutex);
    if (m_counters.openSessions > 0) {
        --m_counters.openSessions;
    }
    m_wav.Finish();  // a session cut without TEARDOWN leaves a readable file too
}

void Device::OnPlay() {
    tesk::TeskStdGuard guard(&m_mutex);
    ++m_counters.plays;
}

void Device::OnTeardown() {
    {
        // Scoped because FlushArrivals() takes the same mutex.
        tesk::TeskStdGuard guard(&m_mutex);
        ++m_counters.teardowns;
        m_wav.Finish();
    }
    FlushArrivals();
}

void Device::OnRtpPacket(uint64_t lost, const Arrival& arrival) {
    // Cut, not rounded: 1234999 us gives 1234 ms.
    const int64_t now = arrival.arrivalUs / 1000;
    tesk::TeskStdGuard guard(&m_mutex);
    if (m_pArrivals != nullptr) {
        m_arrivals.push_back(arrival);
    }
    ++m_counters.rtpPackets;
    m_counters.rtpLost += lost;
    // Zero stands for no packet yet.
    if (m_counters.firstRtpMs == 0) {
        m_counters.firstRtpMs = now;
    }
    m_counters.lastRtpMs = now;
}

void Device::OnSamples(const int16_t* samples, std::size_t count) {
    tesk::TeskStdGuard guard(&m_mutex);
    // Counted first, so the total grows even when nothing is recorded.
    m_counters.samples += count;
    if (m_wavPath.empty() || m_wavFailed || m_wavClosed) {
        return;
    }
    if (!m_wav.IsOpen() && !m_wav.Open(m_wavPath)) {
        // Remembered, so a bad path is reported once and not retried at every buffer.
        m_wavFailed = true;
        std::fprintf(stderr, "voxlane-testcam: cannot write '%s'\n", m_wavPath.c_str());
        return;
    }
    m_wav.Append(samples, count);
}

void Device::CloseRecording() {
    {
        tesk::TeskStdGuard guard(&m_mutex);
        m_wav.Close();
        // Without this, a late buffer would make OnSamples() open the file again.
        m_wavClosed = true;
    }
    FlushArrivals();
}

DeviceCounters Device::Counters() const {
    tesk::TeskStdGuard guard(&m_mutex);
    return m_counters;
}

}  // namespace testcam
