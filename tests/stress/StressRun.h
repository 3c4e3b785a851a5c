// StressRun: the stress test's run (StressTest.cpp says what it does and checks), its listeners
// and the client component its uploads use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "StressLedger.h"
#include "StressWatchdog.h"
#include "sim/SimPlatform.h"
#include "voxlane/Voxlane.h"

namespace vstress {

class StressRun;

class StressClient : public Orvo::IClientComponent {
public:
    int GetClientInfo(Orvo::ClientInfo* pClientInfo) override {
        pClientInfo->nUserId = 42;
        return 0;
    }
};

// A listener an application thread adds and deletes: it must never be called once its
// DeleteListen (or the component's DetachComponent) returned.
class CheckedListener : public Orvo::IVoxlaneListener {
public:
    CheckedListener(StressRun* pRun, std::string strName) : m_pRun(pRun), m_strName(std::move(strName)) {}
    int OnTalkStartResult(int, const char*, int, int, int, int, int) override { return Called("OnTalkStartResult"); }
    int OnTalkStopResult(int, const char*, int) override { return Called("OnTalkStopResult"); }
    int OnTalkTimeout(int, const char*, int) override { return Called("OnTalkTimeout"); }
    int OnTalkInterrupted(int, int, const char*, int) override { return Called("OnTalkInterrupted"); }

    std::atomic<bool> m_bRegistered{false};

private:
    int Called(const char* pszWhat);
    StressRun* m_pRun;
    std::string m_strName;
};

// The listener that hears every session (state -1): it keeps the ledger and calls back in.
class MonitorListener : public Orvo::IVoxlaneListener {
public:
    explicit MonitorListener(StressRun* pRun) : m_pRun(pRun) {}
    int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int, int, int, int) override;
    int OnTalkStopResult(int retVal, const char* cameraid, int) override;
    int OnTalkTimeout(int sessionId, const char* cameraid, int) override;
    int OnTalkInterrupted(int retVal, int sessionId, const char* cameraid, int) override;

    std::atomic<bool> m_bRegistered{false};

private:
    void Heard(Heard kind, int nRet, const char* pszCamera, int nSession);
    StressRun* m_pRun;
    uint64_t m_nCalls = 0;  // worker thread only
};

// One stress run: Run() starts the threads, lets the lifecycle thread go for the length given,
// then stops everything and tears the component and the platform down; what it found is in
// m_ledger, what it did in Report().
//
// Threads: Run and Report on the test's thread; the rest on the run's own threads (application,
// lifecycle, added deliveries, the starter of racing broadcasts), the platform's and the
// component's worker. m_mutex guards the pause gate, the recent cameras and sessions and the
// registrations seen; m_destroyMutex the destruction from a listener; counters are atomics.
class StressRun {
public:
    StressRun(double dSeconds, uint64_t nSeed, int nHangSeconds);

    void Run();
    std::string Report() const;

    StressLedger m_ledger;
    StressWatchdog m_watchdog;
    std::atomic<uint64_t> m_nOps{0};
    std::atomic<uint64_t> m_nListenerCalls{0};
    std::atomic<uint64_t> m_nLiveDeliveries{0};
    std::atomic<uint64_t> m_nScriptedDeliveries{0};
    std::atomic<uint64_t> m_nReactions{0};
    std::atomic<uint64_t> m_nOrphans{0};
    uint64_t m_nCycles = 0, m_nDestroys = 0, m_nListenerDestroys = 0, m_nBigBroadcasts = 0, m_nQuietChecks = 0;

private:
    friend class CheckedListener;
    friend class MonitorListener;

    // The component as the threads call it; null while it is being replaced.
    Orvo::IVoxlaneComponent* Component() { return m_pComponent.load(std::memory_order_acquire); }
    std::string FreshCamera(const char* pszPrefix) { return pszPrefix + std::to_string(m_nCamera.fetch_add(1)); }
    void RememberCamera(const std::string& strCamera);
    std::string RecentCamera(std::mt19937_64& rng);
    int32_t RecentSession(std::mt19937_64& rng);

    void Bind();                 // a new or detached instance is bound, the monitor added
    void LetGo();                // after the component let go: nothing may be heard any more
    void PauseApplication();
    void ResumeApplication();
    void AppThread(unsigned nIndex);
    void AppStep(unsigned nIndex, std::mt19937_64& rng);
    void ChaosThread();
    void LifecycleThread();
    void Quiet();
    void DestroyFromListener();
    void BigBroadcast();
    // The monitor's reaction to a callback (worker thread).
    void React(Heard kind, const std::string& strCamera, int nSession, uint64_t nCall);

    const double m_dSeconds;
    const uint64_t m_nSeed;
    MonitorListener m_monitor;
    StressClient m_client;  // the talk-log uploads' client component
    const std::vector<Sim::SimDeviceBehavior> m_behaviours;
    std::unique_ptr<Sim::SimPlatform> m_pSim;
    std::atomic<Orvo::CVoxlaneInstance*> m_pInstance{nullptr};
    std::atomic<Orvo::IVoxlaneComponent*> m_pComponent{nullptr};
    std::vector<std::unique_ptr<CheckedListener>> m_vecListeners;  // two per application thread
    std::atomic<uint64_t> m_nCamera{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bReactions{true};
    std::atomic<bool> m_bChaos{true};

    std::mutex m_mutex;  // the pause gate and the recent cameras and sessions
    std::condition_variable m_cvGate;
    bool m_bPause = false;
    unsigned m_nParked = 0;
    std::vector<std::string> m_vecRecentCameras;
    std::vector<std::string> m_vecLatestCameras;  // the last four started
    unsigned m_nLatest = 0;
    std::vector<int32_t> m_vecRecentSessions;
    std::set<void*> m_setRegistered;  // callback registrations the platform accepted
    bool m_bBigStarting = false;      // a broadcast to 10,000 cameras is being started
    bool m_bBigFirstCamera = false;   // ... and its first camera was asked

    std::mutex m_destroyMutex;
    std::condition_variable m_cvDestroyed;
    std::atomic<bool> m_bDestroyArmed{false};
    bool m_bDestroyed = false;  // guarded by m_destroyMutex
};

}  // namespace vstress
