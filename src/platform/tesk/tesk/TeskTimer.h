// TeskTimerHandler and TeskTimerMgr: periodic timers called back on the manager's own thread.
//
// Contract
// - CreateTimer(handler) gives a new id (never reused by this manager); StartTimer(id, period)
//   arms it: the handler's OnTimer(id) is then called once per period (milliseconds) on the
//   manager's thread, started when first needed (not while manual time is installed: it starts
//   when real time returns), until the timer is destroyed. StartTimer on a
//   running timer re-arms it with the new period, counted from now.
// - DestroyTimer(id) removes the timer and returns -1: the id is spent and a new timer needs
//   CreateTimer. So the re-arming sequence "DestroyTimer; CreateTimer only if that returned -1;
//   StartTimer under the id held" always leaves exactly one timer running, with the new period.
//   An id that names no timer gives -2. When DestroyTimer returns, no callback of that timer is
//   running and none will start, unless it was called from that timer's own callback (then it
//   returns at once; the running callback completes).
// - The manager holds plain pointers to handlers; a handler outlives its timers.
// - Callbacks of one manager never overlap; they run without any manager lock held, so they may
//   call the manager (create, start, destroy timers).
// - Test seam: TeskManualTime replaces real time for every manager of the process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <thread>

#include "tesk/TeskExport.h"
#include "tesk/TeskRefObj.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace tesk {

class TESK_API TeskTimerHandler : public virtual TeskRefObj {
public:
    // Called on the timer manager's thread with the id of the timer that fired.
    virtual void OnTimer(uint32_t nTimerId) = 0;

protected:
    ~TeskTimerHandler() override;
};

class TESK_API TeskTimerMgr {
public:
    TeskTimerMgr();
    // Destroys every timer and ends the manager's thread.
    ~TeskTimerMgr();
    TeskTimerMgr(const TeskTimerMgr&) = delete;
    TeskTimerMgr& operator=(const TeskTimerMgr&) = delete;

    // A new, not yet started timer; 0xFFFFFFFF (-1 as a signed value) for a null handler.
    uint32_t CreateTimer(TeskTimerHandler* pHandler);
    // 0: armed with the period in milliseconds. -1: no such timer. -2: period <= 0.
    int StartTimer(uint32_t nTimerId, int32_t nPeriodMs);
    // -1: removed (see above). -2: no such timer.
    int DestroyTimer(uint32_t nTimerId);
    // Number of timers that exist (started or not).
    unsigned TimerCount();

private:
    // Threading: m_mutex guards the timer table and the firing state; m_fireMutex is taken
    // before m_mutex and is held while one pass of callbacks runs (never m_mutex itself), so
    // callbacks of one manager never overlap. The timer registry's mutex (TeskTimer.cpp) comes
    // before both and guards m_nPins.
    struct Timer {
        TeskTimerHandler* pHandler = nullptr;
        int64_t nPeriodMs = 0;
        int64_t nDueMs = 0;
        bool bStarted = false;
    };
    friend class TeskManualTime;
    friend struct TeskTimerRegistry;
    void ThreadLoop();
    bool EnsureThread() TESK_REQUIRES(m_mutex);
    // Fires the timers due at nowMs (each at most once per due period), on the calling thread.
    // bCatchUp (manual time): a late timer's next due time is one period on; otherwise the
    // missed periods are skipped.
    void FireDue(int64_t nNowMs, bool bCatchUp) TESK_EXCLUDES(m_mutex);
    // The earliest due time of a started timer; false when none is started.
    bool NextDue(int64_t* pDueMs) TESK_REQUIRES(m_mutex);
    // Switches the due times between real and manual time, moving them by nDeltaMs.
    void SwitchTimeBase(int64_t nDeltaMs, bool bManual) TESK_EXCLUDES(m_mutex);

    TeskStdMutex m_mutex;
    std::condition_variable m_cv;      // wakes the manager's thread
    std::condition_variable m_cvDone;  // a callback returned
    std::map<uint32_t, Timer> m_mapTimer TESK_GUARDED_BY(m_mutex);
    uint32_t m_nNextId TESK_GUARDED_BY(m_mutex) = 0;
    uint32_t m_nFiringId TESK_GUARDED_BY(m_mutex) = 0xFFFFFFFFu;
    std::thread::id m_firingThread TESK_GUARDED_BY(m_mutex);
    int m_nDoneWaiters TESK_GUARDED_BY(m_mutex) = 0;
    bool m_bStop TESK_GUARDED_BY(m_mutex) = false;
    bool m_bManualBase TESK_GUARDED_BY(m_mutex) = false;  // due times count in manual time
    int m_nPins = 0;           // Advance() calls firing this manager; guarded by the registry mutex
    TeskStdMutex m_fireMutex;  // serialises callbacks of this manager
    std::thread m_thread TESK_GUARDED_BY(m_mutex);
};

// Process-wide manual time for all timer managers (tests). While installed, timers fire only
// from Advance(), on the thread that calls it, and Advance returns once every callback due up
// to the new time has returned; a timer due several times in the span fires once per period.
// Advance steps through the due times of all managers in order, so callbacks run in time order
// and see Now() at their own due time. Advance calls are serialised and must not come from a
// timer callback. Timers pending at Install/Uninstall keep their remaining time. Without manual
// time, Now() gives the steady clock in milliseconds and Advance does nothing.
class TESK_API TeskManualTime {
public:
    static void Install(int64_t nStartMs = 0);
    static void Uninstall();
    static bool IsInstalled();
    static int64_t Now();
    static void Advance(int64_t nMs);
};

}  // namespace tesk
