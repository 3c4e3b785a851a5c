/*
 * Writes the devices' counters as JSON to a file from one background thread. Start() writes once
 * before that thread exists and Stop() once after joining it, so their writes don't collide with
 * the thread's on the temporary file. Changed() and Touched() set flags that Run() clears before
 * it writes, so an event that comes during a write is left for the next pass. The device list is
 * held by reference and must outlive this object.
 */
#include "StatusWriter.h"

#include <cstdio>

namespace testcam {

StatusWriter::StatusWriter(std::string path, const std::vector<std::unique_ptr<Device>>& devices)
    : m_path(std::move(path)), m_devices(devices) {}

StatusWriter::~StatusWriter() {
    Stop();
}

void StatusWriter::Start() {
    Write();
    m_thread = std::thread([this] { Run(); });
}

void StatusWriter::Changed() {
    tesk::TeskStdGuard guard(&m_mutex);
    // A flag already set means Run() has yet to take it, so a burst costs one notification.
    if (!m_changed) {
        m_changed = true;
        m_cv.notify_one();
    }
}

void StatusWriter::Stop() {
    {
        tesk::TeskStdGuard guard(&m_mutex);
        // A second call, such as the destructor's after an explicit Stop(), ends here.
        if (m_stop) {
            return;
        }
        m_stop = true;
        m_cv.notify_one();
    }
    // Joined with m_mutex released, since Run() needs it to leave its loop.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    Write();
}

void StatusWriter::Run() {
    tesk::TeskStdLock lock(&m_mutex);
    while (!m_stop) {
        if (!m_changed) {
            // The time limit is what picks up Touched(), which doesn't notify.
            lock.WaitFor(m_cv, std::chrono::milliseconds(100));
        }
        if (m_stop) {
            break;
        }
        const bool changed = m_changed;
        if (!changed && !m_touched.load(std::memory_order_relaxed)) {
            continue;
        }
        m_changed = false;
        m_touched.store(false, std::memory_order_relaxed);
        // Rendering and file output run unlocked, so Changed() doesn't wait for the disk.
        lock.Unlock();
        Write();
        // Events that come in a burst share one write.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.Lock();
    }
}

std::string StatusWriter::Render(const std::vector<std::unique_ptr<Device>>& devices) {
    std::string out = "{\"devices\": {";
    bool first = true;
    // A 64-character name and eleven 20-digit numbers still fit: 185 + 64 + 220 = 469 characters.
    char line[512];
    for (const std::unique_ptr<Device>& device : devices) {
        const DeviceCounters c = device->Counters();
        std::snprintf(line, sizeof line,
                      "%s\n  \"%s\": {\"connections\": %llu, \"open_connections\": %llu, \"sessions\": %llu, "
                      "\"open_sessions\": %llu, \"plays\": %llu, \"teardowns\": %llu, \"rtp_packets\": %llu, "
                      "\"rtp_lost\": %llu, \"samples\": %llu, \"first_rtp_ms\": %lld, \"last_rtp_ms\": %lld}",
                      first ? "" : ",", device->Name().c_str(), static_cast<unsigned long long>(c.connections),
                      static_cast<unsigned long long>(c.openConnections), static_cast<unsigned long long>(c.sessions),
                      static_cast<unsigned long long>(c.openSessions), static_cast<unsigned long long>(c.plays),
                      static_cast<unsigned long long>(c.teardowns), static_cast<unsigned long long>(c.rtpPackets),
                      static_cast<unsigned long long>(c.rtpLost), static_cast<unsigned long long>(c.samples),
                      static_cast<long long>(c.firstRtpMs), static_cast<long long>(c.lastRtpMs));
        out += line;
        first = false;
    }
    out += "\n}}\n";
    return out;
}

void StatusWriter::Write() {
    const std::string text = Render(m_devices);
    const std::string temp = m_path + ".tmp";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // After a short write or a failed close the previous status file stays in place.
    if (std::fclose(file) == 0 && ok) {
        std::rename(temp.c_str(), m_path.c_str());
    }
}

}  // namespace testcam
