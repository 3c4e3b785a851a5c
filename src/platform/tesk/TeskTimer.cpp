/*
 * Runs periodic timers that call a handler, either in real time on one lazily started thread per
 * manager or in manual time stepped by TeskManualTime::Advance. Both paths end in FireDue, which
 * picks the earliest due timer, moves its due time on and calls the handler without holding
 * m_mutex. A process-wide registry lists the managers and holds the manual clock, so installing or
 * removing manual time can shift every pending due time. Destroying a manager takes it off that
 * list, waits for an Advance that is using it, then stops its thread.
 */
#include "tesk/TeskTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>
#include <vector>

#include "tesk/TeskPrintLog.h"

namespace tesk {

namespace {
// Marks both a failed CreateTimer and "nothing is firing" in m_nFiringId, so it must never be a
// real id.
constexpr uint32_t kNoTimer = 0xFFFFFFFFu;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Every manager of the process, and the manual time. Lock order: registry mutex, then a
// manager's m_fireMutex, then its m_mutex (the registry mutex is never held while callbacks run).
struct TeskTimerRegistry {
    TeskStdMutex mutex;
    // Signalled when Advance drops a pin; a manager's destructor waits on it until m_nPins is
    // zero.
    std::condition_variable cvPins;
    std::vector<TeskTimerMgr*> vecMgrs TESK_GUARDED_BY(mutex);
    TeskStdMutex advanceMutex;  // one Advance() at a time
    std::atomic<bool> bInstalled{false};
    // Manual clock reading, meaningful only while bInstalled is true.
    std::atomic<int64_t> nNowMs{0};

    static TeskTimerRegistry& Get() {
        // Never destroyed: managers may outlive static destruction at exit.
        static TeskTimerRegistry* s_pRegistry = new TeskTimerRegistry();
        return *s_pRegistry;
    }
};

TeskTimerHandler::~TeskTimerHandler() = default;

TeskTimerMgr::TeskTimerMgr() {
    TeskTimerRegistry& registry = TeskTimerRegistry::Get();
    // Held across both the read of bInstalled and the insertion, so an Install or Uninstall can't
    // fall between them and leave this manager on the wrong time base.
    TeskStdGuard regLock(&registry.mutex);
    {
        TeskStdGuard lock(&m_mutex);
        m_bManualBase = registry.bInstalled.load();
    }
    registry.vecMgrs.push_back(this);
}

TeskTimerMgr::~TeskTimerMgr() {
    TeskTimerRegistry& registry = TeskTimerRegistry::Get();
    {
        TeskStdLock regLock(&registry.mutex);
        // Leaving the list first means no later Advance can pick this manager, so the pin count
        // can only fall while we wait.
        registry.vecMgrs.erase(std::remove(registry.vecMgrs.begin(), registry.vecMgrs.end(), this),
                               registry.vecMgrs.end());
        while (m_nPins != 0) regLock.Wait(registry.cvPins);  // an Advance firing our timers
    }
    std::thread thread;
    {
        TeskStdGuard lock(&m_mutex);
        m_bStop = true;
        m_mapTimer.clear();
        // Moved out so that the join happens without m_mutex, which ThreadLoop needs in order to
        // see m_bStop and return.
        thread = std::move(m_thread);
        m_cv.notify_all();
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, "tesk::TeskTimerMgr::~TeskTimerMgr", "", 6,
                                         "destroyed from its own callback");
            thread.detach();
        } else {
            thread.join();
        }
    }
}

uint32_t TeskTimerMgr::CreateTimer(TeskTimerHandler* pHandler) {
    if (pHandler == nullptr) return kNoTimer;
    TeskStdGuard lock(&m_mutex);
    if (m_nNextId + 1 == kNoTimer) return kNoTimer;  // ids are never reused: exhausted
    const uint32_t nId = ++m_nNextId;
    m_mapTimer[nId].pHandler = pHandler;
    return nId;
}

int TeskTimerMgr::StartTimer(uint32_t nTimerId, int32_t nPeriodMs) {
    TeskStdGuard lock(&m_mutex);
    auto it = m_mapTimer.find(nTimerId);
    if (it == m_mapTimer.end()) return -1;
    if (nPeriodMs <= 0) return -2;
    // Under manual time timers fire from Advance only: the thread waits for real time to return.
    if (!m_bManualBase && !EnsureThread()) return -1;
    // The due time must be on the same clock that will later be compared with it. Starting a
    // running timer again simply restarts its period from now.
    const int64_t nNowMs = m_bManualBase ? TeskTimerRegistry::Get().nNowMs.load() : SteadyMs();
    it->second.nPeriodMs = nPeriodMs;
    it->second.nDueMs = nNowMs + nPeriodMs;
    it->second.bStarted = true;
    // The thread may be asleep until a later deadline or have none; waking it makes it work out
    // the nearest one again.
    m_cv.notify_one();
    return 0;
}

