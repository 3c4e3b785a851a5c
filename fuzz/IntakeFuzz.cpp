// Fuzz harness for the platform callback intake and the result handlers: arbitrary platform
// messages (any class, any command number, any field values, texts without a terminator) reach
// the engine through the user pointer it registered, directly and through the platform's
// delivery to every registration, while between them the engine is bound and detached, the
// platform clock and the re-get timer move on (re-get passes, stale held results dropped),
// listeners come and go and call back in, the application starts and stops talks, broadcasts
// and device-to-device talks (so that their clean-up runs), and the platform refuses requests.
//
// One thread, for the rate and for inputs that replay alike: the platform delivers on it, and
// the engine's queue runs with inline dispatch, its messages waiting until the harness drains
// it (TeskMessageQueue::WaitAllIdle: before listener changes, binds and detaches, status
// checks, and at the end), so deliveries, calls and time steps in between pile up in any order
// the input gives before the handlers run.
//
// Each input starts from a fresh engine on a platform with nothing recorded, and ends with the
// engine detached and gone. Checked: no listener is called once its DeleteListen or the
// engine's DetachComponent returned; the run status is 0, 1 or 2 while the engine is bound and
// -7002 while it is not; and at the end of each input, every listener heard a camera's session
// end (a failed start result, a stop result, a timeout, an interruption) at most as often as the
// platform accepted a start for that camera: a session ends once, whatever the platform sends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/CVoxlane.h"
#include "plexa/PlexaTime.h"
#include "sim/SimPlatform.h"
#include "tesk/TeskMessageQueue.h"
#include "tesk/TeskPrintLog.h"
#include "tesk/TeskTimer.h"

namespace {

[[noreturn]] void Fail(const char* pszWhat) {
    std::fprintf(stderr, "intake fuzz: %s\n", pszWhat);
    std::abort();
}

// A listener that calls back in, and that must not be called once it was deleted. It counts the
// session ends it hears, by camera.
class FuzzListener : public Orvo::IVoxlaneListener {
public:
    int OnTalkStartResult(int retVal, const char* cameraid, int sessionId, int, int, int, int) override {
        Heard();
        if (retVal != 0) Ended(cameraid);
        int nResult = 0;
        m_pEngine->GetCurSoundTalkResult(sessionId, &nResult);
        if (retVal == 0 && (sessionId & 3) == 0) m_pEngine->StopTalk(cameraid, 1);
        return 0;
    }
    int OnTalkStopResult(int, const char* cameraid, int) override {
        Heard();
        Ended(cameraid);
        if (m_nReaction == 1) m_pEngine->StopBroadCast();
        return 0;
    }
    int OnTalkTimeout(int, const char* cameraid, int) override {
        Heard();
        Ended(cameraid);
        if (m_nReaction == 2) m_pEngine->StartTalk("again", 1, 1, 0, 0);
        return 0;
    }
    int OnTalkInterrupted(int, int, const char* cameraid, int) override {
        Heard();
        Ended(cameraid);
        m_pEngine->GetTalkCamID();
        if (m_nReaction == 3 && m_pEngine->DeleteListen(this, 0) != -7002) {
            Fail("DeleteListen from a listener was not refused");
        }
        return 0;
    }
    void Heard() {
        if (!m_bAdded) Fail("a listener was called after its DeleteListen or DetachComponent returned");
    }

    void Ended(const char* pszCamera) { ++m_mapEnds[pszCamera != nullptr ? pszCamera : "(null)"]; }

    Orvo::CVoxlane* m_pEngine = nullptr;  // set while no callback runs
    std::map<std::string, int> m_mapEnds;  // session ends heard this input, by camera
    std::atomic<bool> m_bAdded{false};
    std::atomic<int> m_nReaction{0};
};

// The platform delivers on the calling thread, and the engine's queue has no worker thread: its
// messages are dispatched on this thread by WaitAllIdle.
Sim::SimLiveConfig CallerDelivers() {
    Sim::SimLiveConfig config;
    config.deliverOnCaller = true;
    return config;
}

struct Harness {
    Harness() {
        tesk::TeskPrintLog::instance().SetThreshold(10);  // quiet
        tesk::TeskManualTime::Install(0);
        tesk::TeskMessageQueue::SetInlineDispatch(true);
        Plexa::PlexaTime::SetClock(&clock);
    }
    Sim::SimPlatform sim{Sim::SimPlatform::Mode::Scripted, CallerDelivers()};
    Plexa::PlexaManualClock clock{100000};
    FuzzListener listeners[3];
    std::map<std::string, int> mapStarted;  // starts the platform accepted this input, by camera
};

template <size_t N>
void FillText(FuzzedDataProvider& data, char (&szText)[N]) {
    const std::string strBytes = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<size_t>(0, N));
    std::memcpy(szText, strBytes.data(), strBytes.size());  // possibly no terminator at all
}

