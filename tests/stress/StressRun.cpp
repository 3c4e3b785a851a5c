/*
 * Drives a component with random calls from several threads against a simulated live platform and
 * lets the ledger and a watchdog judge the result. Run sets up the clock, the platform and its
 * hooks, then starts application threads, a chaos thread that injects deliveries, and a lifecycle
 * thread that sets the pace. Each round, the lifecycle thread lets the application run, parks it,
 * and then checks for quiet, starts a huge broadcast, or detaches or destroys the component and
 * binds it again. The monitor listener reports events to the ledger and may call back into the
 * component. Application threads use a plain pointer to the component, so they must be parked
 * before it goes away.
 */
#include "StressRun.h"

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "plexa/PlexaTime.h"
#include "tesk/TeskMessageQueue.h"

namespace vstress {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kAppThreads = 4;
// Watchdog slots: 0 to 3 belong to the application threads, so the named ones start at 4. The
// starter needs its own, because BigBroadcast holds the lifecycle slot while StartBroadCast runs
// beside it.
constexpr int kSlotLifecycle = kAppThreads;
constexpr int kSlotChaos = kAppThreads + 1;
constexpr int kSlotWorker = kAppThreads + 2;
constexpr int kSlotMain = kAppThreads + 3;
constexpr int kSlotStarter = kAppThreads + 4;
constexpr int kBigBroadcast = 10000;
constexpr double kTimeScale = 200.0;  // platform milliseconds per real one: 10000 units take 50 ms
constexpr intptr_t kFoo = 0x1234;

// The behaviours the live platform switches between: whichever is the default when a device is
// asked is how it answers.
std::vector<Sim::SimDeviceBehavior> Behaviours() {
    std::vector<Sim::SimDeviceBehavior> vec;
    Sim::SimDeviceBehavior b;
    b.confirmLatencyMs = 20;
    b.jitterMs = 40;
    b.stopLatencyMs = 10;
    vec.push_back(b);  // plain
    Sim::SimDeviceBehavior zero;
    zero.confirmLatencyMs = 0;
    zero.stopLatencyMs = 0;
    vec.push_back(zero);  // answers at once: before the request has returned
    // The start itself is refused with -5, whereas the next behaviour accepts it and reports -12
    // later. The ledger has no session for the first and a failed start for the second.
    Sim::SimDeviceBehavior refuse = zero;
    refuse.startRefuse = -5;
    vec.push_back(refuse);
    Sim::SimDeviceBehavior fail = b;
    fail.startResult = -12;
    vec.push_back(fail);
    Sim::SimDeviceBehavior never = b;
    never.neverConfirm = true;
    vec.push_back(never);
    Sim::SimDeviceBehavior exception = zero;
    exception.exceptionAtMs = 30;
    exception.exceptionCode = -8;
    vec.push_back(exception);
    Sim::SimDeviceBehavior cut = b;
    cut.disconnectAtMs = 0;
    cut.disconnectCode = -9;
    vec.push_back(cut);
    Sim::SimDeviceBehavior stopRefused = zero;
    stopRefused.stopRefuse = -3;
    vec.push_back(stopRefused);
    Sim::SimDeviceBehavior stopFails = b;
    stopFails.stopResult = -4;
    vec.push_back(stopFails);
    Sim::SimDeviceBehavior stopNeverAnswered = zero;
    // 2^40 platform milliseconds are about 5.5 billion real ones at 200 to 1, more than 60 days,
    // so no answer to a stop comes within a run.
    stopNeverAnswered.stopLatencyMs = int64_t(1) << 40;
    vec.push_back(stopNeverAnswered);
    return vec;
}

}  // namespace

StressRun::StressRun(double dSeconds, uint64_t nSeed, int nHangSeconds)
    : m_watchdog(nHangSeconds), m_dSeconds(dSeconds), m_nSeed(nSeed), m_monitor(this), m_behaviours(Behaviours()) {}

// An owner sets m_bRegistered before AddListen and clears it after DeleteListen or the detach has
// returned. Calls that land inside either window are therefore accepted, and only later ones are
// reported.
int CheckedListener::Called(const char* pszWhat) {
    m_pRun->m_nListenerCalls.fetch_add(1, std::memory_order_relaxed);
    m_pRun->m_watchdog.Progress();
    if (!m_bRegistered.load(std::memory_order_acquire)) {
        m_pRun->m_ledger.Violation(m_strName + " heard " + pszWhat + " after its DeleteListen or DetachComponent returned");
    }
    return 0;
}

void MonitorListener::Heard(vstress::Heard kind, int nRet, const char* pszCamera, int nSession) {
    WatchedCall watched(m_pRun->m_watchdog, kSlotWorker, "a listener callback");
    m_pRun->m_nListenerCalls.fetch_add(1, std::memory_order_relaxed);
    if (!m_bRegistered.load(std::memory_order_acquire)) {
        m_pRun->m_ledger.Violation("the monitor was called after DetachComponent returned or its instance was destroyed");
    }
    // The ledger must hear of the event before React runs: React may destroy the instance and
    // close the epoch, and this event would then count as heard too late.
    m_pRun->m_ledger.OnHeard(kind, nRet, pszCamera, nSession);
    m_pRun->React(kind, pszCamera != nullptr ? pszCamera : "", nSession, ++m_nCalls);
}

