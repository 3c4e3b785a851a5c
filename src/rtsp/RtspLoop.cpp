/*
 * Runs a GLib main loop on a thread of its own, with two sources on a private context: one for
 * posted tasks, one for descriptors and timers. Post puts work in a queue under m_mutex and wakes
 * the context, so other threads may call it. The input and timer maps have no lock, so once the
 * loop runs they are to be used from its thread, for instance inside a posted task. Stop ends the
 * loop through that same queue and then joins the thread.
 */
#include "RtspLoop.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace Rtsp {

namespace {

constexpr int kEventsPerTurn = 256;  // ready descriptors taken per turn; the rest on the next
constexpr int kTimersPerTurn = 1024;

}  // namespace

// The GSource must stay the first member: GLib allocates the whole struct and passes back a
// GSource pointer, which the callbacks cast to reach pLoop. IoSource follows the same rule.
struct RtspLoop::TaskSource {
    GSource source;
    RtspLoop* pLoop;
};

struct RtspLoop::IoSource {
    GSource source;
    RtspLoop* pLoop;
};

RtspLoop::RtspLoop() {
    m_pContext = g_main_context_new();
    m_pLoop = g_main_loop_new(m_pContext, FALSE);
    static GSourceFuncs funcs = {&RtspLoop::Prepare, &RtspLoop::Check, &RtspLoop::Dispatch, nullptr, nullptr, nullptr};
    m_pTaskSource = g_source_new(&funcs, sizeof(TaskSource));
    reinterpret_cast<TaskSource*>(m_pTaskSource)->pLoop = this;
    g_source_attach(m_pTaskSource, m_pContext);
    static GSourceFuncs ioFuncs = {&RtspLoop::IoPrepare, &RtspLoop::IoCheck, &RtspLoop::IoDispatch, nullptr, nullptr,
                                   nullptr};
    m_pIoSource = g_source_new(&ioFuncs, sizeof(IoSource));
    reinterpret_cast<IoSource*>(m_pIoSource)->pLoop = this;
    m_nEpoll = epoll_create1(EPOLL_CLOEXEC);
    // An epoll descriptor is itself readable when one in its set is ready, so GLib polls this one
    // however many inputs are watched. Without it WatchInput returns 0, but timers still work.
    if (m_nEpoll >= 0) m_pEpollTag = g_source_add_unix_fd(m_pIoSource, m_nEpoll, G_IO_IN);
    g_source_attach(m_pIoSource, m_pContext);
}

RtspLoop::~RtspLoop() {
    // The thread must have ended before the maps are cleared and the sources and context released,
    // as it uses them without a lock.
    Stop();
    g_source_destroy(m_pIoSource);
    g_source_unref(m_pIoSource);
    m_mapDue.clear();
    m_mapTimers.clear();
    m_mapInputs.clear();
    if (m_nEpoll >= 0) close(m_nEpoll);
    g_source_destroy(m_pTaskSource);
    g_source_unref(m_pTaskSource);
    g_main_loop_unref(m_pLoop);
    g_main_context_unref(m_pContext);
}

void RtspLoop::Start() {
    if (m_bStarted) return;
    m_bStarted = true;
    m_thread = std::thread([this] {
        // GLib objects that take the thread's default context, when created in a task, then
        // deliver their callbacks on this loop.
        g_main_context_push_thread_default(m_pContext);
        g_main_loop_run(m_pLoop);
        RunTasks();  // what was posted before Stop
        g_main_context_pop_thread_default(m_pContext);
    });
    m_threadId = m_thread.get_id();
}

// Call it from another thread, since it joins the loop's. Once m_bStopped is set, Post refuses
// further tasks.
void RtspLoop::Stop() {
    {
        tesk::TeskStdGuard guard(&m_mutex);
        if (m_bStopped) return;
    }
    if (m_bStarted) {
        // The quit is itself a task, so every task posted before it runs first.
        Post([this] { g_main_loop_quit(m_pLoop); });
    }
    {
        tesk::TeskStdGuard guard(&m_mutex);
        m_bStopped = true;
    }
    if (m_thread.joinable()) m_thread.join();
}

