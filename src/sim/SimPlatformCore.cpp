/*
 * Answers simulated SDK requests and delivers messages to the registered callbacks. A request
 * takes its result from the queue pushed for its kind, or else from a default or, in live mode,
 * the device's behaviour; it is then recorded under m_mutex. Effects outside this state, in the
 * callback registry or SimLive, follow once the lock is released, and only if the result is not
 * negative. Deliveries go the other way: a job on the pool broadcasts through the registry while
 * the caller waits, or the caller broadcasts itself when the platform has no threads.
 */
#include "SimPlatformCore.h"

#include <future>
#include <memory>
#include <utility>

namespace Sim {

SimPlatformCore::SimPlatformCore(SimPlatform::Mode mode, const SimLiveConfig& live)
    : m_mode(mode),
      m_bDeliverOnCaller(mode == SimPlatform::Mode::Scripted && live.deliverOnCaller),
      m_live(&m_pool, &m_registry, live.seed) {
    // Started in the body, not in the initializers, because the pool's threads may use m_live as
    // soon as they run and it must be fully constructed by then.
    if (!m_bDeliverOnCaller) m_pool.Start(live.threads, live.timeScale, &m_live);
}

SimPlatformCore::~SimPlatformCore() { m_pool.Stop(); }

// On false *pResult is left untouched, so callers set their default beforehand. A kind whose queue
// was used up keeps its empty entry in the map, hence the second test.
bool SimPlatformCore::PopResult(SimRequestKind kind, int32_t* pResult) {
    auto it = m_mapPushed.find(kind);
    if (it == m_mapPushed.end() || it->second.empty()) return false;
    *pResult = it->second.front();
    it->second.pop_front();
    return true;
}

void SimPlatformCore::Record(SimRequest request) {
    // Without this case a limit of 0 would reach pop_front on an empty deque, which is undefined.
    // The request still counts as dropped.
    if (m_nRequestLimit == 0) {
        ++m_nDroppedRequests;
        return;
    }
    if (m_deqRequests.size() >= m_nRequestLimit) {
        m_deqRequests.pop_front();
        ++m_nDroppedRequests;
    }
    m_deqRequests.push_back(std::move(request));
}

int32_t SimPlatformCore::RecordAnswer(SimRequest request, int32_t nResult) {
    request.result = nResult;
    Record(std::move(request));
    return nResult;
}

Plexa::IPlexaFuncBase* SimPlatformCore::GetFuncModule(int32_t nModule) {
    tesk::TeskStdGuard lock(&m_mutex);
    Plexa::IPlexaFuncBase* pModule = nullptr;
    // A module number that is neither of the two known ones gives null, just as an unavailable one
    // does.
    if (m_setUnavailable.count(nModule) == 0) {
        if (nModule == Plexa::PLEXA_MODULE_TALK) pModule = &m_talkModule;
        if (nModule == Plexa::PLEXA_MODULE_EXTRA) pModule = &m_extraModule;
    }
    SimRequest request;
    request.kind = SimRequestKind::GetFuncModule;
    request.module = nModule;
    request.result = pModule != nullptr ? 1 : 0;  // 1: a module was returned
    Record(std::move(request));
    return pModule;
}

int32_t SimPlatformCore::AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    int32_t nResult = 0;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        // Without a pushed result, a null callback is refused with -1.
        if (!PopResult(SimRequestKind::AddCallback, &nResult)) nResult = pfnCallback != nullptr ? 0 : -1;
        SimRequest request;
        request.kind = SimRequestKind::AddCallback;
        request.callback = pfnCallback;
        request.callbackUser = pUserData;
        request.result = nResult;
        Record(std::move(request));
    }
    // A refused registration registers nothing.
    if (nResult >= 0 && pfnCallback != nullptr) m_registry.Add(pfnCallback, pUserData);
    return nResult;
}

int32_t SimPlatformCore::RemoveCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    int32_t nResult = 0;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        PopResult(SimRequestKind::RemoveCallback, &nResult);
        SimRequest request;
        request.kind = SimRequestKind::RemoveCallback;
        request.callback = pfnCallback;
        request.callbackUser = pUserData;
        request.result = nResult;
        Record(std::move(request));
    }
    // Waits for the pair's calls in flight, without m_mutex: those calls may make requests.
    if (nResult >= 0) m_registry.Remove(pfnCallback, pUserData);
    return nResult;
}

