// StressLedger: the stress test's account of every talk session the platform accepted, and the
// promises checked against it while the run goes on:
// - every event a listener hears belongs to a session the platform accepted for the bound
//   component, and arrives before that session's end;
// - a session ends at most once (a failed start result, a stop result, a timeout, an
//   interruption), or silently where the component says so to its caller (a refused stop, the
//   half of a device-to-device start whose other half was refused), or with DetachComponent;
//   nothing of a session ended silently by a call outside the listener callbacks is heard after
//   it;
// - once everything was stopped and the timeouts have passed, every session has ended.
// Sessions are learnt from the platform's request hook (the thread that asked), events from the
// monitor listener (the worker). Camera ids are unique per session, so a stop result, which
// carries only the camera, names its session.
//
// Threads: every member from any thread; one mutex. It is taken inside platform requests and
// listener callbacks, with the component's locks held, and never held while calling the
// component.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sim/SimPlatform.h"

namespace vstress {

enum class Heard { StartOk, StartFailed, Stop, Timeout, Interrupted };

class StressLedger {
public:
    // A component was bound: what follows belongs to it.
    void BeginEpoch();
    // It let go (DetachComponent returned, or it was destroyed): its open sessions end here, and
    // any event heard from now on is a fault.
    void CloseEpoch();

    void OnRequest(const Sim::SimRequest& request);
    void MarkSilentEnd(int32_t nSession);
    void OnHeard(Heard kind, int nRet, const char* pszCamera, int nSession);

    // Sessions of the bound component that have neither ended nor ended silently.
    std::vector<std::pair<int32_t, std::string>> Open() const;
    // Waits until none is open, or the deadline passes (false).
    bool WaitAllEnded(std::chrono::steady_clock::time_point deadline);

    void Violation(const std::string& strWhat);
    uint64_t ViolationCount() const;
    std::vector<std::string> Violations() const;  // the first ones

    struct Counts {
        uint64_t nSessions = 0;
        uint64_t nConfirmed = 0;
        std::map<std::string, uint64_t> mapEnds;  // how sessions ended
        uint64_t nEvents = 0;
    };
    Counts GetCounts() const;

private:
    struct Session {
        std::string strCamera;
        int nEpoch = 0;
        bool bEnded = false;
        bool bSilent = false;
        // Ended silently by a call made outside any listener callback: the component's locks kept
        // the worker out meanwhile, so nothing of it can be heard afterwards. (Ended from inside a
        // callback, the delivery in progress still reaches the listeners after the one that
        // called.)
        bool bGone = false;
    };
    void ViolationLocked(const std::string& strWhat);
    void EndLocked(Session& session, const char* pszHow);

    mutable std::mutex m_mutex;
    std::condition_variable m_cvEnded;
    std::unordered_map<int32_t, Session> m_mapSessions;
    std::unordered_map<std::string, int32_t> m_mapCamera;
    int m_nEpoch = 0;
    bool m_bEpochOpen = false;
    Counts m_counts;
    std::set<std::thread::id> m_setCallbackThreads;  // threads listeners were called on
    uint64_t m_nViolations = 0;
    std::vector<std::string> m_vecViolations;
};

}  // namespace vstress