int TeskTimerMgr::DestroyTimer(uint32_t nTimerId) {
    TeskStdLock lock(&m_mutex);
    auto it = m_mapTimer.find(nTimerId);
    if (it == m_mapTimer.end()) return -2;
    // Erasing before the wait keeps the timer from firing again. A callback already running on
    // another thread is waited for, so the handler is no longer in use on return; a callback
    // destroying its own timer must not wait for itself.
    m_mapTimer.erase(it);
    if (m_nFiringId == nTimerId && m_firingThread != std::this_thread::get_id()) {
        ++m_nDoneWaiters;
        while (m_nFiringId == nTimerId) lock.Wait(m_cvDone);
        --m_nDoneWaiters;
    }
    return -1;
}

unsigned TeskTimerMgr::TimerCount() {
    TeskStdGuard lock(&m_mutex);
    return static_cast<unsigned>(m_mapTimer.size());
}

// Called with m_mutex held; the new thread blocks on that mutex in ThreadLoop until the caller
// lets go.
bool TeskTimerMgr::EnsureThread() {
    if (m_thread.joinable() || m_bStop) return true;
    try {
        m_thread = std::thread(&TeskTimerMgr::ThreadLoop, this);
    } catch (const std::system_error&) {
        TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, "tesk::TeskTimerMgr::StartTimer", "", 6,
                                     "failed,reason: the timer thread could not be created");
        return false;
    }
    return true;
}

// Needs m_mutex held. Leaves *pDueMs untouched when no timer is started.
bool TeskTimerMgr::NextDue(int64_t* pDueMs) {
    bool bFound = false;
    for (const auto& entry : m_mapTimer) {
        if (entry.second.bStarted && (!bFound || entry.second.nDueMs < *pDueMs)) {
            *pDueMs = entry.second.nDueMs;
            bFound = true;
        }
    }
    return bFound;
}

void TeskTimerMgr::SwitchTimeBase(int64_t nDeltaMs, bool bManual) {
    TeskStdGuard lock(&m_mutex);
    bool bStarted = false;
    for (auto& entry : m_mapTimer) {
        // Timers not started are shifted too, without effect, since StartTimer sets nDueMs afresh.
        entry.second.nDueMs += nDeltaMs;
        bStarted = bStarted || entry.second.bStarted;
    }
    m_bManualBase = bManual;
    if (!bManual && bStarted) EnsureThread();  // started under manual time: no thread yet
    m_cv.notify_all();
}

void TeskTimerMgr::ThreadLoop() {
    TeskStdLock lock(&m_mutex);
    while (!m_bStop) {
        int64_t nDueMs = 0;
        if (m_bManualBase || !NextDue(&nDueMs)) {
            lock.Wait(m_cv);
            continue;
        }
        const int64_t nNowMs = SteadyMs();
        if (nDueMs > nNowMs) {
            // A timeout, a notification and a spurious wake-up are all handled alike: go round and
            // look at the state again.
            lock.WaitUntil(m_cv, std::chrono::steady_clock::time_point(std::chrono::milliseconds(nDueMs)));
            continue;
        }
        // FireDue takes m_fireMutex before m_mutex, so entering it with m_mutex held would break
        // the lock order.
        lock.Unlock();
        FireDue(nNowMs, false);
        lock.Lock();
    }
}

void TeskTimerMgr::FireDue(int64_t nNowMs, bool bCatchUp) {
    // Held for the whole pass, callbacks included, so one manager runs one callback at a time.
    TeskStdGuard fireLock(&m_fireMutex);
    TeskStdLock lock(&m_mutex);
    for (;;) {
        if (m_bStop || m_bManualBase != bCatchUp) break;  // a real-time pass fires nothing under manual time
        // Searched from scratch each round, because callbacks may create, restart or destroy
        // timers while m_mutex is free.
        auto itDue = m_mapTimer.end();
        for (auto it = m_mapTimer.begin(); it != m_mapTimer.end(); ++it) {
            if (it->second.bStarted && it->second.nDueMs <= nNowMs &&
                (itDue == m_mapTimer.end() || it->second.nDueMs < itDue->second.nDueMs)) {
                itDue = it;
            }
        }
        if (itDue == m_mapTimer.end()) break;
        Timer& timer = itDue->second;
        // Moved on before the callback, so a StartTimer made inside it has the last word. With
        // period 100, due 1000 and now 1350, this gives 1100 and the skip below 1400; in catch-up
        // mode every missed period fires instead.
        timer.nDueMs += timer.nPeriodMs;
        if (!bCatchUp && timer.nDueMs <= nNowMs) {
            // Late: skip the missed periods, keep the phase of the original due time.
            timer.nDueMs += ((nNowMs - timer.nDueMs) / timer.nPeriodMs + 1) * timer.nPeriodMs;
        }
        // Copied because the callback may destroy the timer, after which itDue and timer are
        // dangling.
        const uint32_t nId = itDue->first;
        TeskTimerHandler* pHandler = timer.pHandler;
        m_nFiringId = nId;
        m_firingThread = std::this_thread::get_id();
        lock.Unlock();
        try {
            pHandler->OnTimer(nId);
        } catch (const std::exception& e) {
            TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, "tesk::TeskTimerMgr::FireDue", "", 6,
                                         "failed,reason: timer %u callback threw: %s", nId, e.what());
        } catch (...) {
            TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, "tesk::TeskTimerMgr::FireDue", "", 6,
                                         "failed,reason: timer %u callback threw", nId);
        }
        lock.Lock();
        m_nFiringId = kNoTimer;
        m_firingThread = std::thread::id();
        if (m_nDoneWaiters > 0) m_cvDone.notify_all();
    }
}

