/// \file
/// SimPlatform: a simulated platform SDK. It implements PlexaInterface with the talk module (5)
/// and the extra module (16), in one of two modes:
///
/// - Scripted (tests): every request is recorded with all its arguments, in order, and answers
///   with a programmed result (PushResult), or by default: StartTalk gives increasing session ids
///   from 0, every other request 0. Nothing is delivered on its own: the test delivers messages
///   with Deliver*(), which runs the registered callbacks on a platform thread and returns once
///   they have returned.
/// - Live (console, benchmarks): each device id has a behaviour (SimDeviceBehavior); accepted
///   starts and stops are answered after their latency, exceptions and disconnects happen at
///   their time, all delivered from a small pool of platform threads. Randomness (jitter) comes
///   from a seeded generator, so runs repeat. Live times follow the platform clock
///   (PlexaTime::GetTime), which may be a manual clock in tests.
///
/// Both modes keep the platform's promise: after RemoveCallback returns, the removed pair is never
/// called again, even with deliveries in flight on other threads.
///
/// Bounded: the record keeps the newest requests up to its limit (SetRequestLimit, 65536 by
/// default) and counts the ones it let go; at most 65536 device behaviours are kept (SetBehavior
/// refuses more). A long run (a fuzzer, a stress test) clears what it no longer needs (Reset).
///
/// Threads: every member may be called from any thread. Requests never call back into the caller.
/// Both modes deliver on the same pool of SimLiveConfig::threads platform threads (a scripted
/// platform with SimLiveConfig::deliverOnCaller has none and delivers on the caller's thread).
/// Deliver*() and the destructor must not be called from inside a callback (they wait for the
/// platform threads).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plexa/PlexaInterface.h"

