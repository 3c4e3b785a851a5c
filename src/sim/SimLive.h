// SimLive: the live platform's behaviour. It turns accepted start and stop requests into timed
// events after each device's SimDeviceBehavior, and delivers them when they are due.
//
// - An accepted start gets its start result after confirmLatencyMs plus a jitter drawn from the
//   seeded generator (in request order), unless neverConfirm. A start that succeeds
//   (startResult 0) may also get a talk exception and an RTSP disconnect at their times; whichever
//   comes first ends the session and cancels the other, and a stop of the session cancels both.
// - An accepted stop gets its stop result after stopLatencyMs.
//
// Threads: every member may be called from any thread; RunTimed runs on the pool's threads.
// m_mutex guards the behaviours, the sessions, the generator, the pending count and the
// observer. Lock order: m_mutex before the pool's lock (scheduling under m_mutex keeps the
// jitter draws and the events in one order); callbacks and the observer run without m_mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "SimCallbackRegistry.h"
#include "SimDeliveryPool.h"
#include "SimTimedEvent.h"
#include "sim/SimPlatform.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Sim {

class SimLive : public ISimTimedSink {
public:
    SimLive(SimDeliveryPool* pPool, SimCallbackRegistry* pRegistry, uint64_t nSeed);

    void SetDefaultBehavior(const SimDeviceBehavior& behavior);
    // False when SimPlatform::kMaxBehaviors other devices have a behaviour already (nothing changes).
    bool SetBehavior(const std::string& strId, const SimDeviceBehavior& behavior);
    void ClearBehavior(const std::string& strId);
    // Every device behaviour goes, and the default is the built-in one again.
    void ClearBehaviors();
    size_t BehaviorCount() const;
    SimDeviceBehavior BehaviorFor(const std::string& strId) const;
    void SetObserver(std::function<void(const SimEvent&)> observer);
    size_t PendingEvents() const;

    // After StartTalk gave nSessionId (0 or more).
    void OnStartAccepted(const std::string& strId, const SimDeviceBehavior& behavior, int32_t nSessionId,
                         int32_t nAudioType, int32_t nBitsPerSam, int32_t nSamPerSec);
    // After StopTalk of nSessionId was accepted.
    void OnStopAccepted(const std::string& strId, const SimDeviceBehavior& behavior, int32_t nSessionId);

    void RunTimed(SimTimedEvent& event) override;

private:
    using Observer = std::function<void(const SimEvent&)>;

    void ScheduleLocked(SimTimedEvent event) TESK_REQUIRES(m_mutex);
    void EndLocked(SimSessionState* pSession) TESK_REQUIRES(m_mutex);

    SimDeliveryPool* const m_pPool;
    SimCallbackRegistry* const m_pRegistry;

    mutable tesk::TeskStdMutex m_mutex;
    SimDeviceBehavior m_defaultBehavior TESK_GUARDED_BY(m_mutex);
    std::map<std::string, SimDeviceBehavior> m_mapBehavior TESK_GUARDED_BY(m_mutex);
    // Sessions with an exception or a disconnect still to come, by session id.
    std::map<int32_t, std::shared_ptr<SimSessionState>> m_mapSessions TESK_GUARDED_BY(m_mutex);
    std::mt19937_64 m_rng TESK_GUARDED_BY(m_mutex);
    size_t m_nPending TESK_GUARDED_BY(m_mutex) = 0;
    std::shared_ptr<const Observer> m_pObserver TESK_GUARDED_BY(m_mutex);
};

}  // namespace Sim