int32_t Command(FuzzedDataProvider& data) {
    static const int32_t kCommands[] = {83, 402, 403, 406, 6001, 6005, 6009, 6011, 0, -1};
    return data.ConsumeBool() ? data.PickValueInArray(kCommands) : data.ConsumeIntegral<int32_t>();
}

// One platform message, to the engine's registered user pointer: directly, or through the
// platform's delivery to every registration when bFromPlatform (null user: the engine is not
// bound).
void DeliverOne(FuzzedDataProvider& data, Harness& h, void* pCallbackUser) {
    const int32_t nCmd = Command(data);
    const int32_t nSession = data.ConsumeIntegralInRange<int32_t>(-2, 8);
    const int32_t nRetVal = data.ConsumeIntegralInRange<int32_t>(-3, 3);
    const bool bFromPlatform = data.ConsumeIntegralInRange<int>(0, 3) == 0;
    auto fillBase = [&](Plexa::PlexaCBMessage& msg) {
        msg.m_cmd = nCmd;
        msg.m_nReserved = data.ConsumeIntegral<int32_t>();
        msg.m_sequence = nSession;
        msg.m_retVal = nRetVal;
    };
    auto deliver = [&](Plexa::PlexaCBMessage* pMsg) {
        if (bFromPlatform && pMsg != nullptr) {
            h.sim.Deliver(*pMsg);  // to every registration
        } else {
            Orvo::CVoxlane::PlexaCallback(0, pMsg, pCallbackUser);
        }
    };
    switch (data.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: {
            Plexa::StartTalkMsg msg;
            fillBase(msg);
            msg.m_nAudioType = data.ConsumeIntegral<int32_t>();
            FillText(data, msg.m_szReserved);
            deliver(&msg);
            break;
        }
        case 1: {
            Plexa::StopTalkMsg msg;
            fillBase(msg);
            msg.sessionId = nSession;
            deliver(&msg);
            break;
        }
        case 2: {
            Plexa::TalkExpctionMsg msg;
            fillBase(msg);
            msg.m_nScope = data.ConsumeIntegralInRange<int32_t>(0, 2);
            msg.sessionId = nSession;
            FillText(data, msg.m_szDevice);
            FillText(data, msg.m_szDescription);
            deliver(&msg);
            break;
        }
        case 3: {
            Plexa::VideoRtspDisconnectMsg msg;
            fillBase(msg);
            msg.sessionId = nSession;
            deliver(&msg);
            break;
        }
        case 4: {
            Plexa::SessionNotfiyMsg msg;
            fillBase(msg);
            msg.sessionId = nSession;
            deliver(&msg);
            break;
        }
        case 5: {
            Plexa::PlexaCBMessage msg;  // the plain class under any number, 402 included
            fillBase(msg);
            deliver(&msg);
            break;
        }
        default: Orvo::CVoxlane::PlexaCallback(0, nullptr, pCallbackUser); break;
    }
}

void ApplicationCall(FuzzedDataProvider& data, Orvo::CVoxlane* pEngine) {
    static const char* kIds[] = {"cam", "dev-a", "dev-b", ""};
    const char* pszId = data.PickValueInArray(kIds);
    int nSrc = 0, nDst = 0, nResult = 0;
    switch (data.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: pEngine->StartTalk(pszId, 1, 1, 0, data.ConsumeIntegralInRange<int>(-1, 1)); break;
        case 1: pEngine->StopTalk(pszId, 1); break;
        case 2: pEngine->StartDevToDevTalk("dev-a", "dev-b", &nSrc, &nDst, 0); break;
        case 3: pEngine->StopDevToDevTalk(pszId, "dev-b"); break;
        case 4: pEngine->AddBroadCastCam(pszId, 1); break;
        case 5: pEngine->StartBroadCast(1, 0, data.ConsumeIntegralInRange<int>(-1, 1)); break;
        case 6: pEngine->StopBroadCast(); break;
        case 7: pEngine->GetCurSoundTalkResult(data.ConsumeIntegralInRange<int>(-1, 8), &nResult); break;
        case 8: pEngine->PauseTalk(data.ConsumeIntegralInRange<int>(-1, 8)); break;
        default: pEngine->GetTalkCamID(); break;
    }
}

