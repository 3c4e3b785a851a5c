// Releasing the engine from inside one of its own listener callbacks: the application destroyed
// its component there. The worker cannot join itself, so the platform is let go of at once and
// the rest of the detach happens on a short-lived thread once the dispatch in progress returns.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CVoxlane.h"
#include "VoxlaneLog.h"

namespace Orvo {

namespace {

// Engines released from a listener whose teardown has not finished yet.
std::mutex g_releaseMutex;
std::condition_variable g_releaseDone;
int g_nReleasing = 0;
// Set on the worker thread of an engine released from its own listener (with the queue's inline
// dispatch, the thread that drained it, which goes on to other work once the drain ends).
thread_local bool t_bReleasedWorker = false;

}  // namespace

void CVoxlane::ReleaseFromListener(tesk::TeskRefPtr<CVoxlane> pEngine) {
    TESK_DCHECK(pEngine->IsWorkerThread());  // from inside a listener callback
    VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::DetachComponent",
                "DetachComponent failed,reason: called from a listener callback, deferred");
    pEngine->m_bReleasing = true;  // the handler in progress calls no further listener
    // No platform call after this: the application may free the platform once it has let go of
    // the component.
    const int32_t nTimer = pEngine->m_nRegetStreamtimerID.exchange(-1);
    if (nTimer >= 0) pEngine->m_TimerMgr.DestroyTimer(static_cast<uint32_t>(nTimer));
    pEngine->ReleasePlatform();
    pEngine->SignalStop();
    t_bReleasedWorker = true;
    {
        std::lock_guard<std::mutex> lock(g_releaseMutex);
        ++g_nReleasing;
    }
    try {
        std::thread([pEngine]() mutable {
            pEngine->DetachComponent();  // joins the worker once its dispatch has returned
            pEngine.reset();
            std::lock_guard<std::mutex> lock(g_releaseMutex);
            --g_nReleasing;
            g_releaseDone.notify_all();
        }).detach();
    } catch (...) {
        // No thread to finish the detach: the engine is kept, stopped and unreachable, and the
        // process may bind another one.
        pEngine.detach();
        s_bInitialized = false;
        std::lock_guard<std::mutex> lock(g_releaseMutex);
        --g_nReleasing;
    }
}

void CVoxlane::WaitForReleasedEngines() {
    if (t_bReleasedWorker) {
        if (tesk::TeskMessageQueue::IsAnyWorkerThread()) return;  // still in the released engine's dispatch
        t_bReleasedWorker = false;  // an inline drain that ended: its teardown can finish now
    }
    std::unique_lock<std::mutex> lock(g_releaseMutex);
    g_releaseDone.wait(lock, [] { return g_nReleasing == 0; });
}

}  // namespace Orvo
