// Device-to-device talk: two talk sessions (talk type 3), the talk device's first, linked only
// by their device ids.
#include <new>

#include "CVoxlane.h"
#include "VoxlaneLog.h"
#include "plexa/PlexaTime.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

namespace {

// Runs a talk between two devices as two sessions that share one run status. StartDevToDevTalk
// claims the status, starts and files the talk device, then the local one, and undoes the first if
// the second is refused. StopDevToDevTalk finds both sessions again by device id; a leg whose stop
// is accepted keeps its record, marked as stopping, while a refused one loses it at once.
// EndOtherLegs stops the legs of an activity that are not stopping yet.
constexpr int32_t kDevToDevTalkType = 3;
// Goes into the records only; the platform's StartTalk and StopTalk, and FileConnectInfo, are
// given talk type 3 instead.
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
        return VOXLANE_E_MISSING;
    }
    if (IsEmpty(szTalkDev) || IsEmpty(szLocalDev)) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStart,
                    "StartTalk failed,reason: NULL == szTalkDev || NULL == szLocalDev ||0 == strlen(szTalkDev) || 0 == "
                    "strlen(szLocalDev) ");
        return VOXLANE_E_MISSING;
    }
    if (nSrcsessionid == nullptr || nDstSession == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStart, "StartTalk failed,reason: NULL == nSrcsessionid || NULL == nDstSession ");
        return VOXLANE_E_MISSING;
    }
    // The checks above come before the claim, so their returns have nothing to give back. From
    // here on each failure return must release the status, or later starts would be refused;
    // success leaves it claimed for the running talk.
    const int32_t nActivity = ClaimRunStatus(1);
    if (nActivity < 0) return VOXLANE_E_STATE;

    const MediaSettings media = CurrentMedia();
    // Both records are made before the first request; each one's start time is read once its own
    // request has returned.
    tesk::TeskRefPtr<TalkConnectInfo> pTalkInfo =
        MakeConnectInfo(kDevToDevStreamType, callbackstate, szTalkDev, 0, 0, 0, media, nActivity);
    tesk::TeskRefPtr<TalkConnectInfo> pLocalInfo =
        MakeConnectInfo(kDevToDevStreamType, callbackstate, szLocalDev, 0, 0, 0, media, nActivity);
    if (!pTalkInfo || !pLocalInfo) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStart, "StartTalk failed,reason: out of memory");
        ReleaseRunStatus(nActivity);
        return VOXLANE_E_STATE;
    }
    // Set before the records are filed: EndOtherLegs skips a record without this flag, so a leg
    // found in the table unflagged would be left running.
    pTalkInfo->m_bDevToDev = 1;
    pLocalInfo->m_bDevToDev = 1;

    BeginStart();
    *nDstSession = m_plexaRealInterface->StartTalk(szTalkDev, kDevToDevTalkType, media.nAudioType, media.nBitsPerSam,
                                                   media.nSamPerSec, media.nProtocol, 0, 0, 0, 0);
    // Needs no lock, as the record is not filed yet and only this call holds it. It replaces the 0
    // given to MakeConnectInfo, which for a broadcast session means never timed out.
    pTalkInfo->m_nStartTime = Plexa::PlexaTime::GetTime();
    if (*nDstSession < 0) {
        EndRefusedStart();
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kStart, "Leave StartDevToDevTalk,return : nSrcsessionid = %d nDstSession",
                    *nSrcsessionid);
        ReleaseRunStatus(nActivity);
        return *nDstSession;
    }
    // A copy of its own, since the undo below needs this id after *nSrcsessionid is written: a
    // caller passing the same pointer twice would otherwise have the local device's answer there.
    const int32_t nTalkSession = *nDstSession;
    // Filed before the local device is asked.
    if (!FileConnectInfo(pTalkInfo.get(), nTalkSession, kDevToDevTalkType)) {
        ReleaseRunStatus(nActivity);
        return VOXLANE_E_STATE;  // out of memory: the session was stopped again
    }

    BeginStart();
    *nSrcsessionid = m_plexaRealInterface->StartTalk(szLocalDev, kDevToDevTalkType, media.nAudioType, media.nBitsPerSam,
                                                     media.nSamPerSec, media.nProtocol, 0, 0, 0, 0);
    pLocalInfo->m_nStartTime = Plexa::PlexaTime::GetTime();
    if (*nSrcsessionid < 0) {
        // Half a talk is no talk: close the talk device's session and drop its record.
        {
            TeskMutexGuard guard(&m_ConnectMutex);
            auto it = FindRecord(nTalkSession);
            // The lock was free while the local device was asked, so the record may be gone by
            // now, or the id may belong to another one; comparing the pointers makes sure that
            // only this call's record is erased.
            if (it != m_mapConnectInfo.end() && it->second == pTalkInfo) EraseRecord(it);
            EndStart();
        }
        // The record is already out of the table, so there is nothing to mark as stopping and the
        // answer is not needed.
        m_plexaRealInterface->StopTalk(szTalkDev, kDevToDevTalkType, nTalkSession);
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kStart, "Leave StartDevToDevTalk,return : nSrcsessionid = %d nDstSession",
                    *nSrcsessionid);
        ReleaseRunStatus(nActivity);
        return *nSrcsessionid;
    }
    // Should the talk device have failed meanwhile, the local device is stopped again at once.
    FileConnectInfo(pLocalInfo.get(), *nSrcsessionid, kDevToDevTalkType);
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kStart, "Leave StartDevToDevTalk,return : nSrcsessionid = %d nDstSession",
                *nSrcsessionid);
    return VOXLANE_OK;
}

