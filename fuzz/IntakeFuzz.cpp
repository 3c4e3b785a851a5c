// libFuzzer harness for the platform callback intake and the result handlers: arbitrary
// platform messages (any class, any command number, any field values, texts without a
// terminator) reach a bound engine that has talks filed, while application calls interleave.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/CVoxlane.h"
#include "sim/SimPlatform.h"
#include "tesk/TeskMessageQueue.h"
#include "tesk/TeskPrintLog.h"

namespace {

class QuietListener : public Orvo::IVoxlaneListener {
public:
    explicit QuietListener(Orvo::CVoxlane* pEngine) : m_pEngine(pEngine) {}
    int OnTalkStartResult(int, const char* cameraid, int sessionId, int, int, int, int) override {
        int nResult = 0;
        m_pEngine->GetCurSoundTalkResult(sessionId, &nResult);
        if (sessionId % 4 == 0) m_pEngine->StopTalk(cameraid, 1);
        return 0;
    }
    int OnTalkStopResult(int, const char*, int) override { return 0; }
    int OnTalkTimeout(int, const char*, int) override { return 0; }
    int OnTalkInterrupted(int, int, const char*, int) override {
        m_pEngine->GetTalkCamID();
        return 0;
    }

private:
    Orvo::CVoxlane* m_pEngine;
};

struct Fixture {
    Fixture() : pEngine(new Orvo::CVoxlane()), listener(pEngine.get()) {
        tesk::TeskPrintLog::instance().SetThreshold(10);  // quiet
        pEngine->Init(&sim);
        pEngine->AddListen(&listener, -1);
        // What the engine registered as the callback's user pointer.
        const auto vecAdds = sim.Requests(Sim::SimRequestKind::AddCallback);
        pCallbackUser = vecAdds.empty() ? nullptr : vecAdds.back().callbackUser;
    }
    Sim::SimPlatform sim;
    tesk::TeskRefPtr<Orvo::CVoxlane> pEngine;
    QuietListener listener;
    void* pCallbackUser = nullptr;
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

void DeliverOne(FuzzedDataProvider& data, void* pCallbackUser) {
    const int32_t nCmd = Command(data);
    const int32_t nSession = data.ConsumeIntegralInRange<int32_t>(-2, 8);
    const int32_t nRetVal = data.ConsumeIntegralInRange<int32_t>(-3, 3);
    auto fillBase = [&](Plexa::PlexaCBMessage& msg) {
        msg.m_cmd = nCmd;
        msg.m_nReserved = data.ConsumeIntegral<int32_t>();
        msg.m_sequence = nSession;
        msg.m_retVal = nRetVal;
    };
    switch (data.ConsumeIntegralInRange<int>(0, 6)) {
        case 0: {
            Plexa::StartTalkMsg msg;
            fillBase(msg);
            msg.m_nAudioType = data.ConsumeIntegral<int32_t>();
            FillText(data, msg.m_szReserved);
            Orvo::CVoxlane::PlexaCallback(0, &msg, pCallbackUser);
            break;
        }
        case 1: {
            Plexa::StopTalkMsg msg;
            fillBase(msg);
            msg.sessionId = nSession;
            Orvo::CVoxlane::PlexaCallback(0, &msg, pCallbackUser);
            break;
        }
        case 2: {
            Plexa::TalkExpctionMsg msg;
            fillBase(msg);
            msg.m_nScope = data.ConsumeIntegralInRange<int32_t>(0, 2);
            msg.sessionId = nSession;
            FillText(data, msg.m_szDevice);
            FillText(data, msg.m_szDescription);
            Orvo::CVoxlane::PlexaCallback(0, &msg, pCallbackUser);
            break;
        }
        case 3: {
            Plexa::VideoRtspDisconnectMsg msg;
            fillBase(msg);
            msg.sessionId = nSession;
            Orvo::CVoxlane::PlexaCallback(0, &msg, pCallbackUser);
            break;
        }
        case 4: {
            Plexa::SessionNotfiyMsg msg;
            fillBase(msg);
            msg.sessionId = nSession;
            Orvo::CVoxlane::PlexaCallback(0, &msg, pCallbackUser);
            break;
        }
        case 5: {
            Plexa::PlexaCBMessage msg;  // the plain class under any number, 402 included
            fillBase(msg);
            Orvo::CVoxlane::PlexaCallback(0, &msg, pCallbackUser);
            break;
        }
        default:
            Orvo::CVoxlane::PlexaCallback(0, nullptr, pCallbackUser);
            break;
    }
}

void ApplicationCall(FuzzedDataProvider& data, Orvo::CVoxlane* pEngine) {
    static const char* kIds[] = {"cam", "dev-a", "dev-b", ""};
    const char* pszId = data.PickValueInArray(kIds);
    int nSrc = 0, nDst = 0;
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: pEngine->StartTalk(pszId, 1, 1, 0, data.ConsumeIntegralInRange<int>(-1, 1)); break;
        case 1: pEngine->StopTalk(pszId, 1); break;
        case 2: pEngine->StartDevToDevTalk("dev-a", "dev-b", &nSrc, &nDst, 0); break;
        case 3: pEngine->StopDevToDevTalk("dev-a", "dev-b"); break;
        case 4:
            pEngine->AddBroadCastCam(pszId, 1);
            if (pEngine->StartBroadCast(1, 0, 0) == 0 && data.ConsumeBool()) pEngine->StopBroadCast();
            break;
        default: pEngine->StopBroadCast(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static Fixture* s_pFixture = new Fixture();  // lives for the whole run
    FuzzedDataProvider data(pData, nSize);
    while (data.remaining_bytes() > 0) {
        if (data.ConsumeBool()) {
            DeliverOne(data, s_pFixture->pCallbackUser);
        } else {
            ApplicationCall(data, s_pFixture->pEngine.get());
        }
    }
    tesk::TeskMessageQueue::WaitAllIdle();
    return 0;
}
