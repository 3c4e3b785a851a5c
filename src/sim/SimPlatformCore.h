// SimPlatformCore: everything behind SimPlatform. It answers the requests (recording each one,
// with a pushed result or the default, and in live mode handing accepted starts and stops to
// SimLive), and runs the scripted deliveries on the pool. The record holds at most its limit of
// requests, the newest.
//
// Threads: every member may be called from any thread, the pool's threads included (a callback
// may make requests), except that Deliver must not be called from inside a callback (it waits
// for a pool thread). m_mutex guards the record, the pushed results, the session counter, the
// module availability and the audio callback value; it is never held while calling out.
// Members are constructed and destroyed in order: the pool's threads are started last, and the
// destructor stops them first, before the registry and SimLive go away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SimCallbackRegistry.h"
#include "SimDeliveryPool.h"
#include "SimLive.h"
#include "SimModules.h"
#include "sim/SimPlatform.h"
#include "tesk/TeskRefObj.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Sim {

class SimPlatformCore {
public:
    SimPlatformCore(SimPlatform::Mode mode, const SimLiveConfig& live);
    ~SimPlatformCore();
    SimPlatformCore(const SimPlatformCore&) = delete;
    SimPlatformCore& operator=(const SimPlatformCore&) = delete;

    SimPlatform::Mode GetMode() const { return m_mode; }
    SimCallbackRegistry& Registry() { return m_registry; }
    SimLive& Live() { return m_live; }

    // --- Requests
    Plexa::IPlexaFuncBase* GetFuncModule(int32_t nModule);
    int32_t AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData);
    int32_t RemoveCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData);
    int32_t StartTalk(const SimRequest& request);
    int32_t StopTalk(const SimRequest& request);
    // PauseTalk, ResumeTalk, SendTalkLog: recorded, answered with the pushed result or 0.
    int32_t Plain(const SimRequest& request);
    int32_t GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser);

    // --- Test controls
    void SetModuleAvailable(int32_t nModule, bool bAvailable);
    std::vector<SimRequest> Requests() const;
    std::vector<SimRequest> Requests(SimRequestKind kind) const;
    void ClearRequests();
    void SetRequestLimit(size_t nLimit);
    uint64_t DroppedRequests() const;
    // The record, the pushed results, the session counter, the modules and the audio value.
    void Reset();
    void PushResult(SimRequestKind kind, int32_t nResult);
    void ClearPushedResults();
    void SetAudioCallbackValue(intptr_t nValue);
    intptr_t AudioCallbackValue() const;

    void SetRequestHook(SimRequestHook hook);
    // Runs the request hook, if one is set, with the request and its result; returns the result.
    int32_t Hooked(SimRequest request, int32_t nResult);

    // Runs the message on a pool thread (or the caller's, SimLiveConfig::deliverOnCaller) to every
    // registered pair; returns once they returned.
    void Deliver(Plexa::PlexaCBMessage* pMsg, int32_t nCbParam);
    // nCount messages made by make(0 .. nCount-1), each delivered in turn on one pool thread.
    void DeliverEach(int32_t nCount, const std::function<tesk::TeskRefPtr<Plexa::PlexaCBMessage>(int32_t)>& make);

private:
    // Takes the first pushed result of that kind into *pResult; false when none is pushed.
    bool PopResult(SimRequestKind kind, int32_t* pResult) TESK_REQUIRES(m_mutex);
    void Record(SimRequest request) TESK_REQUIRES(m_mutex);
    // Records the request with the result it is answered with; returns that result.
    int32_t RecordAnswer(SimRequest request, int32_t nResult) TESK_REQUIRES(m_mutex);

    const SimPlatform::Mode m_mode;
    const bool m_bDeliverOnCaller;  // scripted, without pool threads: deliveries on the caller
    SimTalkModule m_talkModule{this};
    SimExtraModule m_extraModule{this};
    SimCallbackRegistry m_registry;
    SimDeliveryPool m_pool;
    SimLive m_live;

    mutable tesk::TeskStdMutex m_mutex;
    static constexpr size_t kDefaultRequestLimit = 65536;
    std::deque<SimRequest> m_deqRequests TESK_GUARDED_BY(m_mutex);  // the newest, at most m_nRequestLimit
    size_t m_nRequestLimit TESK_GUARDED_BY(m_mutex) = kDefaultRequestLimit;
    uint64_t m_nDroppedRequests TESK_GUARDED_BY(m_mutex) = 0;
    std::map<SimRequestKind, std::deque<int32_t>> m_mapPushed TESK_GUARDED_BY(m_mutex);
    std::set<int32_t> m_setUnavailable TESK_GUARDED_BY(m_mutex);
    int32_t m_nNextSessionId TESK_GUARDED_BY(m_mutex) = 0;
    static constexpr intptr_t kDefaultAudioCallback = 0x5EED0A0D;
    intptr_t m_nAudioCallbackValue TESK_GUARDED_BY(m_mutex) = kDefaultAudioCallback;
    SimRequestHook m_requestHook TESK_GUARDED_BY(m_mutex);
};

}  // namespace Sim
