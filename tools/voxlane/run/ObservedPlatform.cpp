/*
 * Puts a recording layer between the component and a platform, on the two paths that cross it.
 * Requests go down through the talk wrapper, which calls the platform first and then notes the
 * result; messages come up through Trampoline, which shows them to the observer and then calls the
 * component's own function. The two paths meet in the session map: an accepted start stores its
 * device there, and a later message that names no device is looked up in it. The mutex covers the
 * lists and the map and is released before the platform, the observer or the component is called.
 */
#include "run/ObservedPlatform.h"

#include <cstring>
#include <utility>

#include "plexa/PlexaMessages.h"

namespace Console {

// The wrapper handed out in place of the platform's talk module. It holds plain pointers to its
// owner and to the real module and deletes neither.
class ObservedPlatform::TalkModule : public Plexa::IPlexaTalkModule {
public:
    TalkModule(ObservedPlatform* pOwner, Plexa::IPlexaTalkModule* pInner) : m_pOwner(pOwner), m_pInner(pInner) {}

    int32_t GetModuleId() const override { return m_pInner->GetModuleId(); }

    // The platform gets Trampoline as the function and the address of a Registration as its user
    // data, which is how a delivery finds its way back to the component's own pair.
    int32_t AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) override {
        Registration* pRegistration = nullptr;
        {
            // The lock ends before the platform is called: a delivery may arrive while the
            // callback is being added, and Observe takes the same mutex.
            tesk::TeskStdGuard lock(&m_pOwner->m_mutex);
            m_pOwner->m_lstRegistration.push_back(Registration{m_pOwner, pfnCallback, pUserData});
            // A list keeps its elements in place as it grows, so this address stays good for the
            // platform; in a vector a later registration could move it.
            pRegistration = &m_pOwner->m_lstRegistration.back();
        }
        return m_pInner->AddCallback(&ObservedPlatform::Trampoline, pRegistration);
    }

    int32_t RemoveCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) override {
        Registration* pRegistration = nullptr;
        {
            tesk::TeskStdGuard lock(&m_pOwner->m_mutex);
            for (Registration& registration : m_pOwner->m_lstRegistration) {
                if (registration.pfnCallback == pfnCallback && registration.pUserData == pUserData) {
                    // The search goes on to the last match. Entries are not erased on removal, so
                    // a pair that was removed and added again has two, and the newer one is the
                    // one the platform now holds.
                    pRegistration = &registration;
                }
            }
        }
        // An unknown pair goes on as it is, for the platform to refuse.
        if (pRegistration == nullptr) return m_pInner->RemoveCallback(pfnCallback, pUserData);
        return m_pInner->RemoveCallback(&ObservedPlatform::Trampoline, pRegistration);
    }

    int32_t StartTalk(const char* pszId, int32_t nTalkType, int32_t nAudioType, int32_t nBitsPerSam,
                      int32_t nSamPerSec, int32_t nMediaProtocol, intptr_t foo, intptr_t pUser, int32_t nReserved1,
                      int32_t nReserved2) override {
        const int32_t nResult = m_pInner->StartTalk(pszId, nTalkType, nAudioType, nBitsPerSam, nSamPerSec,
                                                    nMediaProtocol, foo, pUser, nReserved1, nReserved2);
        // Noted after the call, since the result is the session id. A message for that session
        // that comes in before this line finds no device in the map.
        m_pOwner->Note(PlatformRequest{PlatformRequest::Kind::StartTalk, pszId != nullptr ? pszId : "", 0, nResult});
        return nResult;
    }

    int32_t StopTalk(const char* pszId, int32_t nTalkType, int32_t nSessionId) override {
        const int32_t nResult = m_pInner->StopTalk(pszId, nTalkType, nSessionId);
        m_pOwner->Note(
            PlatformRequest{PlatformRequest::Kind::StopTalk, pszId != nullptr ? pszId : "", nSessionId, nResult});
        return nResult;
    }

    int32_t PauseTalk(int32_t nSessionId) override { return m_pInner->PauseTalk(nSessionId); }
    int32_t ResumeTalk(int32_t nSessionId) override { return m_pInner->ResumeTalk(nSessionId); }
    int32_t GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser) override {
        return m_pInner->GetAudioCallback(pAudioCallback, pAudioUser);
    }