int MonitorListener::OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int, int, int, int) {
    // Any result other than 0 is a failed start, which ends the session in the ledger; 0 only
    // confirms it.
    Heard(retVal == 0 ? Heard::StartOk : Heard::StartFailed, retVal, cameraid, sessionId);
    return 0;
}
int MonitorListener::OnTalkStopResult(int retVal, const char* cameraid, int) {
    // The callback gives no session number, so -1 stands in and the ledger finds the session
    // through the camera.
    Heard(Heard::Stop, retVal, cameraid, -1);
    return 0;
}
int MonitorListener::OnTalkTimeout(int sessionId, const char* cameraid, int) {
    Heard(Heard::Timeout, 0, cameraid, sessionId);
    return 0;
}
int MonitorListener::OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int) {
    Heard(Heard::Interrupted, retVal, cameraid, sessionId);
    return 0;
}

void StressRun::RememberCamera(const std::string& strCamera) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Two lists are kept: the last four cameras and a wider set of up to 64. Both fill up first
    // and then overwrite single slots.
    if (m_vecLatestCameras.size() < 4) {
        m_vecLatestCameras.push_back(strCamera);
    } else {
        m_vecLatestCameras[m_nLatest++ % 4] = strCamera;
    }
    if (m_vecRecentCameras.size() < 64) {
        m_vecRecentCameras.push_back(strCamera);
    } else {
        m_vecRecentCameras[m_nCamera.load() % 64] = strCamera;
    }
}

std::string StressRun::RecentCamera(std::mt19937_64& rng) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // One call in 16 gives a camera that was never started. The rest are split evenly between the
    // two lists, 15 in 32 each, so a stop often meets a talk that has just begun.
    if (rng() % 16 == 0) return "never-started";
    if (!m_vecLatestCameras.empty() && rng() % 2 == 0) return m_vecLatestCameras[rng() % m_vecLatestCameras.size()];
    if (m_vecRecentCameras.empty()) return "never-started";
    return m_vecRecentCameras[rng() % m_vecRecentCameras.size()];
}

// The list is fed by successful StartTalk calls of the application threads and is not emptied at a
// rebind, so the number may belong to a session long ended. Callers must accept any answer for it;
// 0 is returned while the list is empty.
int32_t StressRun::RecentSession(std::mt19937_64& rng) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_vecRecentSessions.empty()) return 0;
    return m_vecRecentSessions[rng() % m_vecRecentSessions.size()];
}

void StressRun::React(Heard kind, const std::string& strCamera, int nSession, uint64_t nCall) {
    // exchange lets exactly one callback take the order to destroy. LifecycleThread withdraws the
    // order with the same exchange, so either it or one callback wins, never both.
    if (m_bDestroyArmed.exchange(false)) {
        DestroyFromListener();
        return;
    }
    Orvo::IVoxlaneComponent* p = Component();
    // The pointer is null while the component is being bound or after it was let go; Quiet and
    // BigBroadcast switch the reactions off through the flag.
    if (p == nullptr || !m_bReactions.load()) return;
    // The multiplication spreads consecutive call numbers and the shift keeps the top six bits:
    // calls 1, 2 and 3 give 39, 15 and 54. Of these only the second does something, as just 0 to
    // 16 of the 64 values have a case.
    const uint64_t nPick = (nCall * 0x9E3779B97F4A7C15ull) >> 58;  // 0..63, varied per call
    m_nReactions.fetch_add(1, std::memory_order_relaxed);
    int nValue = 0;
    switch (nPick) {
        case 0: case 1: case 2: case 3: case 4: case 5:
            if (kind == Heard::StartOk) p->StopTalk(strCamera.c_str(), 1);  // push-to-talk released at once
            break;
        case 6: case 7: p->StopBroadCast(); break;
        case 8: {
            const std::string strCam = FreshCamera("l");
            RememberCamera(strCam);
            p->StartTalk(strCam.c_str(), 1, kFoo, 0, 0);
            break;
        }
        case 9: {
            const std::string strA = FreshCamera("la"), strB = FreshCamera("lb");
            int nSrc = -1, nDst = -1;
            // Both outputs start at -1, so a destination of 0 or more after a refusal means that
            // this half was accepted before the talk failed. No end event is expected for it, so
            // the ledger is told here.
            if (p->StartDevToDevTalk(strA.c_str(), strB.c_str(), &nSrc, &nDst, 1) < 0 && nDst >= 0) {
                m_ledger.MarkSilentEnd(nDst);
            }
            RememberCamera(strA);
            break;
        }
        case 10:
            // This call and the two below would change the listeners or the binding while a
            // callback is running. Each has to answer -7002; any other answer, success included,
            // is a violation.
            if (p->AddListen(&m_monitor, -1) != -7002) m_ledger.Violation("AddListen from a listener was not refused");
            break;
        case 11:
            if (p->DeleteListen(&m_monitor, -1) != -7002) m_ledger.Violation("DeleteListen from a listener was not refused");
            break;
        case 12:
            if (p->DetachComponent() != -7002) m_ledger.Violation("DetachComponent from a listener was not refused");
            break;
        case 13: p->GetTalkCamID(); break;
        case 14: p->RunStatus(); break;
        case 15: p->GetCurSoundTalkResult(nSession, &nValue); break;
        case 16: p->StopDevToDevTalk(strCamera.c_str(), "never-started"); break;
        // Takes back the count added before the switch, as this call did nothing.
        default: m_nReactions.fetch_sub(1, std::memory_order_relaxed); break;
    }
}