/// The simulated platform SDK.
namespace Sim {

/// The kinds of request the simulated platform records (SimRequest::kind).
enum class SimRequestKind {
    GetFuncModule,
    AddCallback,
    RemoveCallback,
    StartTalk,
    StopTalk,
    PauseTalk,
    ResumeTalk,
    GetAudioCallback,
    SendTalkLog,
};

/// The kind's name as text, e.g. "StartTalk".
const char* SimRequestKindName(SimRequestKind kind);

/// One request as the platform received it. Only the fields of its kind are meaningful.
struct SimRequest {
    SimRequestKind kind = SimRequestKind::StartTalk;  ///< which request
    std::string id;                 ///< StartTalk, StopTalk: the device id text ("" for null)
    bool idNull = false;            ///< the id pointer was null
    int32_t talkType = 0;           ///< StartTalk, StopTalk
    int32_t audioType = 0;          ///< StartTalk
    int32_t bitsPerSam = 0;         ///< StartTalk
    int32_t samPerSec = 0;          ///< StartTalk
    int32_t mediaProtocol = 0;      ///< StartTalk
    intptr_t foo = 0;               ///< StartTalk
    intptr_t user = 0;              ///< StartTalk
    int32_t reserved1 = 0;          ///< StartTalk
    int32_t reserved2 = 0;          ///< StartTalk
    int32_t sessionId = 0;          ///< StopTalk, PauseTalk, ResumeTalk
    int32_t module = 0;             ///< GetFuncModule
    int32_t values[10] = {};        ///< SendTalkLog
    Plexa::PlexaCallbackFn callback = nullptr;  ///< AddCallback, RemoveCallback
    void* callbackUser = nullptr;               ///< AddCallback, RemoveCallback
    intptr_t* audioCallbackOut = nullptr;       ///< GetAudioCallback
    int32_t* audioUser = nullptr;               ///< GetAudioCallback
    int32_t result = 0;             ///< what the request returned (GetFuncModule: 1 for a module, 0 for null)
};

/// How one device behaves in live mode. Times are platform milliseconds (PlexaTime units).
struct SimDeviceBehavior {
    int32_t startRefuse = 0;        ///< negative: StartTalk is refused with this code at once
    int32_t startResult = 0;        ///< m_retVal of the start result (0 = started)
    int64_t confirmLatencyMs = 40;  ///< start result this long after the request ...
    int64_t jitterMs = 0;           ///< ... plus a uniform random 0..jitter
    bool neverConfirm = false;      ///< no start result is ever delivered
    int32_t stopRefuse = 0;         ///< negative: StopTalk is refused with this code at once
    int32_t stopResult = 0;         ///< m_retVal of the stop result
    int64_t stopLatencyMs = 30;     ///< stop result this long after the request
    int64_t exceptionAtMs = -1;     ///< >= 0: a talk exception (scope: this session) this long after the start
    int32_t exceptionCode = -1;     ///< its m_retVal
    int64_t disconnectAtMs = -1;    ///< >= 0: an RTSP disconnect this long after the start
    int32_t disconnectCode = -1;    ///< its m_retVal
};

/// How a SimPlatform delivers (both modes) and behaves in live mode.
struct SimLiveConfig {
    unsigned threads = 2;           ///< platform delivery threads
    uint64_t seed = 1;              ///< jitter generator seed
    double timeScale = 1.0;         ///< platform milliseconds per real millisecond: the speed of the
                                    ///< platform clock, e.g. a PlexaScaledClock of the same scale set
                                    ///< with PlexaTime::SetClock
    bool deliverOnCaller = false;   ///< scripted mode: no platform threads; Deliver*() run the
                                    ///< callbacks on the calling thread (a fuzzer's many short runs
                                    ///< need no thread hand-off per message). Live mode ignores it.
};

/// Something the live platform did on its own (for observers such as the console).
/// Called on the requesting thread inside a request (see SimPlatform::SetRequestHook).
using SimRequestHook = std::function<void(SimRequest& request)>;

/// A delivery the live platform is about to make (SimPlatform::SetEventObserver).
struct SimEvent {
    int32_t cmd = 0;                ///< the delivered message's command number
    std::string id;                 ///< the device id
    int32_t sessionId = 0;          ///< the session it is about
    int32_t retVal = 0;             ///< its m_retVal
};

/// A simulated platform SDK: the PlexaInterface an application's tests (and the console) bind
/// the component to. Its two modes and its threads: see this file's description.
///
/// GetAudioCallback (the talk module's) writes a marker value (SetAudioCallbackValue, by
/// default 0x5EED0A0D), not a function: there is no audio path to feed, and an application must
/// not call IVoxlaneComponent::GetSdkAudioCallback's value when bound to this platform. Talk
/// types, audio types and media protocols are recorded as given; every number is accepted.
class SimPlatform : public Plexa::PlexaInterface {
public:
    /// Scripted: answers programmed, deliveries by Deliver*(). Live: device behaviours, timed
    /// deliveries on platform threads.
    enum class Mode { Scripted, Live };

    /// A platform in that mode; live describes its delivery threads and, in live mode, its
    /// jitter seed and time scale.
    explicit SimPlatform(Mode mode = Mode::Scripted, const SimLiveConfig& live = SimLiveConfig());
    ~SimPlatform() override;  ///< ends the platform threads; pending live events are dropped
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    Plexa::IPlexaFuncBase* GetFuncModule(int32_t nModule) override;

    /// The mode it was made with.
    Mode GetMode() const;
    /// Makes GetFuncModule return null for that module (to test binding failures).
    void SetModuleAvailable(int32_t nModule, bool bAvailable);

    // --- Recording (both modes)
    /// The recorded requests, oldest first (at most the limit: the newest ones).
    std::vector<SimRequest> Requests() const;
    /// The recorded requests of one kind, oldest first.
    std::vector<SimRequest> Requests(SimRequestKind kind) const;
    /// Empties the record and the count of requests it let go.
    void ClearRequests();
    /// At most nLimit requests are kept; beyond it the oldest goes. 0 keeps none.
    void SetRequestLimit(size_t nLimit);
    /// Requests recorded but let go for the limit since the last ClearRequests.
    uint64_t DroppedRequests() const;
    /// Forgets the record, the pushed results, the device behaviours (the default one too) and the
    /// audio callback value, makes every module available, and gives session ids from 0 again.
    /// Registered callbacks and live events already scheduled stay. For a platform no component
    /// is bound to (session ids would repeat).
    void Reset();
    /// Registered callback pairs right now.
    size_t CallbackCount() const;