private:
    ObservedPlatform* const m_pOwner;
    Plexa::IPlexaTalkModule* const m_pInner;
};

ObservedPlatform::ObservedPlatform(Plexa::PlexaInterface* pInner, IPlatformBackend::EventObserver fnObserver)
    : m_pInner(pInner), m_fnObserver(std::move(fnObserver)) {}

ObservedPlatform::~ObservedPlatform() = default;

// Only a talk module of the expected type is wrapped; a null pointer and other modules are
// returned as they are. The wrapper is made on the first request and returned again afterwards,
// still bound to the module of that first time.
Plexa::IPlexaFuncBase* ObservedPlatform::GetFuncModule(int32_t nModule) {
    Plexa::IPlexaFuncBase* pModule = m_pInner->GetFuncModule(nModule);
    if (nModule != Plexa::PLEXA_MODULE_TALK || pModule == nullptr) return pModule;
    auto* pTalk = dynamic_cast<Plexa::IPlexaTalkModule*>(pModule);
    if (pTalk == nullptr) return pModule;
    if (!m_pTalk) m_pTalk = std::make_unique<TalkModule>(this, pTalk);
    return m_pTalk.get();
}

std::vector<PlatformRequest> ObservedPlatform::TakeRequests() {
    std::vector<PlatformRequest> lstTaken;
    tesk::TeskStdGuard lock(&m_mutex);
    lstTaken.swap(m_lstRequest);
    return lstTaken;
}

// A start with a result of 0 or more is taken as accepted and ties its session id to the device.
// If the platform gives the same id again, the newer device replaces the older.
void ObservedPlatform::Note(PlatformRequest request) {
    tesk::TeskStdGuard lock(&m_mutex);
    if (request.kind == PlatformRequest::Kind::StartTalk && request.result >= 0) {
        m_mapSessionDevice[request.result] = request.id;
    }
    m_lstRequest.push_back(std::move(request));
}

// A null message is not observed but still reaches the component, whose return value goes back to
// the platform unchanged.
int32_t ObservedPlatform::Trampoline(int32_t nCbParam, Plexa::PlexaCBMessage* pMsg, void* pUserData) {
    const auto* pRegistration = static_cast<const Registration*>(pUserData);
    if (pMsg != nullptr) pRegistration->pOwner->Observe(pMsg);
    return pRegistration->pfnCallback(nCbParam, pMsg, pRegistration->pUserData);
}

void ObservedPlatform::Observe(const Plexa::PlexaCBMessage* pMsg) {
    if (!m_fnObserver) return;
    PlatformEvent event;
    event.cmd = pMsg->m_cmd;
    event.retVal = pMsg->m_retVal;
    // The sequence number serves as the session unless the message is one of the types below that
    // carry a session id of their own.
    event.sessionId = pMsg->m_sequence;
    if (const auto* pStop = dynamic_cast<const Plexa::StopTalkMsg*>(pMsg)) event.sessionId = pStop->sessionId;
    if (const auto* pException = dynamic_cast<const Plexa::TalkExpctionMsg*>(pMsg)) {
        event.sessionId = pException->sessionId;
        const char* pszDevice = pException->m_szDevice;
        // The name is a fixed array that may be full without a terminator, so the search stops at
        // its size and the whole array is then taken.
        const void* pEnd = std::memchr(pszDevice, '\0', sizeof pException->m_szDevice);
        event.id.assign(pszDevice, pEnd != nullptr ? static_cast<const char*>(pEnd) : pszDevice + sizeof pException->m_szDevice);
    }
    if (const auto* pNotify = dynamic_cast<const Plexa::SessionNotfiyMsg*>(pMsg)) event.sessionId = pNotify->sessionId;
    if (event.id.empty()) {
        tesk::TeskStdGuard lock(&m_mutex);
        auto it = m_mapSessionDevice.find(event.sessionId);
        if (it != m_mapSessionDevice.end()) event.id = it->second;
    }
    // Called outside the lock, so the observer can take locks of its own without an order to keep
    // against m_mutex.
    m_fnObserver(event);
}

}  // namespace Console
