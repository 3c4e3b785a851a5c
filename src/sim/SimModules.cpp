/*
 * Packs the arguments of a platform call into a SimRequest, lets the core work out the result, and
 * returns what the core's Hooked makes of the request and that result. The core's own method is an
 * argument of Hooked, so it has finished before Hooked starts. StartTalk and StopTalk hand the
 * core the whole request, while pause, resume and the talk log share its Plain method.
 * GetAudioCallback goes straight to the core without building a request here.
 */
#include "SimModules.h"

#include "SimPlatformCore.h"

namespace Sim {

namespace {

// A std::string cannot be made from a null pointer, so idNull keeps the difference: null gives id
// "" with idNull true, and an empty text gives id "" with idNull false.
SimRequest TextRequest(SimRequestKind kind, const char* pszId, int32_t nTalkType) {
    SimRequest request;
    request.kind = kind;
    request.idNull = pszId == nullptr;
    request.id = pszId != nullptr ? pszId : "";
    request.talkType = nTalkType;
    return request;
}

}  // namespace

SimTalkModule::~SimTalkModule() = default;

int32_t SimTalkModule::GetModuleId() const { return Plexa::PLEXA_MODULE_TALK; }

int32_t SimTalkModule::AddCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    SimRequest request;
    request.kind = SimRequestKind::AddCallback;
    request.callback = pfnCallback;
    request.callbackUser = pUserData;
    // The callback and its user pointer go both into the request, for Hooked, and straight to the
    // core's AddCallback, which does not see the request.
    return m_pCore->Hooked(request, m_pCore->AddCallback(pfnCallback, pUserData));
}

int32_t SimTalkModule::RemoveCallback(Plexa::PlexaCallbackFn pfnCallback, void* pUserData) {
    SimRequest request;
    request.kind = SimRequestKind::RemoveCallback;
    request.callback = pfnCallback;
    request.callbackUser = pUserData;
    return m_pCore->Hooked(request, m_pCore->RemoveCallback(pfnCallback, pUserData));
}

int32_t SimTalkModule::StartTalk(const char* pszId, int32_t nTalkType, int32_t nAudioType, int32_t nBitsPerSam,
                                 int32_t nSamPerSec, int32_t nMediaProtocol, intptr_t foo, intptr_t pUser,
                                 int32_t nReserved1, int32_t nReserved2) {
    // Each argument is copied before the core sees the request; a field forgotten here would reach
    // StartTalk with its initial value.
    SimRequest request = TextRequest(SimRequestKind::StartTalk, pszId, nTalkType);
    request.audioType = nAudioType;
    request.bitsPerSam = nBitsPerSam;
    request.samPerSec = nSamPerSec;
    request.mediaProtocol = nMediaProtocol;
    request.foo = foo;
    request.user = pUser;
    request.reserved1 = nReserved1;
    request.reserved2 = nReserved2;
    return m_pCore->Hooked(request, m_pCore->StartTalk(request));
}

int32_t SimTalkModule::StopTalk(const char* pszId, int32_t nTalkType, int32_t nSessionId) {
    SimRequest request = TextRequest(SimRequestKind::StopTalk, pszId, nTalkType);
    request.sessionId = nSessionId;
    return m_pCore->Hooked(request, m_pCore->StopTalk(request));
}

int32_t SimTalkModule::PauseTalk(int32_t nSessionId) {
    SimRequest request;
    request.kind = SimRequestKind::PauseTalk;
    request.sessionId = nSessionId;
    return m_pCore->Hooked(request, m_pCore->Plain(request));
}

int32_t SimTalkModule::ResumeTalk(int32_t nSessionId) {
    SimRequest request;
    request.kind = SimRequestKind::ResumeTalk;
    request.sessionId = nSessionId;
    return m_pCore->Hooked(request, m_pCore->Plain(request));
}

// Both output pointers are passed on as they come, null included, so the core decides what to do
// with them.
int32_t SimTalkModule::GetAudioCallback(intptr_t* pAudioCallback, int32_t* pAudioUser) {
    return m_pCore->GetAudioCallback(pAudioCallback, pAudioUser);
}

SimExtraModule::~SimExtraModule() = default;

int32_t SimExtraModule::GetModuleId() const { return Plexa::PLEXA_MODULE_EXTRA; }

int32_t SimExtraModule::SendTalkLog(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5, int32_t n6,
                                    int32_t n7, int32_t n8, int32_t n9, int32_t n10) {
    SimRequest request;
    request.kind = SimRequestKind::SendTalkLog;
    // The array lets a loop keep the order: n1 lands in values[0] and n10 in values[9].
    const int32_t values[10] = {n1, n2, n3, n4, n5, n6, n7, n8, n9, n10};
    for (int i = 0; i < 10; ++i) request.values[i] = values[i];
    return m_pCore->Hooked(request, m_pCore->Plain(request));
}

}  // namespace Sim
