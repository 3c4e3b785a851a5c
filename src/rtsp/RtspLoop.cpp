#include "RtspLoop.h"

namespace Rtsp {

struct RtspLoop::TaskSource {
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
}

RtspLoop::~RtspLoop() {
    Stop();
    g_source_destroy(m_pTaskSource);
    g_source_unref(m_pTaskSource);
    g_main_loop_unref(m_pLoop);
    g_main_context_unref(m_pContext);
}

void RtspLoop::Start() {
    if (m_bStarted) return;
    m_bStarted = true;
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_pContext);
        g_main_loop_run(m_pLoop);
        RunTasks();  // what was posted before Stop
        g_main_context_pop_thread_default(m_pContext);
    });
    m_threadId = m_thread.get_id();
}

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
        task();
    }
}

gboolean RtspLoop::Prepare(GSource* pSource, gint* pTimeout) {
    *pTimeout = -1;
    return reinterpret_cast<TaskSource*>(pSource)->pLoop->HasTasks();
}

gboolean RtspLoop::Check(GSource* pSource) { return reinterpret_cast<TaskSource*>(pSource)->pLoop->HasTasks(); }

gboolean RtspLoop::Dispatch(GSource* pSource, GSourceFunc, gpointer) {
    reinterpret_cast<TaskSource*>(pSource)->pLoop->RunTasks();
    return G_SOURCE_CONTINUE;
}

}  // namespace Rtsp
