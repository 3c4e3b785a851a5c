/*
 * Due times are absolute platform times, fixed when a request is accepted; OnStartAccepted and
 * OnStopAccepted build the events and ScheduleLocked hands them to the pool, which brings each one
 * back through RunTimed. RunTimed makes the message, shows the event to the observer and
 * broadcasts it. The end events of one session share a SimSessionState, so setting bEnded cancels
 * what is still queued without searching the pool's heap. An event is counted in m_nPending from
 * ScheduleLocked until it is either cancelled by EndLocked or fully delivered by RunTimed, and is
 * taken off just once.
 */
#include "SimLive.h"

#include <algorithm>
#include <utility>

#include "SimMessages.h"
#include "plexa/PlexaTime.h"
#include "tesk/TeskRefObj.h"

namespace Sim {

SimLive::SimLive(SimDeliveryPool* pPool, SimCallbackRegistry* pRegistry, uint64_t nSeed)
    : m_pPool(pPool), m_pRegistry(pRegistry), m_rng(nSeed) {}

void SimLive::SetDefaultBehavior(const SimDeviceBehavior& behavior) {
    tesk::TeskStdGuard lock(&m_mutex);
    m_defaultBehavior = behavior;
}

bool SimLive::SetBehavior(const std::string& strId, const SimDeviceBehavior& behavior) {
    tesk::TeskStdGuard lock(&m_mutex);
    // The lookup comes before the size test, so a device that already has a behaviour can still be
    // changed when the map is full.
    auto it = m_mapBehavior.find(strId);
    if (it != m_mapBehavior.end()) {
        it->second = behavior;
        return true;
    }
    if (m_mapBehavior.size() >= SimPlatform::kMaxBehaviors) return false;
    m_mapBehavior.emplace(strId, behavior);
    return true;
}

// Later lookups fall back to the default behaviour. Events already queued carry their own values
// and do not change.
void SimLive::ClearBehavior(const std::string& strId) {
    tesk::TeskStdGuard lock(&m_mutex);
    m_mapBehavior.erase(strId);
}

void SimLive::ClearBehaviors() {
    tesk::TeskStdGuard lock(&m_mutex);
    m_mapBehavior.clear();
    m_defaultBehavior = SimDeviceBehavior();
}

size_t SimLive::BehaviorCount() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_mapBehavior.size();
}

// Returns a copy, so the caller can use it without the lock while another thread changes or clears
// the map.
SimDeviceBehavior SimLive::BehaviorFor(const std::string& strId) const {
    tesk::TeskStdGuard lock(&m_mutex);
    auto it = m_mapBehavior.find(strId);
    return it != m_mapBehavior.end() ? it->second : m_defaultBehavior;
}

void SimLive::SetObserver(std::function<void(const SimEvent&)> observer) {
    tesk::TeskStdGuard lock(&m_mutex);
    // An empty function is stored as null, so RunTimed needs only one test. RunTimed shares
    // ownership while it calls, so a replaced observer may still be running after this returns.
    m_pObserver = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
}

size_t SimLive::PendingEvents() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_nPending;
}

// The caller's hold on m_mutex spans the count and the hand-over, so a worker that gets the event
// at once cannot lower m_nPending before it was raised.
void SimLive::ScheduleLocked(SimTimedEvent event) {
    ++m_nPending;
    m_pPool->Schedule(std::move(event));
}

// Does nothing the second time, so the count cannot be lowered twice for one session. With an
// exception at 500 ms and a disconnect at 800 ms, a stop at 100 ms takes 2 off m_nPending. The map
// entry is left for the caller to erase or replace.
void SimLive::EndLocked(SimSessionState* pSession) {
    if (pSession->bEnded) return;
    pSession->bEnded = true;
    // Its exception and disconnect events stay in the pool and are dropped when they come up.
    m_nPending -= static_cast<size_t>(pSession->nPendingEndEvents);
    pSession->nPendingEndEvents = 0;
}

