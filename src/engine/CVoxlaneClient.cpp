// Client component, talk-log upload, sound-talk results and the audio values of Init.

#include "CVoxlane.h"
#include "VoxlaneLog.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

// Keeps the client component handed in by the caller and asks it for the user id that goes ahead
// of the nine values of a talk-log upload. Sound-talk results are looked up by session id under
// the connection lock, and two getters hand out stored audio values.
int CVoxlane::SetClientComponent(IClientComponent* pClientComponent) {
    if (pClientComponent == nullptr) return VOXLANE_E_REFUSED;
    m_pClientComponent = pClientComponent;
    return 0;
}

int CVoxlane::UploadTalklog(int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8, int n9) {
    IClientComponent* pClient = m_pClientComponent.load();
    if (m_plexaExtraInterface == nullptr || pClient == nullptr || n8 == 0) return VOXLANE_E_REFUSED;
    int32_t nUserId = 0;
    {
        tesk::TeskStdGuard guard(&m_ClientMutex);  // uploads on several threads share m_ClientInfo
        pClient->GetClientInfo(&m_ClientInfo);
        // Copied out under the lock, so the upload itself runs without it and cannot pick up
        // another thread's refill of m_ClientInfo.
        nUserId = m_ClientInfo.nUserId;
    }
    return m_plexaExtraInterface->SendTalkLog(nUserId, n1, n2, n3, n4, n5, n6, n7, n8, n9);
}

int CVoxlane::GetCurSoundTalkResult(int sessionId, int* pResult) {
    if (pResult == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::GetCurSoundTalkResult",
                    "GetCurSoundTalkResult failed,reason: pResult = NULL ");
        return VOXLANE_E_MISSING;
    }
    TeskMutexGuard guard(&m_ConnectMutex);
    int32_t nResult = 0;
    // An unknown session leaves *pResult as the caller had it.
    if (!m_SoundTalkResults.Find(sessionId, &nResult)) return VOXLANE_E_REFUSED;
    *pResult = nResult;
    return 0;
}

intptr_t CVoxlane::GetSdkAudioCallback() { return m_pSdkAudioCallback; }

int* CVoxlane::GetSdkAudioUser() { return m_pSdkAudioUser; }

}  // namespace Orvo
