/*
 * Satisfies the platform's talk interface with fixed answers, so the only state behind the calls
 * is the session counter and the registered callback pair.
 */
#include "BenchPlatform.h"

namespace bench {

Plexa::IPlexaFuncBase* BenchPlatform::GetFuncModule(int32_t nModule) {
    return nModule == Plexa::PLEXA_MODULE_TALK ? static_cast<Plexa::IPlexaTalkModule*>(this) : nullptr;
}

int32_t BenchPlatform::AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    // The user pointer goes in before the callback: Deliver loads the callback first, so a thread
    // that sees the new callback also sees its user pointer.
    m_pUser.store(pUserData, std::memory_order_release);
    m_pfnCallback.store(pfnCallback, std::memory_order_release);
    return 0;
}

int32_t BenchPlatform::RemoveCallback(Plexa::PlexaCallbackFn /*pfnCallback*/, void* /*pUserData*/) { return 0; }

int32_t BenchPlatform::StartTalk(const char* /*pszId*/, int32_t /*nTalkType*/, int32_t /*nAudioType*/,
                                 int32_t /*nBitsPerSam*/, int32_t /*nSamPerSec*/, int32_t /*nMediaProtocol*/,
                                 intptr_t /*foo*/, intptr_t /*pUser*/, int32_t /*nReserved1*/, int32_t /*nReserved2*/) {
    // fetch_add returns the old value, so the first start gets 0, the second 1, matching what
    // NextSession showed just before.
    return m_nNextSession.fetch_add(1, std::memory_order_acq_rel);
}

int32_t BenchPlatform::StopTalk(const char* /*pszId*/, int32_t /*nTalkType*/, int32_t /*nSessionId*/) { return 0; }

int32_t BenchPlatform::PauseTalk(int32_t /*nSessionId*/) { return 0; }

int32_t BenchPlatform::ResumeTalk(int32_t /*nSessionId*/) { return 0; }

int32_t BenchPlatform::GetAudioCallback(intptr_t* pAudioCallback, int32_t* /*pAudioUser*/) {
    if (pAudioCallback != nullptr) *pAudioCallback = 0;
    return 0;
}

}  // namespace bench
