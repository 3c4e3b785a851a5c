// BenchPlatform: the smallest platform the component can bind to, for the benchmarks. It answers
// every start with the next session id and every other request with 0, records nothing, and
// keeps the callback the component registered; the benchmarks call that callback from their own
// threads, as a platform's delivery threads would, so that what is measured is the component and
// not a simulator's delivery round trip.
//
// Threads: every member may be called from any thread. Deliver() must not run before the
// component's Init has returned or after its DetachComponent.
#pragma once

#include <atomic>
#include <cstdint>

#include "plexa/PlexaInterface.h"

namespace bench {

class BenchPlatform : public Plexa::PlexaInterface, public Plexa::IPlexaTalkModule {
public:
    Plexa::IPlexaFuncBase* GetFuncModule(int32_t nModule) override;
    int32_t GetModuleId() const override { return Plexa::PLEXA_MODULE_TALK; }

    int32_t AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) override;
    int32_t RemoveCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) override;
    int32_t StartTalk(const char* pszId, int32_t nTalkType, int32_t nAudioType, int32_t nBitsPerSam, int32_t nSamPerSec,
                      int32_t nMediaProtocol, intptr_t foo, intptr_t pUser, int32_t nReserved1,
                      int32_t nReserved2) override;
    int32_t StopTalk(const char* pszId, int32_t nTalkType, int32_t nSessionId) override;
    int32_t PauseTalk(int32_t nSessionId) override;
    int32_t ResumeTalk(int32_t nSessionId) override;
    int32_t GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser) override;

    // The session id the next start gets.
    int32_t NextSession() const { return m_nNextSession.load(std::memory_order_acquire); }
    // Calls the registered callback with msg, on the calling thread.
    void Deliver(Plexa::PlexaCBMessage& msg) const {
        m_pfnCallback.load(std::memory_order_acquire)(0, &msg, m_pUser.load(std::memory_order_acquire));
    }

private:
    std::atomic<int32_t> m_nNextSession{0};
    std::atomic<Plexa::PlexaCallbackFn> m_pfnCallback{nullptr};
    std::atomic<void*> m_pUser{nullptr};
};

}  // namespace bench
