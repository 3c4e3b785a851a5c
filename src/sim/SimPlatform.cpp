/*
 * Forwards the simulator's public calls to the SimPlatformCore held in Impl, or to the behaviour
 * and callback parts reached through its Live() and Registry(). The work done here is mostly about
 * message lifetime: a scripted delivery builds or copies a message, holds a reference while the
 * core delivers it, and then lets go. Device behaviours sit in Live(), apart from the core's own
 * state, so Reset has to clear both.
 */
#include "sim/SimPlatform.h"

#include "SimMessages.h"
#include "SimPlatformCore.h"
#include "tesk/TeskRefObj.h"

namespace Sim {

// The switch has no default, so a compiler can warn about a kind added without a name; "?" answers
// for values outside the enum. The names are literals and need no freeing.
const char* SimRequestKindName(SimRequestKind kind) {
    switch (kind) {
        case SimRequestKind::GetFuncModule: return "GetFuncModule";
        case SimRequestKind::AddCallback: return "AddCallback";
        case SimRequestKind::RemoveCallback: return "RemoveCallback";
        case SimRequestKind::StartTalk: return "StartTalk";
        case SimRequestKind::StopTalk: return "StopTalk";
        case SimRequestKind::PauseTalk: return "PauseTalk";
        case SimRequestKind::ResumeTalk: return "ResumeTalk";
        case SimRequestKind::GetAudioCallback: return "GetAudioCallback";
        case SimRequestKind::SendTalkLog: return "SendTalkLog";
    }
    return "?";
}

// Holds the core by value, so the core lives exactly as long as its Impl.
struct SimPlatform::Impl {
    Impl(Mode mode, const SimLiveConfig& live) : core(mode, live) {}
    SimPlatformCore core;
};

namespace {

// Delivers a message this platform made, and frees it afterwards.
void DeliverOwned(SimPlatformCore& core, Plexa::PlexaCBMessage* pMsg, int32_t nCbParam) {
    // The builders return messages with count 0, and this takes the first reference. If a callback
    // keeps one of its own, the message outlives this function and goes with the last holder.
    tesk::TeskRefPtr<Plexa::PlexaCBMessage> pHeld(pMsg);
    core.Deliver(pHeld.get(), nCbParam);
}

}  // namespace

SimPlatform::SimPlatform(Mode mode, const SimLiveConfig& live) : m_pImpl(new Impl(mode, live)) {}
SimPlatform::~SimPlatform() = default;

Plexa::IPlexaFuncBase* SimPlatform::GetFuncModule(int32_t nModule) { return m_pImpl->core.GetFuncModule(nModule); }
SimPlatform::Mode SimPlatform::GetMode() const { return m_pImpl->core.GetMode(); }
void SimPlatform::SetModuleAvailable(int32_t nModule, bool bAvailable) {
    m_pImpl->core.SetModuleAvailable(nModule, bAvailable);
}

std::vector<SimRequest> SimPlatform::Requests() const { return m_pImpl->core.Requests(); }
std::vector<SimRequest> SimPlatform::Requests(SimRequestKind kind) const { return m_pImpl->core.Requests(kind); }
void SimPlatform::ClearRequests() { m_pImpl->core.ClearRequests(); }
void SimPlatform::SetRequestLimit(size_t nLimit) { m_pImpl->core.SetRequestLimit(nLimit); }
uint64_t SimPlatform::DroppedRequests() const { return m_pImpl->core.DroppedRequests(); }
void SimPlatform::Reset() {
    m_pImpl->core.Reset();
    // This also puts the default behaviour back. It does not touch events already queued, which
    // keep the values they were built with.
    m_pImpl->core.Live().ClearBehaviors();
}
size_t SimPlatform::CallbackCount() const { return m_pImpl->core.Registry().Count(); }

void SimPlatform::SetRequestHook(SimRequestHook hook) { m_pImpl->core.SetRequestHook(std::move(hook)); }

void SimPlatform::PushResult(SimRequestKind kind, int32_t nResult) { m_pImpl->core.PushResult(kind, nResult); }
void SimPlatform::ClearPushedResults() { m_pImpl->core.ClearPushedResults(); }
void SimPlatform::SetAudioCallbackValue(intptr_t nValue) { m_pImpl->core.SetAudioCallbackValue(nValue); }
intptr_t SimPlatform::AudioCallbackValue() const { return m_pImpl->core.AudioCallbackValue(); }

void SimPlatform::Deliver(const Plexa::PlexaCBMessage& msg, int32_t nCbParam) {
    // The callbacks get a heap copy because they may keep a reference; the caller's object may be
    // on the stack, where counting down to 0 must not free it. For the same reason the branch
    // without a copy passes the bare pointer and does not use DeliverOwned.
    Plexa::PlexaCBMessage* pCopy = SimCopyMessage(msg);
    if (pCopy != nullptr) {
        DeliverOwned(m_pImpl->core, pCopy, nCbParam);
    } else {
        // A class of the caller's own: handed over as it is (it outlives the delivery).
        m_pImpl->core.Deliver(const_cast<Plexa::PlexaCBMessage*>(&msg), nCbParam);
    }
}

void SimPlatform::DeliverNull(int32_t nCbParam) { m_pImpl->core.Deliver(nullptr, nCbParam); }

void SimPlatform::DeliverStartResult(int32_t nSessionId, int32_t nRetVal, int32_t nValue1, int32_t nValue2,
                                     int32_t nValue3) {
    DeliverOwned(m_pImpl->core, SimMakeStartResult(nSessionId, nRetVal, nValue1, nValue2, nValue3), 0);
}

void SimPlatform::DeliverStopResult(int32_t nSessionId, int32_t nRetVal) {
    DeliverOwned(m_pImpl->core, SimMakeStopResult(nSessionId, nRetVal), 0);
}

// The texts go on as C strings, so each ends at its first NUL character, and the message's fields
// keep at most 63 characters of the device and 1023 of the description.
void SimPlatform::DeliverTalkException(int32_t nScope, int32_t nSessionId, int32_t nRetVal,
                                       const std::string& strDevice, const std::string& strDescription) {
    DeliverOwned(m_pImpl->core,
                 SimMakeTalkException(nScope, nSessionId, nRetVal, strDevice.c_str(), strDescription.c_str()), 0);
}

void SimPlatform::DeliverRtspDisconnect(int32_t nSessionId, int32_t nRetVal) {
    DeliverOwned(m_pImpl->core, SimMakeRtspDisconnect(nSessionId, nRetVal), 0);
}

void SimPlatform::DeliverCommand(int32_t nCmd, int32_t nSequence, int32_t nRetVal) {
    DeliverOwned(m_pImpl->core, SimMakeCommand(nCmd, nSequence, nRetVal), 0);
}

void SimPlatform::DeliverStartResults(int32_t nFirstSession, int32_t nCount, int32_t nRetVal) {
    // One message, filled again for each result while no callback kept a reference to it (a
    // callback copies what it needs), so that a long run of results allocates nothing per result.
    tesk::TeskRefPtr<Plexa::StartTalkMsg> pStart;
    // pStart lives outside the lambda, so it carries the message from one result to the next. The
    // session id is nFirstSession + i: with a first session of 100, the turn with i = 2 reports
    // 102.
    m_pImpl->core.DeliverEach(nCount, [&](int32_t i) {
        // A count of 1 means that pStart is the only holder. If a callback kept the message for
        // session 100, the count is 2, so session 101 gets a new message and the kept one still
        // says 100.
        if (pStart && pStart->refcount() == 1) {
            SimRefillStartResult(pStart.get(), nFirstSession + i, nRetVal, 1, 16, 8000);
        } else {
            // Assigning drops pStart's hold on the old message, which then belongs to whoever kept
            // it. The three format values must match those of the refill, or results in one run
            // would differ.
            pStart = SimMakeStartResult(nFirstSession + i, nRetVal, 1, 16, 8000);
        }
        // Gives the delivery a reference of its own. It has to be gone before the next turn, or
        // the count is above 1 and a new message is made each time.
        return tesk::TeskRefPtr<Plexa::PlexaCBMessage>(pStart.get());
    });
}

void SimPlatform::SetDefaultBehavior(const SimDeviceBehavior& behavior) {
    m_pImpl->core.Live().SetDefaultBehavior(behavior);
}
bool SimPlatform::SetBehavior(const std::string& strId, const SimDeviceBehavior& behavior) {
    return m_pImpl->core.Live().SetBehavior(strId, behavior);
}
void SimPlatform::ClearBehavior(const std::string& strId) { m_pImpl->core.Live().ClearBehavior(strId); }
size_t SimPlatform::BehaviorCount() const { return m_pImpl->core.Live().BehaviorCount(); }
// The observer is called from SimLive::RunTimed on a pool thread, before the callbacks get the
// message, so it must cope with calls from several threads. An empty function removes it.
void SimPlatform::SetEventObserver(std::function<void(const SimEvent&)> observer) {
    m_pImpl->core.Live().SetObserver(std::move(observer));
}
// Includes the event being delivered at the moment, so 0 means that no timed Broadcast is still
// running.
size_t SimPlatform::PendingEvents() const { return m_pImpl->core.Live().PendingEvents(); }

}  // namespace Sim