// The order matters. The component pointer is cleared first so that Component() stops handing it
// out, then the instance is deleted, then the epoch is closed. The signal comes last, because
// LifecycleThread binds a new component as soon as it sees it, and a CloseEpoch after that would
// end the new sessions.
void StressRun::DestroyFromListener() {
    // From inside the callback: the application destroys its instance here.
    m_pComponent.store(nullptr, std::memory_order_release);
    Orvo::CVoxlaneInstance* pInstance = m_pInstance.exchange(nullptr);
    delete pInstance;
    LetGo();  // no listener may be called from now on
    std::lock_guard<std::mutex> lock(m_destroyMutex);
    m_bDestroyed = true;
    m_cvDestroyed.notify_all();
}

// Call it only after the detach or the deletion has returned, since events up to that moment are
// legitimate. It also clears the flags that the application threads manage, so these must be
// parked or finished.
void StressRun::LetGo() {
    m_monitor.m_bRegistered = false;
    for (auto& pListener : m_vecListeners) pListener->m_bRegistered = false;
    m_ledger.CloseEpoch();
}

void StressRun::Bind() {
    WatchedCall watched(m_watchdog, kSlotLifecycle, "Init");
    Orvo::CVoxlaneInstance* pInstance = m_pInstance.load();
    // After a detach the old instance is still there and is bound again; a new one is made only at
    // the start or after a destruction.
    if (pInstance == nullptr) {
        pInstance = new Orvo::CVoxlaneInstance();
        m_pInstance = pInstance;
    }
    Orvo::IVoxlaneComponent* p = pInstance->CreateVoxlaneInstance();
    // The epoch opens before Init, so a session accepted from here on already belongs to the new
    // binding.
    m_ledger.BeginEpoch();
    const int nInit = p->Init(m_pSim.get());
    if (nInit != 0) m_ledger.Violation("Init answered " + std::to_string(nInit));
    p->SetReGetStreamTime(1);  // the shortest period
    // Set before AddListen, since the first callback may arrive before that call returns.
    m_monitor.m_bRegistered = true;
    if (p->AddListen(&m_monitor, -1) != 0) m_ledger.Violation("AddListen of the monitor failed");
    // Published last: React and AppStep do nothing while the pointer is null, so they never meet a
    // component that is half set up.
    m_pComponent.store(p, std::memory_order_release);
}

// Returns once every application thread is parked, hence outside AppStep. A thread that has not
// yet woken from the last resume is still counted, and rightly so: it tests m_bPause again before
// leaving its wait.
void StressRun::PauseApplication() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bPause = true;
    m_cvGate.wait(lock, [this] { return m_nParked == kAppThreads; });
}

void StressRun::ResumeApplication() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPause = false;
    m_cvGate.notify_all();
}

void StressRun::AppThread(unsigned nIndex) {
    // Each thread draws from its own sequence, so a seed repeats the choices of each, though not
    // how they interleave. Seed 1 gives 31 to 34 here, 22 for the chaos thread and 10 for the
    // lifecycle thread.
    std::mt19937_64 rng(m_nSeed * 31 + nIndex);
    while (!m_bStop.load()) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_bPause) {
                ++m_nParked;
                m_cvGate.notify_all();
                m_cvGate.wait(lock, [this] { return !m_bPause || m_bStop.load(); });
                --m_nParked;
                continue;
            }
        }
        // Runs without m_mutex, which the request hook takes during calls into the component.
        AppStep(nIndex, rng);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nParked;  // for good: a lifecycle pause never waits for it
    m_cvGate.notify_all();
}

