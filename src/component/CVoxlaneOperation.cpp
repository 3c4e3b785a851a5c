/*
 * Passes each operation of the component interface to a reference-counted engine, after checking
 * that the engine exists. The operations share one reference, set at construction; when it is null
 * they log a line and return -7001, or an empty string, 0 or null where the result is not a code.
 * Arguments go through unexamined, except the interface pointer in Init and the listener in
 * DeleteListen. Order matters at teardown: a bound engine is detached before its reference is
 * dropped, unless destruction runs on the engine's own worker thread, which hands the reference
 * over instead.
 */
#include "component/CVoxlaneOperation.h"

#include <new>

#include "component/MsString.h"
#include "engine/VoxlaneLog.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

// The qualified name and the null-engine text of an operation, e.g. "SetAutoAdjust:: m_Voxlane is NULL".
#define VOXLANE_FACADE_CHECK(op, result)                                                              \
    if (MissingEngine("Orvo::CVoxlaneOperation::" #op, #op ":: m_Voxlane is NULL")) return result

// A failed allocation leaves m_Voxlane null instead of throwing, so the facade still exists and
// its operations report the missing engine.
CVoxlaneOperation::CVoxlaneOperation() : m_Voxlane(new (std::nothrow) CVoxlane()) {}

CVoxlaneOperation::CVoxlaneOperation(CVoxlane* pEngine) : m_Voxlane(pEngine) {}

// Three ways out: nothing to do without an engine, a handover on the worker thread, or detach and
// release on another thread.
CVoxlaneOperation::~CVoxlaneOperation() {
    if (!m_Voxlane) return;
    // This test must come before the detach below: DetachComponent is refused with -7002 inside a
    // callback, and a worker cannot wait for its own end.
    if (m_Voxlane->IsWorkerThread()) {
        // Destroyed from inside a listener callback: the engine's worker is this thread.
        CVoxlane::ReleaseFromListener(std::move(m_Voxlane));
        return;
    }
    // The worker stops while this facade still stands: a listener calling back through it in the
    // meantime reaches a live engine.
    if (m_Voxlane->IsBound()) m_Voxlane->DetachComponent();
    // Drops the facade's reference only after the detach has returned. An engine that was not
    // bound comes straight here.
    m_Voxlane.reset();
}

// Returns true when the operation must give up, which is why the macro returns on true. The logged
// line number is the one in this function, so pszFunction is what tells operations apart in the
// log.
bool CVoxlaneOperation::MissingEngine(const char* pszFunction, const char* pszText) const {
    if (m_Voxlane) return false;
    ::tesk::TeskPrintLog::instance().Log(TESK_FILE_NAME, __LINE__, pszFunction, "", VOXLANE_LOG_ERROR, "%s", pszText);
    return true;
}

// Both checks run before the return, so a call with a null interface on a facade without an engine
// logs two lines and returns -7001 once.
int CVoxlaneOperation::Init(Plexa::PlexaInterface* pPlexaInterface) {
    constexpr const char* kFn = "Orvo::CVoxlaneOperation::Init";
    const bool bNoInterface = pPlexaInterface == nullptr;
    if (bNoInterface) VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "Init:: PlexaInterface is NULL");
    if (!m_Voxlane) VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "Init:: m_Voxlane is NULL");
    if (bNoInterface || !m_Voxlane) return VOXLANE_E_MISSING;
    return m_Voxlane->Init(pPlexaInterface);
}

int CVoxlaneOperation::SetReGetStreamTime(int time) {
    VOXLANE_FACADE_CHECK(SetReGetStreamTime, VOXLANE_E_MISSING);
    return m_Voxlane->SetReGetStreamTime(time);
}

int CVoxlaneOperation::SetDefaultMediaTran(int protocoltype, int datatype, int nBitsPerSam, int nSamPerSec) {
    VOXLANE_FACADE_CHECK(SetDefaultMediaTran, VOXLANE_E_MISSING);
    return m_Voxlane->SetDefaultMediaTran(protocoltype, datatype, nBitsPerSam, nSamPerSec);
}

// With no engine the three outputs are left unwritten, so read them only after checking the
// result.
int CVoxlaneOperation::GetDefaultMediaTran(int* datatype, int* nBitsPerSam, int* nSamPerSec) {
    VOXLANE_FACADE_CHECK(GetDefaultMediaTran, VOXLANE_E_MISSING);
    return m_Voxlane->GetDefaultMediaTran(datatype, nBitsPerSam, nSamPerSec);
}

int CVoxlaneOperation::SetAutoAdjust(bool bAutoAdjust) {
    VOXLANE_FACADE_CHECK(SetAutoAdjust, VOXLANE_E_MISSING);
    return m_Voxlane->SetAutoAdjust(bAutoAdjust);
}