// Example: with 7 pushed, the call returns session 7 and the counter stays put, so the next
// unpushed start on a fresh platform still gets 0. A live device with startRefuse -5 returns -5,
// uses up no session id and schedules nothing.
int32_t SimPlatformCore::StartTalk(const SimRequest& request) {
    const bool bLive = m_mode == SimPlatform::Mode::Live;
    // Fetched before m_mutex is taken, so that no call into SimLive is made under it. In scripted
    // mode the default behaviour is a mere placeholder.
    const SimDeviceBehavior behavior = bLive ? m_live.BehaviorFor(request.id) : SimDeviceBehavior();
    int32_t nResult = 0;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        if (!PopResult(SimRequestKind::StartTalk, &nResult)) {
            nResult = bLive && behavior.startRefuse < 0 ? behavior.startRefuse : m_nNextSessionId++;
        }
        RecordAnswer(request, nResult);
    }
    // Comes after the recording, so a start's events are scheduled only once its request is in the
    // record.
    if (bLive && nResult >= 0) {
        m_live.OnStartAccepted(request.id, behavior, nResult, request.audioType, request.bitsPerSam,
                               request.samPerSec);
    }
    return nResult;
}

int32_t SimPlatformCore::StopTalk(const SimRequest& request) {
    const bool bLive = m_mode == SimPlatform::Mode::Live;
    const SimDeviceBehavior behavior = bLive ? m_live.BehaviorFor(request.id) : SimDeviceBehavior();
    int32_t nResult = 0;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        // A pushed result wins over the device's stopRefuse: with 0 pushed, a device that normally
        // refuses stops accepts this one.
        if (!PopResult(SimRequestKind::StopTalk, &nResult)) {
            nResult = bLive && behavior.stopRefuse < 0 ? behavior.stopRefuse : 0;
        }
        RecordAnswer(request, nResult);
    }
    if (bLive && nResult >= 0) m_live.OnStopAccepted(request.id, behavior, request.sessionId);
    return nResult;
}

int32_t SimPlatformCore::Plain(const SimRequest& request) {
    tesk::TeskStdGuard lock(&m_mutex);
    int32_t nResult = 0;
    // The queue is chosen by request.kind, so the caller must have set it; one body thus serves
    // several kinds.
    PopResult(request.kind, &nResult);
    return RecordAnswer(request, nResult);
}

int32_t SimPlatformCore::GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser) {
    tesk::TeskStdGuard lock(&m_mutex);
    int32_t nResult = 0;
    PopResult(SimRequestKind::GetAudioCallback, &nResult);
    // A negative result leaves the caller's variable as it was. A null pointer is tolerated and
    // the request is still recorded.
    if (nResult >= 0 && pAudioCallback != nullptr) *pAudioCallback = m_nAudioCallbackValue;
    SimRequest request;
    request.kind = SimRequestKind::GetAudioCallback;
    request.audioCallbackOut = pAudioCallback;
    request.audioUser = pAudioUser;
    request.result = nResult;
    Record(std::move(request));
    return nResult;
}

// The set holds the exceptions, so an empty set means every module is available. Repeating a call
// changes nothing, and pointers already handed out are not taken back.
void SimPlatformCore::SetModuleAvailable(int32_t nModule, bool bAvailable) {
    tesk::TeskStdGuard lock(&m_mutex);
    if (bAvailable) {
        m_setUnavailable.erase(nModule);
    } else {
        m_setUnavailable.insert(nModule);
    }
}

// Returns a copy, so the caller can walk it while other threads go on recording.
std::vector<SimRequest> SimPlatformCore::Requests() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return std::vector<SimRequest>(m_deqRequests.begin(), m_deqRequests.end());
}

std::vector<SimRequest> SimPlatformCore::Requests(SimRequestKind kind) const {
    tesk::TeskStdGuard lock(&m_mutex);
    std::vector<SimRequest> vecOfKind;
    for (const SimRequest& request : m_deqRequests) {
        if (request.kind == kind) vecOfKind.push_back(request);
    }
    return vecOfKind;
}

void SimPlatformCore::ClearRequests() {
    tesk::TeskStdGuard lock(&m_mutex);
    m_deqRequests.clear();
    // clear alone may keep the deque's storage; this asks for it back after a long record.
    m_deqRequests.shrink_to_fit();
    m_nDroppedRequests = 0;
}