void StressRun::AppStep(unsigned nIndex, std::mt19937_64& rng) {
    Orvo::IVoxlaneComponent* p = Component();
    if (p == nullptr) return;
    const int nSlot = static_cast<int>(nIndex);
    // The limits below are running totals out of 100, so the share of a branch is the gap to the
    // limit before it: 18 in 100 are StartTalk, 12 are StopTalk, and a pick of 40 lands in
    // StopDevToDevTalk (37 to 41).
    const unsigned nPick = rng() % 100;
    int nValue = 0, nSrc = -1, nDst = -1;
    m_nOps.fetch_add(1, std::memory_order_relaxed);
    if (nPick < 18) {
        const std::string strCam = FreshCamera("t");
        // Remembered before the call, so that another thread can try to stop this camera while its
        // start is still under way.
        RememberCamera(strCam);
        WatchedCall watched(m_watchdog, nSlot, "StartTalk");
        const int nSession = p->StartTalk(strCam.c_str(), 1, kFoo, rng() % 2 ? 0x5678 : 0, static_cast<int>(rng() % 4) - 1);
        if (nSession >= 0) {
            // Locked only after StartTalk has returned: the request hook can take the same
            // non-recursive mutex inside such a call, and holding it here would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_vecRecentSessions.size() < 64) m_vecRecentSessions.push_back(nSession);
            else m_vecRecentSessions[rng() % 64] = nSession;
        }
    } else if (nPick < 30) {
        const std::string strCam = RecentCamera(rng);
        WatchedCall watched(m_watchdog, nSlot, "StopTalk");
        p->StopTalk(strCam.c_str(), 1);
    } else if (nPick < 37) {
        const std::string strA = FreshCamera("da"), strB = FreshCamera("db");
        RememberCamera(strA);
        RememberCamera(strB);
        WatchedCall watched(m_watchdog, nSlot, "StartDevToDevTalk");
        if (p->StartDevToDevTalk(strA.c_str(), strB.c_str(), &nSrc, &nDst, static_cast<int>(rng() % 3) - 1) < 0 && nDst >= 0) {
            m_ledger.MarkSilentEnd(nDst);  // half a talk: its record went with the refusal
        }
    } else if (nPick < 42) {
        const std::string strA = RecentCamera(rng), strB = RecentCamera(rng);
        WatchedCall watched(m_watchdog, nSlot, "StopDevToDevTalk");
        p->StopDevToDevTalk(strA.c_str(), strB.c_str());
    } else if (nPick < 47) {
        const std::string strCam = FreshCamera("b");
        RememberCamera(strCam);
        WatchedCall watched(m_watchdog, nSlot, "AddBroadCastCam");
        p->AddBroadCastCam(strCam.c_str(), 1);
    } else if (nPick < 50) {
        WatchedCall watched(m_watchdog, nSlot, "StartBroadCast");
        p->StartBroadCast(kFoo, 0, static_cast<int>(rng() % 3) - 1);
    } else if (nPick < 55) {
        WatchedCall watched(m_watchdog, nSlot, "StopBroadCast");
        p->StopBroadCast();
    } else if (nPick < 57) {
        const std::string strCam = RecentCamera(rng);
        WatchedCall watched(m_watchdog, nSlot, "DelBroadCastCam");
        p->DelBroadCastCam(strCam.c_str());
    } else if (nPick < 58) {
        WatchedCall watched(m_watchdog, nSlot, "ClearBroadCastCam");
        p->ClearBroadCastCam();
    } else if (nPick < 62) {
        const int32_t nSession = RecentSession(rng);
        WatchedCall watched(m_watchdog, nSlot, "PauseTalk");
        // The answers are ignored, because the session may have ended or may belong to an earlier
        // binding.
        p->PauseTalk(nSession);
        p->ResumeTalk(nSession);
    } else if (nPick < 68) {
        WatchedCall watched(m_watchdog, nSlot, "queries and settings");
        p->GetTalkCamID();
        const int nStatus = p->RunStatus();
        if (nStatus < 0 || nStatus > 2) m_ledger.Violation("RunStatus answered " + std::to_string(nStatus) + " while bound");
        p->GetCurSoundTalkResult(RecentSession(rng), &nValue);
        bool bAdjust = false;
        unsigned char nModule = 0;
        p->SetAutoAdjust(rng() % 2 == 0);
        p->GetAutoAdjust(&bAdjust);
        p->SetTalkOrBroadCastModule(static_cast<unsigned char>(rng() % 3));
        p->GetTalkOrBroadCastModule(&nModule);
        p->SetClientComponent(&m_client);
        p->UploadTalklog(1, 2, 3, 4, 5, 6, 7, static_cast<int>(rng() % 2) * 8, 9);
        p->GetSdkAudioCallback();
        p->GetSdkAudioUser();
    } else if (nPick < 76) {
        // Thread 0 uses listeners 0 and 1, thread 3 uses 6 and 7. As no other thread adds or
        // deletes them, the flag tells reliably which of the two calls is due. Run must create two
        // listeners per thread for this index to hold.
        CheckedListener& listener = *m_vecListeners[nIndex * 2 + rng() % 2];  // this thread's own two
        WatchedCall watched(m_watchdog, nSlot, "AddListen/DeleteListen");
        if (!listener.m_bRegistered.load()) {
            listener.m_bRegistered = true;  // before: a callback may come at once
            if (p->AddListen(&listener, static_cast<int>(rng() % 4) - 1) != 0) {
                listener.m_bRegistered = false;
                m_ledger.Violation("AddListen of a listener not added failed");
            }
        } else if (p->DeleteListen(&listener, 0) == 0) {
            // Cleared only after DeleteListen has returned, as a callback already running until
            // then is allowed.
            listener.m_bRegistered = false;
        } else {
            m_ledger.Violation("DeleteListen of an added listener failed");
        }
    } else if (nPick < 80) {
        WatchedCall watched(m_watchdog, nSlot, "SetReGetStreamTime");
        p->SetReGetStreamTime(1 + static_cast<int>(rng() % 3));
    } else if (nPick < 82) {
        WatchedCall watched(m_watchdog, nSlot, "SetDefaultMediaTran");
        // All threads write the same 1, 16 and 8000 and vary just the first argument, so whichever
        // write came last, the read below must give these three.
        p->SetDefaultMediaTran(static_cast<int>(rng() % 4), 1, 16, 8000);
        int nA = 0, nB = 0, nC = 0;
        p->GetDefaultMediaTran(&nA, &nB, &nC);
        if (!(nA == 1 && nB == 16 && nC == 8000)) m_ledger.Violation("GetDefaultMediaTran read a mix of settings");
    } else {
        // Bad arguments: each refused with its code, nothing started.
        WatchedCall watched(m_watchdog, nSlot, "bad arguments");
        struct Bad {
            const char* pszWhat;
            int nGot;
            int nWant;
        };
        // Braced initialisers are evaluated from left to right, so the twelve calls are made here,
        // in this order, and the loop below merely compares. Null, empty or zero arguments mostly
        // answer -7001, values out of range -7002, and AddBroadCastCam has its own -1.
        const Bad bad[] = {
            {"StartTalk(null)", p->StartTalk(nullptr, 1, kFoo, 0, 0), -7001},
            {"StartTalk(\"\")", p->StartTalk("", 1, kFoo, 0, 0), -7001},
            {"StartTalk(foo 0)", p->StartTalk("bad", 1, 0, 0, 0), -7001},
            {"StopTalk(null)", p->StopTalk(nullptr, 1), -7001},
            {"StartDevToDevTalk(null output)", p->StartDevToDevTalk("x", "y", nullptr, &nDst, 0), -7001},
            {"StopDevToDevTalk(null)", p->StopDevToDevTalk(nullptr, "y"), -7001},
            {"AddListen(null)", p->AddListen(nullptr, 0), -7001},
            {"DeleteListen(null)", p->DeleteListen(nullptr, 0), -7001},
            {"SetReGetStreamTime(0)", p->SetReGetStreamTime(0), -7002},
            {"AddBroadCastCam(null)", p->AddBroadCastCam(nullptr, 1), -1},
            {"GetCurSoundTalkResult(null)", p->GetCurSoundTalkResult(0, nullptr), -7001},
            {"SetDefaultMediaTran(protocol 9)", p->SetDefaultMediaTran(9, 1, 16, 8000), -7002},
        };
        for (const Bad& b : bad) {
            if (b.nGot != b.nWant) {
                m_ledger.Violation(std::string(b.pszWhat) + " answered " + std::to_string(b.nGot) + ", not " +
                                   std::to_string(b.nWant));
            }
        }
    }
}

