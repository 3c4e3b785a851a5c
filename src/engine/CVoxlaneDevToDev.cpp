// Device-to-device talk: two talk sessions (talk type 3), the talk device's first, linked only
// by their device ids.
#include <new>

#include "engine/CVoxlane.h"
#include "engine/VoxlaneLog.h"
#include "plexa/PlexaTime.h"

namespace Orvo {

namespace {

constexpr int32_t kDevToDevTalkType = 3;
constexpr int32_t kDevToDevStreamType = 1;
constexpr const char* kStart = "Orvo::CVoxlane::StartDevToDevTalk";
constexpr const char* kStop = "Orvo::CVoxlane::StopDevToDevTalk";

bool IsEmpty(const char* psz) { return psz == nullptr || psz[0] == '\0'; }

}  // namespace

int CVoxlane::StartDevToDevTalk(const char* szTalkDev, const char* szLocalDev, int* nSrcsessionid, int* nDstSession,
                                int callbackstate) {
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kStart, "Enter StartTalk,szTalkDev = %s,szLocalDev = %s,callbackstate = %d",
                LogText(szTalkDev), LogText(szLocalDev), callbackstate);
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStart, "StartTalk failed,reason: m_plexaRealInterface = NULL ");
        return -7001;
    }
    if (IsEmpty(szTalkDev) || IsEmpty(szLocalDev)) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStart,
                    "StartTalk failed,reason: NULL == szTalkDev || NULL == szLocalDev ||0 == strlen(szTalkDev) || 0 == "
                    "strlen(szLocalDev) ");
        return -7001;
    }
    if (nSrcsessionid == nullptr || nDstSession == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStart, "StartTalk failed,reason: NULL == nSrcsessionid || NULL == nDstSession ");
        return -7001;
    }
    if (!ClaimRunStatus(1)) return -7002;

    const MediaSettings media = CurrentMedia();
    *nDstSession = m_plexaRealInterface->StartTalk(szTalkDev, kDevToDevTalkType, media.nAudioType, media.nBitsPerSam,
                                                   media.nSamPerSec, media.nProtocol, 0, 0, 0, 0);
    if (*nDstSession < 0) {
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kStart, "Leave StartDevToDevTalk,return : nSrcsessionid = %d nDstSession",
                    *nSrcsessionid);
        ReleaseRunStatus(1);
        return *nDstSession;
    }
    const int32_t nTalkSession = *nDstSession;
    // Queued before the local device is asked.
    PushConnectInfo(nTalkSession, kDevToDevStreamType, callbackstate, szTalkDev, 0, 0, Plexa::PlexaTime::GetTime(), media);

    *nSrcsessionid = m_plexaRealInterface->StartTalk(szLocalDev, kDevToDevTalkType, media.nAudioType, media.nBitsPerSam,
                                                     media.nSamPerSec, media.nProtocol, 0, 0, 0, 0);
    if (*nSrcsessionid < 0) {
        // Half a talk is no talk: close the talk device's session and drop its record (queued
        // behind the record, so nothing is left once both are handled).
        tesk::TeskRefPtr<TalkForgetInfo> pForget(new (std::nothrow) TalkForgetInfo(nTalkSession));
        if (pForget) PushMsg(pForget.get());
        m_plexaRealInterface->StopTalk(szTalkDev, kDevToDevTalkType, nTalkSession);
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kStart, "Leave StartDevToDevTalk,return : nSrcsessionid = %d nDstSession",
                    *nSrcsessionid);
        ReleaseRunStatus(1);
        return *nSrcsessionid;
    }
    PushConnectInfo(*nSrcsessionid, kDevToDevStreamType, callbackstate, szLocalDev, 0, 0, Plexa::PlexaTime::GetTime(),
                    media);
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kStart, "Leave StartDevToDevTalk,return : nSrcsessionid = %d nDstSession",
                *nSrcsessionid);
    return 0;
}

int CVoxlane::StopDevToDevTalk(const char* szTalkDev, const char* szLocalDev) {
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kStop, "Enter StopDevToDevTalk,szTalkDev = %s szLocalDev = %s", LogText(szTalkDev),
                LogText(szLocalDev));
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStop, "StopTalk failed,reason: m_plexaRealInterface = NULL ");
        return -7001;
    }
    if (szTalkDev == nullptr || szLocalDev == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStop, "StopDevToDevTalk failed,reason: NULL == szTalkDev || NULL == szLocalDev ");
        return -7001;
    }

    TeskMutexGuard guard(&m_ConnectMutex);
    auto findSession = [&](const char* szDevice) TESK_REQUIRES(m_ConnectMutex) {
        for (const auto& entry : m_mapConnectInfo) {
            if (entry.second->m_strCameraId == szDevice) return entry.second->m_nSessionId;
        }
        return -1;
    };

    const int32_t nTalkDevsessionid = findSession(szTalkDev);
    if (nTalkDevsessionid < 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStop, "StopDevToDevTalk failed,reason: nTalkDevsessionid < 0 ");
        return -7002;
    }
    if (m_plexaRealInterface->StopTalk(szTalkDev, kDevToDevTalkType, nTalkDevsessionid) < 0) {
        DelConnectInfo(nTalkDevsessionid);
    }

    const int32_t nLocalSession = findSession(szLocalDev);
    if (nLocalSession < 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStop, "StopDevToDevTalk failed,reason: nLocalSession < 0 ");
        return -7002;
    }
    const int nRes = m_plexaRealInterface->StopTalk(szLocalDev, kDevToDevTalkType, nLocalSession);
    if (nRes < 0) {
        DelConnectInfo(nLocalSession);
        ReleaseRunStatus(1);
    }
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kStop, "Leave StopDevToDevTalk,return : nRes = %d", nRes);
    return nRes;
}

}  // namespace Orvo