void SimPlatformCore::SetRequestLimit(size_t nLimit) {
    tesk::TeskStdGuard lock(&m_mutex);
    m_nRequestLimit = nLimit;
    // Lowering the limit trims at once: with 5 requests held and a limit of 2, the 3 oldest go and
    // the dropped count rises by 3.
    while (m_deqRequests.size() > m_nRequestLimit) {
        m_deqRequests.pop_front();
        ++m_nDroppedRequests;
    }
}

uint64_t SimPlatformCore::DroppedRequests() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_nDroppedRequests;
}

// The request limit, the request hook and the registered callbacks survive. Session ids start from
// 0 again, so they can repeat ones given earlier.
void SimPlatformCore::Reset() {
    tesk::TeskStdGuard lock(&m_mutex);
    m_deqRequests.clear();
    m_deqRequests.shrink_to_fit();
    m_nDroppedRequests = 0;
    m_mapPushed.clear();
    m_setUnavailable.clear();
    m_nNextSessionId = 0;
    m_nAudioCallbackValue = kDefaultAudioCallback;
}

void SimPlatformCore::PushResult(SimRequestKind kind, int32_t nResult) {
    tesk::TeskStdGuard lock(&m_mutex);
    m_mapPushed[kind].push_back(nResult);
}

void SimPlatformCore::ClearPushedResults() {
    tesk::TeskStdGuard lock(&m_mutex);
    m_mapPushed.clear();
}

void SimPlatformCore::SetAudioCallbackValue(intptr_t nValue) {
    tesk::TeskStdGuard lock(&m_mutex);
    m_nAudioCallbackValue = nValue;
}

intptr_t SimPlatformCore::AudioCallbackValue() const {
    tesk::TeskStdGuard lock(&m_mutex);
    return m_nAudioCallbackValue;
}

void SimPlatformCore::SetRequestHook(SimRequestHook hook) {
    tesk::TeskStdGuard lock(&m_mutex);
    m_requestHook = std::move(hook);
}

// The hook gets this function's own copy of the request, so whatever it changes there, result
// included, does not alter the answer returned to the caller.
int32_t SimPlatformCore::Hooked(SimRequest request, int32_t nResult) {
    SimRequestHook hook;
    {
        tesk::TeskStdGuard lock(&m_mutex);
        // Copied so that it can run unlocked; a hook replaced meanwhile by SetRequestHook may
        // therefore still finish, or even begin, one last call.
        hook = m_requestHook;
    }
    if (hook) {
        request.result = nResult;
        hook(request);  // without m_mutex: the hook may make requests and deliver
    }
    return nResult;
}

void SimPlatformCore::DeliverEach(int32_t nCount,
                                  const std::function<tesk::TeskRefPtr<Plexa::PlexaCBMessage>(int32_t)>& make) {
    if (m_bDeliverOnCaller) {
        for (int32_t i = 0; i < nCount; ++i) {
            const tesk::TeskRefPtr<Plexa::PlexaCBMessage> pMsg = make(i);
            m_registry.Broadcast(0, pMsg.get());
        }
        return;
    }
    auto pDone = std::make_shared<std::promise<void>>();
    std::future<void> done = pDone->get_future();
    // One job for all messages keeps them in order; separate jobs could overlap on a pool with
    // several threads. make is captured by reference, which holds because the caller stays in this
    // function until the job is done. Each message is made just before its broadcast and its
    // reference released right after.
    m_pool.Post([this, nCount, &make, pDone] {
        for (int32_t i = 0; i < nCount; ++i) {
            const tesk::TeskRefPtr<Plexa::PlexaCBMessage> pMsg = make(i);
            m_registry.Broadcast(0, pMsg.get());
        }
        pDone->set_value();
    });
    done.wait();
}

void SimPlatformCore::Deliver(Plexa::PlexaCBMessage* pMsg, int32_t nCbParam) {
    if (m_bDeliverOnCaller) {
        m_registry.Broadcast(nCbParam, pMsg);
        return;
    }
    // The promise lives in the job: should the pool drop the job (it is stopping), the future
    // becomes ready all the same and this call returns.
    auto pDone = std::make_shared<std::promise<void>>();
    std::future<void> done = pDone->get_future();
    // pMsg is passed as a plain pointer, so the caller must keep it alive until this call returns;
    // null is passed on as it is. The job's share of the promise also keeps it alive while
    // set_value finishes, even if the waiting caller has already woken and left.
    m_pool.Post([this, pMsg, nCbParam, pDone] {
        m_registry.Broadcast(nCbParam, pMsg);
        pDone->set_value();
    });
    done.wait();
}

}  // namespace Sim