void StressRun::ChaosThread() {
    std::mt19937_64 rng(m_nSeed * 17 + 5);
    uint64_t nIteration = 0;
    while (!m_bStop.load()) {
        {
            // Paced, so that the live platform does most of the delivering; held while quiet.
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate looks at m_bStop alone, so the many other notifications on m_cvGate do
            // not shorten the pause.
            m_cvGate.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_bStop.load(); });
            if (!m_bChaos.load()) continue;
        }
        WatchedCall watched(m_watchdog, kSlotChaos, "a platform delivery");
        ++nIteration;
        // One iteration in eight changes how devices asked from now on will answer; the other
        // seven go on to the deliveries below.
        if (nIteration % 8 == 0) {
            m_pSim->SetDefaultBehavior(m_behaviours[rng() % m_behaviours.size()]);
            continue;
        }
        const int32_t nSession = RecentSession(rng);
        m_nScriptedDeliveries.fetch_add(1, std::memory_order_relaxed);
        switch (rng() % 16) {
            case 0: case 1: case 2: m_pSim->DeliverStartResult(nSession, 0); break;  // a duplicate
            case 3: m_pSim->DeliverStartResult(nSession, -12); break;
            // Numbers from 1073741824 to 1073742823, far above those the run is expected to reach,
            // so the component has to ignore the result.
            case 4: case 5: m_pSim->DeliverStartResult((1 << 30) + static_cast<int32_t>(rng() % 1000), 0); break;  // never given
            case 6: m_pSim->DeliverStopResult(nSession, 0); break;
            case 7: m_pSim->DeliverStopResult((1 << 30) + static_cast<int32_t>(rng() % 1000), 0); break;
            case 8: m_pSim->DeliverTalkException(1, nSession, -8); break;
            case 9: m_pSim->DeliverRtspDisconnect(nSession, -9); break;
            case 10:
                // Scope 0 hits all sessions at once, so it is kept rare: one in 16 times one in
                // four, or one delivery in 64.
                if (rng() % 4 == 0) m_pSim->DeliverTalkException(0, 0, -8);  // every session
                break;
            case 11: m_pSim->DeliverCommand(500, nSession, 0); break;
            case 12: m_pSim->DeliverCommand(6001, nSession, 0); break;  // the engine's own number
            default: m_pSim->DeliverNull(); break;
        }
    }
}