int CVoxlaneOperation::GetAutoAdjust(bool* bAutoAdjust) {
    VOXLANE_FACADE_CHECK(GetAutoAdjust, VOXLANE_E_MISSING);
    return m_Voxlane->GetAutoAdjust(bAutoAdjust);
}

// The result is the engine's own: a session id on success, a negative code on failure. foo and
// pUser are passed on as plain integers and not used here.
int CVoxlaneOperation::StartTalk(const char* cameraid, int streamtype, intptr_t foo, intptr_t pUser, int callbackstate) {
    VOXLANE_FACADE_CHECK(StartTalk, VOXLANE_E_MISSING);
    return m_Voxlane->StartTalk(cameraid, streamtype, foo, pUser, callbackstate);
}

int CVoxlaneOperation::StopTalk(const char* cameraid, int streamtype) {
    VOXLANE_FACADE_CHECK(StopTalk, VOXLANE_E_MISSING);
    return m_Voxlane->StopTalk(cameraid, streamtype);
}

// A callbackstate of -1 subscribes the listener to all sessions; another value limits it to
// sessions started with that same value.
int CVoxlaneOperation::AddListen(IVoxlaneListener* listener, int callbackstate) {
    VOXLANE_FACADE_CHECK(AddListen, VOXLANE_E_MISSING);
    return m_Voxlane->AddListen(listener, callbackstate);
}

// Like Init, it logs each missing piece separately before returning -7001. A nonzero result means
// the listener must stay alive, as it may still be called.
int CVoxlaneOperation::DeleteListen(IVoxlaneListener* listener, int callbackstate) {
    constexpr const char* kFn = "Orvo::CVoxlaneOperation::DeleteListen";
    if (!m_Voxlane) VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "DeleteListen:: m_Voxlane is NULL");
    if (listener == nullptr) VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "DeleteListen:: listener is NULL");
    if (!m_Voxlane || listener == nullptr) return VOXLANE_E_MISSING;
    return m_Voxlane->DeleteListen(listener, callbackstate);
}

// Without an engine this gives -7001 rather than a run status, so test for a negative value first.
int CVoxlaneOperation::RunStatus() {
    VOXLANE_FACADE_CHECK(RunStatus, VOXLANE_E_MISSING);
    return m_Voxlane->RunStatus();
}

int CVoxlaneOperation::PauseTalk(int sessionId) {
    VOXLANE_FACADE_CHECK(PauseTalk, VOXLANE_E_MISSING);
    return m_Voxlane->PauseTalk(sessionId);
}

int CVoxlaneOperation::ResumeTalk(int sessionId) {
    VOXLANE_FACADE_CHECK(ResumeTalk, VOXLANE_E_MISSING);
    return m_Voxlane->ResumeTalk(sessionId);
}

#if VOXLANE_ABI_MAPPED
// Microsoft's release std::string, built in the caller's memory (VoxlaneAbi.h).
VoxlaneMsString* CVoxlaneOperation::GetTalkCamID(VoxlaneMsString* pResult) {
    // Starts empty, so a missing engine still leads to a constructed, empty result: the caller
    // will read and destroy that string whatever happened here.
    std::string strCamId;
    if (!MissingEngine("Orvo::CVoxlaneOperation::GetTalkCamID", "GetTalkCamID:: m_Voxlane is NULL")) {
        strCamId = m_Voxlane->GetTalkCamID();
    }
    // The text is copied into the caller's string with its explicit length; strCamId itself ends
    // with this call. A failure is only logged, since this signature has no room for an error
    // code.
    if (!ConstructMsString(pResult, strCamId.data(), strCamId.size())) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlaneOperation::GetTalkCamID",
                    "GetTalkCamID failed,reason: no memory for %u bytes", static_cast<unsigned>(strCamId.size()));
    }
    // The calling convention for class results expects the result pointer back, on failure too.
    return pResult;
}
#else
// The macro's second argument is whatever the operation returns when the engine is missing, here
// an empty string instead of a code.
std::string CVoxlaneOperation::GetTalkCamID() {
    VOXLANE_FACADE_CHECK(GetTalkCamID, std::string());
    return m_Voxlane->GetTalkCamID();
}
#endif

// A missing engine gives 0, not -7001, because the value stands for a callback and a code could be
// mistaken for one.
intptr_t CVoxlaneOperation::GetSdkAudioCallback() {
    VOXLANE_FACADE_CHECK(GetSdkAudioCallback, 0);
    return m_Voxlane->GetSdkAudioCallback();
}

