// RtspLoop: the platform's event loop, one thread running a GMainContext of its own. Other
// threads hand it work with Post, through a queue under our own lock (so that the thread-safety
// analysis and ThreadSanitizer see every hand-off; GLib's own locks are invisible to the latter).
//
// What every session keeps for as long as it plays, its sockets' input and its timers, is not a
// GLib source each: GLib visits every source of a context and polls every descriptor at each
// wake-up, so with 1,000 sessions each wake-up cost what the sessions held, not what had
// happened. The sockets are in one epoll set and the timers in one ordered map, behind a single
// source: a wake-up costs the descriptors that are ready and the timers that are due. (A
// session's GstRTSPWatch, during the handshake and while an RTSP message is read, stays a
// source of GLib's: it comes and goes.)
//
// Threading: Post may be called from any thread, also from the loop itself; the tasks run on
// the loop thread in post order. Stop runs the tasks already posted, then ends the thread; it
// must not be called from the loop. WatchInput, SetInputEnabled, Unwatch, AddTimer and
// CancelTimer are the loop thread's only, and so are the callbacks they take; a callback may
// unwatch or cancel its own token, or any other.
#pragma once

#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>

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

    // A token names a watched descriptor or a timer; 0 names none. Never reused.
    using Token = uint64_t;
    // fnReadable runs each loop turn while fd has input (level-triggered) and the watch is
    // enabled (it starts enabled). 0 if the descriptor cannot be watched.
    Token WatchInput(int fd, std::function<void()> fnReadable);
    void SetInputEnabled(Token nToken, bool bEnabled);
    // Before the descriptor is closed; sets the token to 0.
    void Unwatch(Token& nToken);
    // fn runs nMs from now, then every nMs (from each run) until cancelled.
    Token AddTimer(unsigned nMs, std::function<void()> fn);
    // Sets the token to 0; a timer that is not there (ended, 0) is fine.
    void CancelTimer(Token& nToken);

private:
    struct TaskSource;
    static gboolean Prepare(GSource* pSource, gint* pTimeout);
    static gboolean Check(GSource* pSource);
    static gboolean Dispatch(GSource* pSource, GSourceFunc, gpointer);
    bool HasTasks();
    void RunTasks();
    struct IoSource;
    struct Input {
        int fd;
        bool bEnabled;  // in the epoll set (taken out while off: a hang-up would still report)
        std::function<void()> fnReadable;
    };
    struct Timer {
        int64_t nDue;  // g_get_monotonic_time, microseconds
        int64_t nPeriod;
        std::function<void()> fn;
    };
    static gboolean IoPrepare(GSource* pSource, gint* pTimeout);
    static gboolean IoCheck(GSource* pSource);
    static gboolean IoDispatch(GSource* pSource, GSourceFunc, gpointer);
    bool TimerDue(int64_t nNow) const;
    void RunInputs();
    void RunTimers();

    GMainContext* m_pContext = nullptr;
    GMainLoop* m_pLoop = nullptr;
    GSource* m_pTaskSource = nullptr;
    std::thread m_thread;
    std::thread::id m_threadId;
    tesk::TeskStdMutex m_mutex;
    std::deque<std::function<void()>> m_dequeTasks TESK_GUARDED_BY(m_mutex);
    bool m_bStopped TESK_GUARDED_BY(m_mutex) = false;
    bool m_bStarted = false;  // the owner's thread only

    // The loop thread's only (and the owner's once the thread has ended).
    GSource* m_pIoSource = nullptr;
    gpointer m_pEpollTag = nullptr;
    int m_nEpoll = -1;
    Token m_nLastToken = 0;
    std::unordered_map<Token, std::shared_ptr<Input>> m_mapInputs;
    std::unordered_map<Token, std::shared_ptr<Timer>> m_mapTimers;
    std::map<std::pair<int64_t, Token>, std::shared_ptr<Timer>> m_mapDue;  // by due time
};

}  // namespace Rtsp