void TeskManualTime::Install(int64_t nStartMs) {
    TeskTimerRegistry& registry = TeskTimerRegistry::Get();
    TeskStdGuard regLock(&registry.mutex);
    // With the steady clock at 5000 and nStartMs 0, the shift is -5000: a timer due at 5300
    // becomes due at 300, still 300 ms away.
    const int64_t nFromMs = registry.bInstalled.load() ? registry.nNowMs.load() : SteadyMs();
    registry.nNowMs.store(nStartMs);
    registry.bInstalled.store(true);
    // Pending timers keep their remaining time.
    for (TeskTimerMgr* pMgr : registry.vecMgrs) pMgr->SwitchTimeBase(nStartMs - nFromMs, true);
}

void TeskManualTime::Uninstall() {
    TeskTimerRegistry& registry = TeskTimerRegistry::Get();
    TeskStdGuard regLock(&registry.mutex);
    if (!registry.bInstalled.load()) return;
    const int64_t nDeltaMs = SteadyMs() - registry.nNowMs.load();
    registry.bInstalled.store(false);
    for (TeskTimerMgr* pMgr : registry.vecMgrs) pMgr->SwitchTimeBase(nDeltaMs, false);
}

bool TeskManualTime::IsInstalled() { return TeskTimerRegistry::Get().bInstalled.load(); }

int64_t TeskManualTime::Now() {
    TeskTimerRegistry& registry = TeskTimerRegistry::Get();
    return registry.bInstalled.load() ? registry.nNowMs.load() : SteadyMs();
}

void TeskManualTime::Advance(int64_t nMs) {
    TeskTimerRegistry& registry = TeskTimerRegistry::Get();
    TeskStdGuard advanceLock(&registry.advanceMutex);
    if (!registry.bInstalled.load()) return;
    // A negative step counts as zero, which still fires timers already due. From 0, Advance(100)
    // with periods 30 and 50 fires at 30, 50, 60, 90 and 100.
    const int64_t nTargetMs = registry.nNowMs.load() + std::max<int64_t>(nMs, 0);
    for (;;) {
        // Step to the earliest due time of any manager, so timers fire in time order and a
        // callback sees Now() at its own due time.
        TeskTimerMgr* pNext = nullptr;
        int64_t nNextMs = 0;
        {
            TeskStdGuard regLock(&registry.mutex);
            // Checked each round, since a callback may have uninstalled manual time.
            if (!registry.bInstalled.load()) return;
            for (TeskTimerMgr* pMgr : registry.vecMgrs) {
                TeskStdGuard lock(&pMgr->m_mutex);
                int64_t nDueMs = 0;
                if (pMgr->NextDue(&nDueMs) && nDueMs <= nTargetMs && (pNext == nullptr || nDueMs < nNextMs)) {
                    pNext = pMgr;
                    nNextMs = nDueMs;
                }
            }
            if (pNext == nullptr) break;
            // The pin keeps the manager alive once the registry mutex is released for the
            // callbacks.
            ++pNext->m_nPins;
            // An overdue timer must not turn the clock back.
            if (nNextMs > registry.nNowMs.load()) registry.nNowMs.store(nNextMs);
        }
        pNext->FireDue(nNextMs, true);
        {
            TeskStdGuard regLock(&registry.mutex);
            --pNext->m_nPins;
            registry.cvPins.notify_all();
        }
    }
    TeskStdGuard regLock(&registry.mutex);
    // Covers the stretch after the last due time, or the whole step if nothing fired.
    if (registry.bInstalled.load()) registry.nNowMs.store(nTargetMs);
}

}  // namespace tesk