// Needs a bound component and parked application threads. It turns reactions and injected
// deliveries off, stops what is open until the ledger shows no open session, and then compares the
// component's own view with the ledger.
void StressRun::Quiet() {
    // Nothing new starts: no application thread runs, no listener starts a talk, the platform
    // adds nothing of its own. Everything open is stopped; the timeouts pass on their own.
    Orvo::IVoxlaneComponent* p = Component();
    if (p == nullptr) return;
    ++m_nQuietChecks;
    m_bReactions = false;
    m_bChaos = false;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool bEnded = false;
    while (!bEnded && Clock::now() < deadline) {
        {
            WatchedCall watched(m_watchdog, kSlotLifecycle, "quiet: stopping what is open");
            p->StopBroadCast();
            // Open returns a copy, so the ledger's mutex is free again when StopTalk leads to a
            // request and the hook calls OnRequest. Repeating the round also catches sessions that
            // were accepted late.
            for (const auto& open : m_ledger.Open()) p->StopTalk(open.second.c_str(), 1);
        }
        // Waits at most 200 ms at a time, so that stops are sent again and progress is reported
        // well before the 30 seconds are over.
        bEnded = m_ledger.WaitAllEnded(Clock::now() + std::chrono::milliseconds(200));
        m_watchdog.Progress();
    }
    if (!bEnded) {
        std::ostringstream os;
        os << "quiet: sessions with no end after 30 s:";
        int n = 0;
        for (const auto& open : m_ledger.Open()) {
            if (n++ < 10) os << " " << open.first << " (" << open.second << ")";
        }
        m_ledger.Violation(os.str());
    }
    // The ledger learns of an end inside the callback, before the component has finished with that
    // message, so the status is read only after the queues have gone idle.
    tesk::TeskMessageQueue::WaitAllIdle();
    const int nStatus = p->RunStatus();
    // Checked only if all sessions ended; otherwise the violation above has already told of it,
    // and a status other than 0 is no surprise.
    if (bEnded && nStatus != 0) m_ledger.Violation("quiet: every session ended, yet RunStatus is " + std::to_string(nStatus));
    const std::string strCam = p->GetTalkCamID();
    if (bEnded && !strCam.empty()) m_ledger.Violation("quiet: every session ended, yet GetTalkCamID is " + strCam);
    m_bReactions = true;
    m_bChaos = true;
}