void SimLive::OnStartAccepted(const std::string& strId, const SimDeviceBehavior& behavior, int32_t nSessionId,
                              int32_t nAudioType, int32_t nBitsPerSam, int32_t nSamPerSec) {
    const int64_t nNow = Plexa::PlexaTime::GetTime();
    tesk::TeskStdGuard lock(&m_mutex);
    if (!behavior.neverConfirm) {
        // A negative latency counts as 0. With confirmLatencyMs 200 and jitterMs 50 the draw is
        // m_rng() % 51, so 0 to 50, and the result is due 200 to 250 ms from now. Without jitter
        // nothing is drawn and the generator stays where it was.
        int64_t nDelay = std::max<int64_t>(behavior.confirmLatencyMs, 0);
        if (behavior.jitterMs > 0) nDelay += static_cast<int64_t>(m_rng() % static_cast<uint64_t>(behavior.jitterMs + 1));
        SimTimedEvent event;
        event.nDue = nNow + nDelay;
        event.nCmd = Plexa::PLEXA_CMD_START_TALK;
        event.nSessionId = nSessionId;
        event.nRetVal = behavior.startResult;
        event.nValue1 = nAudioType;
        event.nValue2 = nBitsPerSam;
        event.nValue3 = nSamPerSec;
        event.strId = strId;
        ScheduleLocked(std::move(event));
    }
    // A start that failed leaves no session to break.
    if (behavior.startResult != 0) return;
    // A negative time means that this end event is not wanted, while 0 makes it due at once. This
    // part is reached with neverConfirm too, so a start that is never confirmed can still break.
    if (behavior.exceptionAtMs < 0 && behavior.disconnectAtMs < 0) return;
    auto pSession = std::make_shared<SimSessionState>();
    // The old session's queued events hold its state through their own pointer, so replacing the
    // map entry alone would still let them fire.
    auto itOld = m_mapSessions.find(nSessionId);
    if (itOld != m_mapSessions.end()) EndLocked(itOld->second.get());  // an id given twice: the newer session wins
    m_mapSessions[nSessionId] = pSession;
    const struct {
        int64_t nAtMs;
        int32_t nCmd;
        int32_t nRetVal;
    } ends[] = {{behavior.exceptionAtMs, Plexa::PLEXA_CMD_TALK_EXCEPTION, behavior.exceptionCode},
                {behavior.disconnectAtMs, Plexa::PLEXA_CMD_RTSP_DISCONNECT, behavior.disconnectCode}};
    for (const auto& end : ends) {
        if (end.nAtMs < 0) continue;
        SimTimedEvent event;
        // Counted from the acceptance, not from the start result: with exceptionAtMs 100 and
        // confirmLatencyMs 300 the exception is due first.
        event.nDue = nNow + end.nAtMs;
        event.nCmd = end.nCmd;
        event.nSessionId = nSessionId;
        event.nRetVal = end.nRetVal;
        event.strId = strId;
        event.pSession = pSession;
        ++pSession->nPendingEndEvents;
        ScheduleLocked(std::move(event));
    }
}

void SimLive::OnStopAccepted(const std::string& strId, const SimDeviceBehavior& behavior, int32_t nSessionId) {
    const int64_t nNow = Plexa::PlexaTime::GetTime();
    tesk::TeskStdGuard lock(&m_mutex);
    // Ends the session before the stop result is queued. A start result still waiting has no
    // pSession, so a stop does not cancel it.
    auto it = m_mapSessions.find(nSessionId);
    if (it != m_mapSessions.end()) {
        EndLocked(it->second.get());
        m_mapSessions.erase(it);
    }
    // A stop result follows even for a session id this platform never gave out: like the real
    // platform, it answers the request and leaves the bookkeeping to the component.
    SimTimedEvent event;
    event.nDue = nNow + std::max<int64_t>(behavior.stopLatencyMs, 0);
    event.nCmd = Plexa::PLEXA_CMD_STOP_TALK;
    event.nSessionId = nSessionId;
    event.nRetVal = behavior.stopResult;
    event.strId = strId;
    ScheduleLocked(std::move(event));
}

void SimLive::RunTimed(SimTimedEvent& event) {
    std::shared_ptr<const Observer> pObserver;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        // Only exception and disconnect events carry a session. This event leaves
        // nPendingEndEvents first, so EndLocked takes off just the other one; its own count stays
        // until the delivery is over.
        if (event.pSession) {
            if (event.pSession->bEnded) return;  // cancelled, and no longer counted
            --event.pSession->nPendingEndEvents;
            EndLocked(event.pSession.get());     // the session ends here; the other end event is cancelled
            auto it = m_mapSessions.find(event.nSessionId);
            // Compares the state and not just the id, so that the entry of a newer session with
            // the same id would stay.
            if (it != m_mapSessions.end() && it->second == event.pSession) m_mapSessions.erase(it);
        }
        pObserver = m_pObserver;
    }
    tesk::TeskRefPtr<Plexa::PlexaCBMessage> pMsg;
    switch (event.nCmd) {
        case Plexa::PLEXA_CMD_START_TALK:
            pMsg = SimMakeStartResult(event.nSessionId, event.nRetVal, event.nValue1, event.nValue2, event.nValue3);
            break;
        case Plexa::PLEXA_CMD_STOP_TALK:
            pMsg = SimMakeStopResult(event.nSessionId, event.nRetVal);
            break;
        case Plexa::PLEXA_CMD_TALK_EXCEPTION:
            pMsg = SimMakeTalkException(1, event.nSessionId, event.nRetVal, event.strId.c_str(),
                                        "talk exception on the device");
            break;
        // Of the commands scheduled in this class, only the RTSP disconnect gets here.
        default:
            pMsg = SimMakeRtspDisconnect(event.nSessionId, event.nRetVal);
            break;
    }
    if (pObserver) {
        SimEvent observed;
        observed.cmd = event.nCmd;
        observed.id = event.strId;
        observed.sessionId = event.nSessionId;
        observed.retVal = event.nRetVal;
        (*pObserver)(observed);
    }
    m_pRegistry->Broadcast(0, pMsg.get());
    // The message is let go before the count falls, so PendingEvents still includes an event whose
    // Broadcast is running.
    pMsg = nullptr;
    tesk::TeskStdGuard lock(&m_mutex);
    --m_nPending;
}

}  // namespace Sim