int* CVoxlaneOperation::GetSdkAudioUser() {
    VOXLANE_FACADE_CHECK(GetSdkAudioUser, nullptr);
    return m_Voxlane->GetSdkAudioUser();
}

// The broadcast list is not held here: adding, deleting, clearing and starting all act on the same
// engine.
int CVoxlaneOperation::AddBroadCastCam(const char* strCamId, int nTalkType) {
    VOXLANE_FACADE_CHECK(AddBroadCastCam, VOXLANE_E_MISSING);
    return m_Voxlane->AddBroadCastCam(strCamId, nTalkType);
}

int CVoxlaneOperation::DelBroadCastCam(const char* strCamId) {
    VOXLANE_FACADE_CHECK(DelBroadCastCam, VOXLANE_E_MISSING);
    return m_Voxlane->DelBroadCastCam(strCamId);
}

int CVoxlaneOperation::ClearBroadCastCam() {
    VOXLANE_FACADE_CHECK(ClearBroadCastCam, VOXLANE_E_MISSING);
    return m_Voxlane->ClearBroadCastCam();
}

int CVoxlaneOperation::StartBroadCast(intptr_t foo, intptr_t pUser, int callbackstate) {
    VOXLANE_FACADE_CHECK(StartBroadCast, VOXLANE_E_MISSING);
    return m_Voxlane->StartBroadCast(foo, pUser, callbackstate);
}

int CVoxlaneOperation::StopBroadCast() {
    VOXLANE_FACADE_CHECK(StopBroadCast, VOXLANE_E_MISSING);
    return m_Voxlane->StopBroadCast();
}

// Detaching keeps the facade's reference, so later calls still reach the engine and get its
// answer, not the missing-engine code. The destructor then skips its own detach if the engine is
// no longer bound.
int CVoxlaneOperation::DetachComponent() {
    VOXLANE_FACADE_CHECK(DetachComponent, VOXLANE_E_MISSING);
    return m_Voxlane->DetachComponent();
}

// The two session outputs stay untouched when the engine is missing, so initialise them or check
// the result first.
int CVoxlaneOperation::StartDevToDevTalk(const char* szTalkDev, const char* szLocalDev, int* nSrcsessionid,
                                         int* nDstSession, int callbackstate) {
    VOXLANE_FACADE_CHECK(StartDevToDevTalk, VOXLANE_E_MISSING);
    return m_Voxlane->StartDevToDevTalk(szTalkDev, szLocalDev, nSrcsessionid, nDstSession, callbackstate);
}

int CVoxlaneOperation::StopDevToDevTalk(const char* szTalkDev, const char* szLocalDev) {
    VOXLANE_FACADE_CHECK(StopDevToDevTalk, VOXLANE_E_MISSING);
    return m_Voxlane->StopDevToDevTalk(szTalkDev, szLocalDev);
}

int CVoxlaneOperation::SetClientComponent(IClientComponent* pClientComponent) {
    VOXLANE_FACADE_CHECK(SetClientComponent, VOXLANE_E_MISSING);
    return m_Voxlane->SetClientComponent(pClientComponent);
}

// The nine values are forwarded by position, so a change to their order must be made in the
// engine's signature too.
int CVoxlaneOperation::UploadTalklog(int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8, int n9) {
    VOXLANE_FACADE_CHECK(UploadTalklog, VOXLANE_E_MISSING);
    return m_Voxlane->UploadTalklog(n1, n2, n3, n4, n5, n6, n7, n8, n9);
}

int CVoxlaneOperation::SetTalkOrBroadCastModule(unsigned char nModule) {
    VOXLANE_FACADE_CHECK(SetTalkOrBroadCastModule, VOXLANE_E_MISSING);
    return m_Voxlane->SetTalkOrBroadCastModule(nModule);
}

int CVoxlaneOperation::GetTalkOrBroadCastModule(unsigned char* pModule) {
    VOXLANE_FACADE_CHECK(GetTalkOrBroadCastModule, VOXLANE_E_MISSING);
    return m_Voxlane->GetTalkOrBroadCastModule(pModule);
}

// Written out without the macro because its log text carries a "[BASE] " prefix, which the macro
// cannot build from the operation's name. *pResult is not written when the engine is missing.
int CVoxlaneOperation::GetCurSoundTalkResult(int sessionId, int* pResult) {
    if (MissingEngine("Orvo::CVoxlaneOperation::GetCurSoundTalkResult",
                      "[BASE] GetCurSoundTalkResult:: m_Voxlane is NULL")) {
        return VOXLANE_E_MISSING;
    }
    return m_Voxlane->GetCurSoundTalkResult(sessionId, pResult);
}

}  // namespace Orvo