// Called with the application threads parked, and they are parked again on each return. The
// component stays bound, so the caller goes on without Bind.
void StressRun::BigBroadcast() {
    Orvo::IVoxlaneComponent* p = Component();
    WatchedCall watched(m_watchdog, kSlotLifecycle, "a broadcast to 10,000 cameras");
    if (p->ClearBroadCastCam() != 0) return;  // busy: another round
    // The shortest period: a pass every millisecond beside ten thousand filed sessions costs only
    // what is overdue, so the start and the stop stay prompt (the call watchdog sees to it).
    p->SetReGetStreamTime(1);
    for (int i = 0; i < kBigBroadcast; ++i) {
        if (p->AddBroadCastCam(FreshCamera("B").c_str(), 1) != 0) return;
    }
    ++m_nBigBroadcasts;
    // The counter was just raised, so the first broadcast takes this branch, the second the one
    // below, and so on in turn.
    if (m_nBigBroadcasts % 2 == 1) {
        // Every camera is started (no listener stops it meanwhile); the application threads
        // then run beside it, until one of them or a listener stops it.
        m_bReactions = false;
        p->StartBroadCast(kFoo, 0, 2);
        m_bReactions = true;
        return;
    }
    // The application threads (StopBroadCast among them) run while its cameras are started.
    m_bBigStarting = true;
    std::thread starter([this, p] {
        WatchedCall starting(m_watchdog, kSlotStarter, "StartBroadCast to 10,000 cameras");
        p->StartBroadCast(kFoo, 0, 2);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bBigStarting = false;
        m_cvGate.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The second half of the condition is the way out when StartBroadCast returns without
        // asking for a single camera; without it this wait could last for ever.
        m_cvGate.wait(lock, [this] { return m_bBigFirstCamera || !m_bBigStarting; });
        m_bBigFirstCamera = false;
    }
    ResumeApplication();
    // Joined before the application is parked again, so that it runs beside the whole start, and
    // so that no thread still uses p when the caller lets the component go.
    starter.join();
    PauseApplication();
}

// Each pass begins with a bound component and parked application threads, and each way back to the
// top has to restore that. The passes that let the component go end in Bind; those that keep it
// use continue.
void StressRun::LifecycleThread() {
    std::mt19937_64 rng(m_nSeed * 7 + 3);
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(m_dSeconds * 1000));
    uint64_t nRound = 0;
    while (Clock::now() < end) {
        ResumeApplication();
        // A round of the storm: the application threads and the platform run on their own.
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cvGate.wait_for(lock, std::chrono::milliseconds(150));  // the length of a round, not an order
        }
        PauseApplication();
        ++nRound;
        if (nRound % 4 == 0) Quiet();
        // Out of 100 rounds about 15 start a big broadcast, 40 detach, 25 delete the instance and
        // 20 have it destroyed by a listener: a pick of 54 detaches, 55 deletes.
        const unsigned nPick = rng() % 100;
        Orvo::CVoxlaneInstance* pInstance = m_pInstance.load();
        if (nPick < 15) {
            BigBroadcast();
            continue;
        }
        ++m_nCycles;
        if (rng() % 4 == 0) m_pSim->PushResult(Sim::SimRequestKind::RemoveCallback, -8);  // a refused removal
        if (nPick < 55) {
            WatchedCall watched(m_watchdog, kSlotLifecycle, "DetachComponent");
            pInstance->CreateVoxlaneInstance()->DetachComponent();  // deliveries in flight
            // Cleared only after the detach has returned, so listeners keep calling into the
            // component while it is detaching.
            m_pComponent.store(nullptr);
            LetGo();
        } else if (nPick < 80) {
            WatchedCall watched(m_watchdog, kSlotLifecycle, "destroying the instance");
            ++m_nDestroys;
            m_pInstance.store(nullptr);
            delete pInstance;  // bound, with deliveries in flight: detaches first
            m_pComponent.store(nullptr);
            LetGo();
        } else {
            // Destroyed from inside a listener: the next callback does it. The component is
            // called only while that is not armed, so it is never destroyed under a call.
            ++m_nListenerDestroys;
            {
                // Reset before the order is armed, or the signal of an earlier destruction would
                // be taken for this one.
                std::lock_guard<std::mutex> lock(m_destroyMutex);
                m_bDestroyed = false;
            }
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            bool bDestroyed = false;
            std::map<int, int> mapStarts;  // what the provoking starts answered
            const uint64_t nEventsBefore = m_ledger.GetCounts().nEvents;
            while (!bDestroyed && Clock::now() < deadline) {
                {
                    // Something that makes the platform answer: a start, or, while another
                    // activity holds the status (a broadcast whose cameras all ended stays on
                    // until StopBroadCast), the stop of what is open.
                    WatchedCall watched(m_watchdog, kSlotLifecycle, "a call to provoke a callback");
                    Orvo::IVoxlaneComponent* p = Component();
                    const std::string strCam = FreshCamera("x");
                    const int nStart = p->StartTalk(strCam.c_str(), 1, kFoo, 0, 0);
                    // Accepted starts are gathered under 0 and refusals under their own code: two
                    // accepted and one -7002 are reported as "-7002 x1 0 x2".
                    ++mapStarts[nStart < 0 ? nStart : 0];
                    if (nStart < 0) {
                        p->StopBroadCast();
                        const auto vecOpen = m_ledger.Open();
                        if (!vecOpen.empty()) p->StopTalk(vecOpen.front().second.c_str(), 1);
                    }
                }
                // Armed only after the provoking calls are over, since from here on a callback may
                // delete the component at any moment.
                m_bDestroyArmed = true;
                std::unique_lock<std::mutex> lock(m_destroyMutex);
                m_cvDestroyed.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_bDestroyed; });
                // If the exchange gives true, no callback had taken the order; it is now
                // withdrawn, and the component may be called again on the next pass.
                if (!m_bDestroyed && m_bDestroyArmed.exchange(false)) continue;  // disarmed: provoke again
                // The order was taken, so a deletion is running or done. There is no time limit
                // here, because going on would mean calling a component that is being deleted.
                m_cvDestroyed.wait(lock, [this] { return m_bDestroyed; });  // a callback took it
                bDestroyed = true;
            }
            if (!bDestroyed) {
                std::ostringstream os;
                os << "no callback came within 20 s to destroy the instance from: RunStatus " << Component()->RunStatus()
                   << ", GetTalkCamID \"" << Component()->GetTalkCamID() << "\", " << m_ledger.Open().size()
                   << " sessions open, " << m_ledger.GetCounts().nEvents - nEventsBefore << " events meanwhile; starts answered:";
                for (const auto& entry : mapStarts) os << " " << entry.first << " x" << entry.second;
                m_ledger.Violation(os.str());
                // The order is disarmed and the component still bound, so Bind must be skipped: it
                // would open a new epoch over the sessions of this one.
                continue;
            }
        }
        Bind();
    }
    // The last check runs with the threads parked, and Run ends them from that state, so no
    // further AppStep follows.
    PauseApplication();
    Quiet();
}