    // --- Scripted results (both modes; in live mode a pushed result overrides the behaviour)
    /// The next request of that kind returns nResult (first in, first out). For StartTalk a
    /// negative result refuses; a non-negative one is the session id. A negative pushed result of
    /// any kind means the request had no effect (no registration, removal, write or live event).
    void PushResult(SimRequestKind kind, int32_t nResult);
    /// Drops the pushed results not yet used.
    void ClearPushedResults();
    /// What GetAudioCallback writes (default 0x5EED0A0D).
    void SetAudioCallbackValue(intptr_t nValue);
    /// The value GetAudioCallback writes now.
    intptr_t AudioCallbackValue() const;

    /// Called on the requesting thread inside every talk-module and extra-module request (callback
    /// registration and removal included), after the request is recorded and its result decided
    /// (request.result), before it returns to the caller. The hook may call Deliver*() (from
    /// another thread's point of view, a platform answering before its request returned) or wait
    /// on a barrier (a request held). Null removes it. Set it while no request runs.
    void SetRequestHook(SimRequestHook hook);

    // --- Deliveries (both modes): on a platform thread, to every registered pair; each returns
    // once the callbacks have returned. The message is the platform's and is freed afterwards.
    /// Delivers a copy of msg with nCbParam.
    void Deliver(const Plexa::PlexaCBMessage& msg, int32_t nCbParam = 0);
    void DeliverNull(int32_t nCbParam = 0);  ///< a null message pointer
    /// A start result (402) for nSessionId with nRetVal and the audio format nValue1..nValue3
    /// (audio type, bits per sample, samples per second).
    void DeliverStartResult(int32_t nSessionId, int32_t nRetVal, int32_t nValue1 = 1, int32_t nValue2 = 16,
                            int32_t nValue3 = 8000);
    /// A stop result (403) for nSessionId with nRetVal.
    void DeliverStopResult(int32_t nSessionId, int32_t nRetVal);
    /// A talk exception (406): nScope 0 every session, otherwise only nSessionId.
    void DeliverTalkException(int32_t nScope, int32_t nSessionId, int32_t nRetVal, const std::string& strDevice = "",
                              const std::string& strDescription = "");
    /// An RTSP disconnect (83) of nSessionId with nRetVal.
    void DeliverRtspDisconnect(int32_t nSessionId, int32_t nRetVal);
    void DeliverCommand(int32_t nCmd, int32_t nSequence, int32_t nRetVal);  ///< a plain PlexaCBMessage
    /// Start results for nCount sessions from nFirstSession, in order, from one platform thread;
    /// returns once the last one's callbacks have returned.
    void DeliverStartResults(int32_t nFirstSession, int32_t nCount, int32_t nRetVal);

    // --- Live mode
    /// The behaviour of every device without one of its own.
    void SetDefaultBehavior(const SimDeviceBehavior& behavior);
    /// The most devices with a behaviour of their own.
    static constexpr size_t kMaxBehaviors = 65536;
    /// False (nothing changed) when kMaxBehaviors other devices have a behaviour of their own.
    bool SetBehavior(const std::string& strId, const SimDeviceBehavior& behavior);
    /// The device follows the default behaviour again.
    void ClearBehavior(const std::string& strId);
    /// Devices with a behaviour of their own.
    size_t BehaviorCount() const;
    /// Called on a platform thread just before each live delivery (set it before the first start).
    void SetEventObserver(std::function<void(const SimEvent&)> observer);
    /// Live events scheduled and not yet delivered.
    size_t PendingEvents() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace Sim