// How far the re-get timer moves for a step of nMs at period nPeriod. A tick pushes a re-get pass
// unless one is pending, and nothing dispatches it before the step ends (WaitAllIdle does), so
// every tick of one step after the first changes nothing. A step of many periods (10000 ticks at
// period 1) therefore moves the timer by its remainder plus at most two periods: the same ticks
// that matter, the same phase, without thousands of ticks that only find the pass pending.
int64_t TimerStep(int64_t nMs, int64_t nPeriod) {
    if (nMs <= 3 * nPeriod) return nMs;
    return nMs % nPeriod + 2 * nPeriod;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static Harness* s_pHarness = new Harness();  // the platform lives for the whole run
    Harness& h = *s_pHarness;
    FuzzedDataProvider data(pData, nSize);

    // A fresh engine on a platform with nothing recorded, pushed or counted (the platform is reset
    // at the end of each input, so that what a run allocates it frees).
    tesk::TeskRefPtr<Orvo::CVoxlane> pEngine(new Orvo::CVoxlane());
    // The engine makes its platform StartTalk requests holding none of its locks, so a worker may
    // run whatever is queued while one is in flight: the input may drain the queue from inside
    // the request (a listener then ending the activity the start belongs to, a result of the
    // session being opened arriving before its record).
    h.mapStarted.clear();
    h.sim.SetRequestHook([&data, &h](Sim::SimRequest& request) {
        if (request.kind != Sim::SimRequestKind::StartTalk) return;
        if (request.result >= 0) ++h.mapStarted[request.idNull ? "(null)" : request.id];
        if (tesk::TeskMessageQueue::IsAnyWorkerThread()) return;
        if (data.remaining_bytes() > 0 && data.ConsumeBool()) tesk::TeskMessageQueue::WaitAllIdle();
    });
    void* pCallbackUser = nullptr;  // what the bound engine registered; only used while bound
    auto bind = [&] {
        h.sim.ClearRequests();
        if (pEngine->Init(&h.sim) != 0) return;
        const auto vecAdds = h.sim.Requests(Sim::SimRequestKind::AddCallback);
        pCallbackUser = vecAdds.empty() ? nullptr : vecAdds.back().callbackUser;
    };
    auto detach = [&] {
        pEngine->DetachComponent();
        pCallbackUser = nullptr;  // the handle may be gone
        for (FuzzListener& listener : h.listeners) listener.m_bAdded = false;
    };
    for (FuzzListener& listener : h.listeners) {
        listener.m_pEngine = pEngine.get();
        listener.m_bAdded = false;
        listener.m_mapEnds.clear();
    }
    bind();

    int nReGetPeriod = 5000;  // the engine's own until SetReGetStreamTime changes it
    int nSteps = 0;
    while (data.remaining_bytes() > 0 && ++nSteps < 256) {
        switch (data.ConsumeIntegralInRange<int>(0, 9)) {
            case 0: case 1: case 2: DeliverOne(data, h, pCallbackUser); break;
            case 3: case 4: ApplicationCall(data, pEngine.get()); break;
            case 5: {
                FuzzListener& listener = h.listeners[data.ConsumeIntegralInRange<int>(0, 2)];
                listener.m_nReaction = data.ConsumeIntegralInRange<int>(0, 3);
                tesk::TeskMessageQueue::WaitAllIdle();  // the flag changes while no callback runs
                if (!listener.m_bAdded) {
                    listener.m_bAdded = true;
                    const int nState = data.ConsumeIntegralInRange<int>(-1, 1);
                    if (pEngine->AddListen(&listener, nState) != 0) listener.m_bAdded = false;
                } else if (pEngine->DeleteListen(&listener, 0) == 0) {
                    listener.m_bAdded = false;
                }
                break;
            }
            case 6:
                // Time passes: the platform clock, then the re-get timer.
                h.clock.Advance(data.PickValueInArray({1, 5000, 10000, 20000}));
                tesk::TeskManualTime::Advance(TimerStep(data.PickValueInArray({1, 5000, 10000}), nReGetPeriod));
                break;
            case 7:
                if (data.ConsumeBool()) {
                    const int nPeriod = data.PickValueInArray({1, 1000, 5000, 0});
                    if (pEngine->SetReGetStreamTime(nPeriod) == 0) nReGetPeriod = nPeriod;
                } else {
                    using Sim::SimRequestKind;
                    const SimRequestKind kind = data.ConsumeBool() ? SimRequestKind::StopTalk : SimRequestKind::StartTalk;
                    h.sim.PushResult(kind, data.PickValueInArray({-5, -1, 3, 7}));
                }
                break;
            case 8:
                tesk::TeskMessageQueue::WaitAllIdle();
                if (pCallbackUser != nullptr) {
                    detach();
                } else {
                    bind();
                }
                break;
            default: {
                tesk::TeskMessageQueue::WaitAllIdle();
                const int nStatus = pEngine->RunStatus();
                if (pCallbackUser != nullptr && (nStatus < 0 || nStatus > 2)) {
                    Fail("a bound engine's run status is not 0, 1 or 2");
                }
                if (pCallbackUser == nullptr && nStatus != -7002) Fail("an engine not bound has a run status");
                break;
            }
        }
    }
    tesk::TeskMessageQueue::WaitAllIdle();
    detach();
    for (const FuzzListener& listener : h.listeners) {
        for (const auto& entry : listener.m_mapEnds) {
            const auto it = h.mapStarted.find(entry.first);
            const int nStarted = it != h.mapStarted.end() ? it->second : 0;
            if (entry.second > nStarted) {
                std::fprintf(stderr, "intake fuzz: camera '%s': %d session ends heard, %d starts accepted\n",
                             entry.first.c_str(), entry.second, nStarted);
                Fail("a listener heard a session end more often than sessions began");
            }
        }
    }
    pEngine.reset();
    h.sim.SetRequestHook(nullptr);
    h.sim.Reset();
    return 0;
}