bool RtspLoop::Post(std::function<void()> task) {
    {
        tesk::TeskStdGuard guard(&m_mutex);
        if (m_bStopped) return false;
        m_dequeTasks.push_back(std::move(task));
    }
    // The loop may be asleep in poll with no timeout and would not notice the new task otherwise.
    g_main_context_wakeup(m_pContext);
    return true;
}

bool RtspLoop::HasTasks() {
    tesk::TeskStdGuard guard(&m_mutex);
    return !m_dequeTasks.empty();
}

void RtspLoop::RunTasks() {
    for (int i = 0; i < 1024; ++i) {  // a bounded batch; the rest on the next iteration
        std::function<void()> task;
        {
            tesk::TeskStdGuard guard(&m_mutex);
            if (m_dequeTasks.empty()) return;
            task = std::move(m_dequeTasks.front());
            m_dequeTasks.pop_front();
        }
        // Run with the mutex released, so a task may itself call Post.
        task();
    }
}

gboolean RtspLoop::Prepare(GSource* pSource, gint* pTimeout) {
    *pTimeout = -1;
    // TRUE makes the source ready without waiting. Check asks again after the poll, for tasks
    // posted meanwhile.
    return reinterpret_cast<TaskSource*>(pSource)->pLoop->HasTasks();
}

gboolean RtspLoop::Check(GSource* pSource) { return reinterpret_cast<TaskSource*>(pSource)->pLoop->HasTasks(); }

gboolean RtspLoop::Dispatch(GSource* pSource, GSourceFunc, gpointer) {
    reinterpret_cast<TaskSource*>(pSource)->pLoop->RunTasks();
    return G_SOURCE_CONTINUE;
}

// --- Inputs and timers

