// Single talk sessions and the connection table's own operations.
#include <new>

#include "engine/CVoxlane.h"
#include "engine/VoxlaneLog.h"
#include "plexa/PlexaTime.h"

namespace Orvo {

int CVoxlane::StartTalk(const char* cameraid, int streamtype, intptr_t foo, intptr_t pUser, int callbackstate) {
    constexpr const char* kFn = "Orvo::CVoxlane::StartTalk";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter StartTalk,cameraid = %s,streamtype = %d,callbackstate = %d",
                LogText(cameraid), streamtype, callbackstate);
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StartTalk failed,reason: m_plexaRealInterface = NULL ");
        return -7001;
    }
    if (cameraid == nullptr || cameraid[0] == '\0' || foo == 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StartTalk failed,reason: cameraid = NULL||strlen(cameraid) = 0||foo = NULL ");
        return -7001;
    }
    if (!ClaimRunStatus(1)) return -7002;

    const MediaSettings media = CurrentMedia();
    const int32_t nSessionId = m_plexaRealInterface->StartTalk(cameraid, streamtype, media.nAudioType, media.nBitsPerSam,
                                                               media.nSamPerSec, media.nProtocol, foo, pUser, 0, 0);
    if (nSessionId >= 0) {
        PushConnectInfo(nSessionId, streamtype, callbackstate, cameraid, foo, pUser, Plexa::PlexaTime::GetTime(), media);
    } else {
        ReleaseRunStatus(1);
    }
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave StartTalk,return : sessionid = %d ", nSessionId);
    return nSessionId;
}

int CVoxlane::StopTalk(const char* cameraid, int streamtype) {
    constexpr const char* kFn = "Orvo::CVoxlane::StopTalk";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter StopTalk,cameraid = %s", LogText(cameraid));
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StopTalk failed,reason: m_plexaRealInterface = NULL ");
        return -7001;
    }
    if (cameraid == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StopTalk failed,reason: cameraid = NULL ");
        return -7001;
    }

    TeskMutexGuard guard(&m_ConnectMutex);
    const TalkConnectInfo* pMatch = nullptr;
    for (const auto& entry : m_mapConnectInfo) {
        if (entry.second->m_strCameraId == cameraid) {
            pMatch = entry.second.get();
            break;
        }
    }
    if (pMatch == nullptr || pMatch->m_nSessionId < 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StopTalk failed,reason: sessionid < 0 ");
        return -7002;
    }
    const int32_t nSessionId = pMatch->m_nSessionId;
    const int nRes = m_plexaRealInterface->StopTalk(cameraid, streamtype, nSessionId);
    if (nRes < 0) {
        // No stop result will come: the session ends here.
        DelConnectInfo(nSessionId);
        ReleaseRunStatus(1);
    }
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave StopTalk,return : nRes = %d", nRes);
    return nRes;
}

int CVoxlane::PauseTalk(int sessionId) {
    constexpr const char* kFn = "Orvo::CVoxlane::PauseTalk";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter PauseTalk,sessionId = %d", sessionId);
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "PauseTalk failed,reason: m_plexaRealInterface = NULL ");
        return -7001;
    }
    const int nRes = m_plexaRealInterface->PauseTalk(sessionId);
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave PauseTalk,return: nRes = %d", nRes);
    return nRes;
}

int CVoxlane::ResumeTalk(int sessionId) {
    constexpr const char* kFn = "Orvo::CVoxlane::ResumeTalk";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter ResumeTalk,sessionId = %d", sessionId);
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "ResumeTalk failed,reason: m_plexaRealInterface = NULL ");
        return -7001;
    }
    const int nRes = m_plexaRealInterface->ResumeTalk(sessionId);
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave ResumeTalk,return: nRes = %d", nRes);
    return nRes;
}

std::string CVoxlane::GetTalkCamID() {
    TeskMutexGuard guard(&m_ConnectMutex);
    if (m_mapConnectInfo.size() == 1 && m_nRunStatus.load() == 1) {
        return m_mapConnectInfo.begin()->second->m_strCameraId;
    }
    return std::string();
}

CVoxlane::MediaSettings CVoxlane::CurrentMedia() const {
    return MediaSettings{m_DefaultMediaProtocol, m_DefaultAudioType, m_nBitsPerSam, m_nSamPerSec};
}

void CVoxlane::PushConnectInfo(int32_t nSessionId, int32_t nStreamType, int32_t nCallbackState, const char* pszCameraId,
                               intptr_t foo, intptr_t pUser, int64_t nStartTime, const MediaSettings& media) {
    tesk::TeskRefPtr<TalkConnectInfo> pInfo(new (std::nothrow) TalkConnectInfo());
    if (!pInfo) return;
    pInfo->m_nSessionId = nSessionId;
    pInfo->m_nStreamType = nStreamType;
    pInfo->m_nMediaProtocol = media.nProtocol;
    pInfo->m_nAudioType = media.nAudioType;
    pInfo->m_nCallbackState = nCallbackState;
    pInfo->m_nStartTime = nStartTime;
    pInfo->m_strCameraId = pszCameraId;
    pInfo->m_nFoo = foo;
    pInfo->m_nUser = pUser;
    PushMsg(pInfo.get());  // the queue, then the table, keep it alive
}

void CVoxlane::OnTalkConnect(tesk::TeskMessage* pMsg) {
    auto* pInfo = dynamic_cast<TalkConnectInfo*>(pMsg);
    if (pInfo == nullptr) return;
    TeskMutexGuard guard(&m_ConnectMutex);
    // Replacing a record filed under the same session id releases the old one.
    m_mapConnectInfo[pInfo->m_nSessionId] = pInfo;
}

void CVoxlane::OnForgetConnect(tesk::TeskMessage* pMsg) {
    auto* pForget = dynamic_cast<TalkForgetInfo*>(pMsg);
    if (pForget == nullptr) return;
    TeskMutexGuard guard(&m_ConnectMutex);
    DelConnectInfo(pForget->m_nSessionId);
}

void CVoxlane::DelConnectInfo(int32_t sessionId) {
    for (auto it = m_mapConnectInfo.begin(); it != m_mapConnectInfo.end(); ++it) {
        if (it->second->m_nSessionId == sessionId) {
            m_mapConnectInfo.erase(it);
            return;
        }
    }
}

}  // namespace Orvo
