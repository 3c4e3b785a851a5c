// RtspLoop: the platform's event loop, one thread running a GMainContext of its own. Every
// connection's watch and timer is attached to it; other threads hand it work with Post, through
// a queue under our own lock (so that the thread-safety analysis and ThreadSanitizer see every
// hand-off; GLib's own locks are invisible to the latter).
//
// Threading: Post may be called from any thread, also from the loop itself; the tasks run on
// the loop thread in post order. Stop runs the tasks already posted, then ends the thread; it
// must not be called from the loop.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <thread>

#include "tesk/TeskStdMutex.h"

namespace Rtsp {

class RtspLoop {
public:
    RtspLoop();
    ~RtspLoop();  // Stop
    RtspLoop(const RtspLoop&) = delete;
    RtspLoop& operator=(const RtspLoop&) = delete;

    void Start();
    void Stop();
    // False once stopped (the task is dropped).
    bool Post(std::function<void()> task);
    GMainContext* Context() const { return m_pContext; }
    bool OnLoopThread() const { return std::this_thread::get_id() == m_threadId; }

private:
    struct TaskSource;
    static gboolean Prepare(GSource* pSource, gint* pTimeout);
    static gboolean Check(GSource* pSource);
    static gboolean Dispatch(GSource* pSource, GSourceFunc, gpointer);
    bool HasTasks();
    void RunTasks();

    GMainContext* m_pContext = nullptr;
    GMainLoop* m_pLoop = nullptr;
    GSource* m_pTaskSource = nullptr;
    std::thread m_thread;
    std::thread::id m_threadId;
    tesk::TeskStdMutex m_mutex;
    std::deque<std::function<void()>> m_dequeTasks TESK_GUARDED_BY(m_mutex);
    bool m_bStopped TESK_GUARDED_BY(m_mutex) = false;
    bool m_bStarted = false;  // the owner's thread only
};

}  // namespace Rtsp