RtspLoop::Token RtspLoop::WatchInput(int fd, std::function<void()> fnReadable) {
    if (m_nEpoll < 0 || fd < 0) return 0;
    const Token nToken = ++m_nLastToken;
    epoll_event event = {};
    event.events = EPOLLIN;
    // Events carry the token, not the descriptor. Tokens count upwards, so an event left over from
    // a removed watch finds no entry, even if its descriptor number is in use again.
    event.data.u64 = nToken;
    if (epoll_ctl(m_nEpoll, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
    m_mapInputs.emplace(nToken, std::make_shared<Input>(Input{fd, true, std::move(fnReadable)}));
    return nToken;
}

void RtspLoop::SetInputEnabled(Token nToken, bool bEnabled) {
    auto it = m_mapInputs.find(nToken);
    if (it == m_mapInputs.end() || it->second->bEnabled == bEnabled) return;
    Input& input = *it->second;
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.u64 = nToken;
    // The watch is level-triggered, so unread data would wake the loop again and again; taking the
    // descriptor out of the set prevents that. Adding it back reports data that is already
    // waiting.
    epoll_ctl(m_nEpoll, bEnabled ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, input.fd, &event);
    input.bEnabled = bEnabled;
}

void RtspLoop::Unwatch(Token& nToken) {
    auto it = m_mapInputs.find(nToken);
    nToken = 0;
    if (it == m_mapInputs.end()) return;
    // The descriptor must still be open here, so unwatch before closing it.
    if (it->second->bEnabled) epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, it->second->fd, nullptr);
    m_mapInputs.erase(it);
}

// A repeating timer, first due one period from now. Times are in microseconds: 250 ms becomes
// 250000, and 0 is raised to 1 ms.
RtspLoop::Token RtspLoop::AddTimer(unsigned nMs, std::function<void()> fn) {
    const Token nToken = ++m_nLastToken;
    const int64_t nPeriod = int64_t(nMs > 0 ? nMs : 1) * 1000;
    auto pTimer = std::make_shared<Timer>(Timer{g_get_monotonic_time() + nPeriod, nPeriod, std::move(fn)});
    // The token in the key keeps timers due at the same microsecond apart.
    m_mapDue.emplace(std::make_pair(pTimer->nDue, nToken), pTimer);
    m_mapTimers.emplace(nToken, std::move(pTimer));
    return nToken;
}

void RtspLoop::CancelTimer(Token& nToken) {
    auto it = m_mapTimers.find(nToken);
    if (it != m_mapTimers.end()) {
        // This finds the entry only while nDue equals the time in its key, so the two must change
        // together, as in RunTimers.
        m_mapDue.erase(std::make_pair(it->second->nDue, nToken));
        m_mapTimers.erase(it);
    }
    nToken = 0;
}

bool RtspLoop::TimerDue(int64_t nNow) const { return !m_mapDue.empty() && m_mapDue.begin()->first.first <= nNow; }

void RtspLoop::RunInputs() {
    if (m_nEpoll < 0) return;
    epoll_event events[kEventsPerTurn];
    // A zero timeout, as GLib has done the waiting. On error the result is -1 and the loop below
    // does nothing.
    const int nReady = epoll_wait(m_nEpoll, events, kEventsPerTurn, 0);
    for (int i = 0; i < nReady; ++i) {
        auto it = m_mapInputs.find(events[i].data.u64);
        if (it == m_mapInputs.end() || !it->second->bEnabled) continue;  // unwatched or switched off meanwhile
        const std::shared_ptr<Input> pInput = it->second;  // the callback may unwatch it
        pInput->fnReadable();
    }
}

void RtspLoop::RunTimers() {
    const int64_t nNow = g_get_monotonic_time();
    for (int i = 0; i < kTimersPerTurn && TimerDue(nNow); ++i) {
        auto it = m_mapDue.begin();
        const Token nToken = it->first.second;
        const std::shared_ptr<Timer> pTimer = it->second;  // the callback may cancel it
        m_mapDue.erase(it);
        // Counted from now, not from the missed time: a 100 ms timer due at 1000 ms but run at
        // 1350 ms is next due at 1450 ms, with no catching up. It also puts the timer past nNow,
        // so it runs at most once per call.
        pTimer->nDue = nNow + pTimer->nPeriod;
        // Back in the map before the callback runs, so that CancelTimer inside it removes both
        // entries.
        m_mapDue.emplace(std::make_pair(pTimer->nDue, nToken), pTimer);
        pTimer->fn();
    }
}

gboolean RtspLoop::IoPrepare(GSource* pSource, gint* pTimeout) {
    RtspLoop* pLoop = reinterpret_cast<IoSource*>(pSource)->pLoop;
    *pTimeout = -1;
    if (pLoop->m_mapDue.empty()) return FALSE;
    // The wait is rounded up to whole milliseconds: 1500 microseconds give 2. Rounding down would
    // turn the last part of a millisecond into 0 and spin until the timer is due.
    const int64_t nWait = pLoop->m_mapDue.begin()->first.first - g_get_monotonic_time();
    if (nWait <= 0) return TRUE;
    *pTimeout = static_cast<gint>((nWait + 999) / 1000);
    return FALSE;
}

gboolean RtspLoop::IoCheck(GSource* pSource) {
    RtspLoop* pLoop = reinterpret_cast<IoSource*>(pSource)->pLoop;
    if (pLoop->m_pEpollTag && (g_source_query_unix_fd(pSource, pLoop->m_pEpollTag) & G_IO_IN)) return TRUE;
    // A timer may have come due during the poll with no input ready.
    return pLoop->TimerDue(g_get_monotonic_time());
}

gboolean RtspLoop::IoDispatch(GSource* pSource, GSourceFunc, gpointer) {
    RtspLoop* pLoop = reinterpret_cast<IoSource*>(pSource)->pLoop;
    // Both run whichever made the source ready; each finds out for itself whether it has work.
    pLoop->RunInputs();
    pLoop->RunTimers();
    return G_SOURCE_CONTINUE;
}

}  // namespace Rtsp
