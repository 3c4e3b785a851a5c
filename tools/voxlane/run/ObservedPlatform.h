// ObservedPlatform: a PlexaInterface in front of another platform, for backends whose platform
// keeps no record of its own. Its talk module passes every request on unchanged and notes the
// StartTalk and StopTalk requests with their results (TakeRequests); the callbacks the
// component registers are registered with the platform behind a function of its own, which
// hands each message to the observer before the component's callback gets it. Every other
// module is the platform's own.
//
// The device id of a delivery: the id of the StartTalk that gave its session, or the one a talk
// exception carries; "" for a session whose start result came before its StartTalk returned.
//
// Threads: requests on any thread, as the platform takes them (the component's); the observer
// runs on the platform's threads. The platform behind it must outlive it, and no delivery may
// be in flight when it is destroyed (the component has removed its callbacks).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "plexa/PlexaInterface.h"
#include "run/Backend.h"
#include "tesk/TeskStdMutex.h"
#include "tesk/TeskThreadAnnotations.h"

namespace Console {

class ObservedPlatform : public Plexa::PlexaInterface {
public:
    ObservedPlatform(Plexa::PlexaInterface* pInner, IPlatformBackend::EventObserver fnObserver);
    ~ObservedPlatform() override;
    ObservedPlatform(const ObservedPlatform&) = delete;
    ObservedPlatform& operator=(const ObservedPlatform&) = delete;

    Plexa::IPlexaFuncBase* GetFuncModule(int32_t nModule) override;
    // The StartTalk and StopTalk requests since the last call, oldest first.
    std::vector<PlatformRequest> TakeRequests();

private:
    class TalkModule;
    struct Registration {
        ObservedPlatform* pOwner;
        Plexa::PlexaCallbackFn pfnCallback;
        void* pUserData;
    };
    static int32_t Trampoline(int32_t nCbParam, Plexa::PlexaCBMessage* pMsg, void* pUserData);
    void Observe(const Plexa::PlexaCBMessage* pMsg);
    void Note(PlatformRequest request);

    Plexa::PlexaInterface* const m_pInner;
    const IPlatformBackend::EventObserver m_fnObserver;
    std::unique_ptr<TalkModule> m_pTalk;

    tesk::TeskStdMutex m_mutex;
    // Kept until the end: the platform may still hold a removed one's address in a delivery.
    std::list<Registration> m_lstRegistration TESK_GUARDED_BY(m_mutex);
    std::vector<PlatformRequest> m_lstRequest TESK_GUARDED_BY(m_mutex);
    std::map<int32_t, std::string> m_mapSessionDevice TESK_GUARDED_BY(m_mutex);
};

}  // namespace Console