int CVoxlane::StopDevToDevTalk(const char* szTalkDev, const char* szLocalDev) {
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kStop, "Enter StopDevToDevTalk,szTalkDev = %s szLocalDev = %s", LogText(szTalkDev),
                LogText(szLocalDev));
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStop, "StopTalk failed,reason: m_plexaRealInterface = NULL ");
        return VOXLANE_E_MISSING;
    }
    if (szTalkDev == nullptr || szLocalDev == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStop, "StopDevToDevTalk failed,reason: NULL == szTalkDev || NULL == szLocalDev ");
        return VOXLANE_E_MISSING;
    }

    TeskMutexGuard guard(&m_ConnectMutex);
    // The reference keeps the record readable after DelConnectInfo has taken it out of the table;
    // its m_bStopping and ReleaseFor are still needed further down.
    const tesk::TeskRefPtr<TalkConnectInfo> pTalkInfo(FindActiveRecord(szTalkDev));
    if (!pTalkInfo) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStop, "StopDevToDevTalk failed,reason: nTalkDevsessionid < 0 ");
        return VOXLANE_E_STATE;
    }
    const int32_t nTalkDevsessionid = pTalkInfo->m_nSessionId;
    // A refused stop gets no stop result, so nothing later would remove the record: it goes now.
    // Further down, m_bStopping tells which of the two happened.
    if (m_plexaRealInterface->StopTalk(szTalkDev, kDevToDevTalkType, nTalkDevsessionid) < 0) {
        DelConnectInfo(nTalkDevsessionid);
    } else {
        MarkStopping(*pTalkInfo);
    }

    const tesk::TeskRefPtr<TalkConnectInfo> pLocalInfo(FindActiveRecord(szLocalDev));
    if (!pLocalInfo) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kStop, "StopDevToDevTalk failed,reason: nLocalSession < 0 ");
        if (!pTalkInfo->m_bStopping) ReleaseFor(*pTalkInfo);  // its record is gone
        return VOXLANE_E_STATE;
    }
    const int32_t nLocalSession = pLocalInfo->m_nSessionId;
    const int nRes = m_plexaRealInterface->StopTalk(szLocalDev, kDevToDevTalkType, nLocalSession);
    if (nRes < 0) {
        DelConnectInfo(nLocalSession);
        // With both stops refused nothing will answer: the talk ends here.
        if (!pTalkInfo->m_bStopping) ReleaseFor(*pTalkInfo);
        ReleaseFor(*pLocalInfo);
    } else {
        MarkStopping(*pLocalInfo);
    }
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kStop, "Leave StopDevToDevTalk,return : nRes = %d", nRes);
    // This is the local device's answer alone; what became of the talk device's stop shows only in
    // its record.
    return nRes;
}

void CVoxlane::EndOtherLegs(int32_t nActivity) {
    AssertOnWorker();
    if (m_bReleasing.load() || m_plexaRealInterface == nullptr) return;
    // The walk goes by key: a listener may change the table while it is told.
    for (auto it = m_mapConnectInfo.begin(); it != m_mapConnectInfo.end();) {
        const int32_t nKey = it->first;
        const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
        if (!pInfo->m_bDevToDev || pInfo->m_nActivity != nActivity || pInfo->m_bStopping) {
            ++it;
            continue;
        }
        const int nRes = m_plexaRealInterface->StopTalk(pInfo->m_strCameraId.c_str(), kDevToDevTalkType, nKey);
        if (nRes >= 0) {
            MarkStopping(*pInfo);  // its own stop result tells its listeners
            ++it;
            continue;
        }
        EraseRecord(it);
        ReleaseFor(*pInfo);
        TellListeners(pInfo->m_nCallbackState, [&](IVoxlaneListener* pListener, int32_t nState) {
            pListener->OnTalkStopResult(nRes, pInfo->m_strCameraId.c_str(), nState);
        });
        if (m_bReleasing.load()) return;
        it = m_mapConnectInfo.upper_bound(nKey);
    }
}

}  // namespace Orvo