// Sets things up in order of dependence and takes them down in reverse: the clock comes before the
// platform that uses it, the hooks before the first Bind, and the watchdog before the first
// watched call.
void StressRun::Run() {
    // The platform clock runs kTimeScale times faster: timeouts come every few dozen milliseconds.
    Plexa::PlexaScaledClock clock(kTimeScale);
    Plexa::PlexaTime::SetClock(&clock);
    m_pSim.reset(new Sim::SimPlatform(Sim::SimPlatform::Mode::Live, Sim::SimLiveConfig{3, m_nSeed, kTimeScale}));
    m_pSim->SetRequestLimit(0);  // the hook sees every request; nothing is kept
    m_pSim->SetDefaultBehavior(m_behaviours[0]);
    m_pSim->SetEventObserver([this](const Sim::SimEvent&) {
        m_nLiveDeliveries.fetch_add(1, std::memory_order_relaxed);
        m_watchdog.Progress();
    });
    m_pSim->SetRequestHook([this](Sim::SimRequest& request) {
        m_ledger.OnRequest(request);
        // The capital B marks cameras of BigBroadcast; those added one by one by the application
        // threads start with a small b and must not wake it.
        if (request.kind == Sim::SimRequestKind::StartTalk && !request.id.empty() && request.id[0] == 'B') {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bBigStarting && !m_bBigFirstCamera) {
                m_bBigFirstCamera = true;
                m_cvGate.notify_all();
            }
        }
        if (request.kind == Sim::SimRequestKind::AddCallback && request.result >= 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_setRegistered.insert(request.callbackUser);
        } else if (request.kind == Sim::SimRequestKind::RemoveCallback) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The erase comes first, so it happens whatever the platform answered. Counted are
            // refused removals of a callback that was still registered; repeating a removal adds
            // nothing.
            if (m_setRegistered.erase(request.callbackUser) != 0 && request.result < 0) ++m_nOrphans;
        }
    });
    for (unsigned i = 0; i < kAppThreads * 2; ++i) {
        m_vecListeners.emplace_back(new CheckedListener(this, "listener " + std::to_string(i)));
    }
    m_watchdog.Start();
    Bind();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the threads exist, so they park on their first pass and do nothing until
        // LifecycleThread resumes them.
        m_bPause = true;  // the lifecycle thread lets them go
    }
    std::vector<std::thread> vecThreads;
    for (unsigned i = 0; i < kAppThreads; ++i) vecThreads.emplace_back([this, i] { AppThread(i); });
    std::thread chaos([this] { ChaosThread(); });
    std::thread lifecycle([this] { LifecycleThread(); });
    // The lifecycle thread decides how long the run lasts. It relies on the application threads to
    // park, so it has to finish before m_bStop is raised.
    lifecycle.join();
    m_bStop = true;
    {
        // Notifying under the mutex closes the gap between a waiter's test of m_bStop and its
        // falling asleep, so no parked thread misses the stop.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bPause = false;
        m_cvGate.notify_all();
    }
    for (std::thread& t : vecThreads) t.join();
    chaos.join();
    {
        WatchedCall watched(m_watchdog, kSlotMain, "the last DetachComponent and destruction");
        Orvo::CVoxlaneInstance* pInstance = m_pInstance.exchange(nullptr);
        m_pComponent.store(nullptr);
        if (pInstance != nullptr) pInstance->CreateVoxlaneInstance()->DetachComponent();
        LetGo();
        // The instance goes before the platform, whose plain pointer it was given in Init.
        delete pInstance;
        m_pSim.reset();  // its platform threads end; pending live events are dropped
    }
    tesk::TeskMessageQueue::WaitAllIdle();
    m_watchdog.Stop();
    // The component was given plain pointers to these listeners, so they are freed only after it
    // is destroyed and the queues are idle.
    m_vecListeners.clear();
    // The scaled clock is a local object, so it must be taken out before this function returns and
    // destroys it.
    Plexa::PlexaTime::SetClock(nullptr);
}

// The counters are read one after another, so the figures agree with each other only once Run has
// returned.
std::string StressRun::Report() const {
    const StressLedger::Counts counts = m_ledger.GetCounts();
    std::ostringstream os;
    os << "stress: " << m_dSeconds << " s, seed " << m_nSeed << ": " << m_nOps.load() << " application operations, "
       << m_nLiveDeliveries.load() + m_nScriptedDeliveries.load() << " platform deliveries (" << m_nLiveDeliveries.load()
       << " live, " << m_nScriptedDeliveries.load() << " added), " << m_nListenerCalls.load() << " listener calls ("
       << m_nReactions.load() << " calling back in), " << counts.nSessions << " sessions accepted, " << counts.nConfirmed
       << " confirmations; " << m_nCycles << " detach/bind cycles, " << m_nDestroys << " instances destroyed, "
       << m_nListenerDestroys << " destroyed from a listener, " << m_nBigBroadcasts << " broadcasts to " << kBigBroadcast
       << " cameras, " << m_nQuietChecks << " quiet checks, " << m_nOrphans.load() << " refused removals\n  sessions ended:";
    // mapEnds is ordered by text, so the kinds of ending appear alphabetically, and a kind that
    // never occurred is left out.
    for (const auto& entry : counts.mapEnds) os << " " << entry.first << " " << entry.second << ";";
    return os.str();
}

}  // namespace vstress
