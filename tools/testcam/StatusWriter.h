// StatusWriter: keeps DIR/status.json current on a thread of its own. Events call Changed() (any
// thread, cheap: wakes the writer), RTP counters call Touched() (any thread, an atomic store, no
// wake-up); the writer rewrites the file atomically (a temporary file renamed over it) at most
// every 20 ms after Changed() and every 100 ms after Touched(). Stop() writes the file a last time
// and joins the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Device.h"
#include "tesk/TeskStdMutex.h"

namespace testcam {

class StatusWriter {
public:
    StatusWriter(std::string path, const std::vector<std::unique_ptr<Device>>& devices);
    ~StatusWriter();
    StatusWriter(const StatusWriter&) = delete;
    StatusWriter& operator=(const StatusWriter&) = delete;

    void Start();
    void Changed();
    void Touched() { m_touched.store(true, std::memory_order_relaxed); }
    void Stop();

    // The whole status as JSON text.
    static std::string Render(const std::vector<std::unique_ptr<Device>>& devices);

private:
    void Run();
    void Write();

    const std::string m_path;
    const std::vector<std::unique_ptr<Device>>& m_devices;
    std::atomic<bool> m_touched{false};
    tesk::TeskStdMutex m_mutex;
    std::condition_variable m_cv;
    bool m_changed TESK_GUARDED_BY(m_mutex) = false;
    bool m_stop TESK_GUARDED_BY(m_mutex) = false;
    std::thread m_thread;
};

}  // namespace testcam
