// Single talk sessions and the connection table's own operations.
#include <new>
#include <utility>

#include "CVoxlane.h"
#include "VoxlaneLog.h"
#include "plexa/PlexaTime.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

// Opens one talk session in four steps: claim the run status, prepare the record, ask the
// platform, file the record under the id it returned. Each failure after the claim gives the run
// status back, so a later start is not blocked. The return value is the session id, where 0 counts
// as a session, or a negative code: the platform's own when it refused, else one of the VOXLANE_E
// values.
int CVoxlane::StartTalk(const char* cameraid, int streamtype, intptr_t foo, intptr_t pUser, int callbackstate) {
    constexpr const char* kFn = "Orvo::CVoxlane::StartTalk";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter StartTalk,cameraid = %s,streamtype = %d,callbackstate = %d",
                LogText(cameraid), streamtype, callbackstate);
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StartTalk failed,reason: m_plexaRealInterface = NULL ");
        return VOXLANE_E_MISSING;
    }
    if (cameraid == nullptr || cameraid[0] == '\0' || foo == 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StartTalk failed,reason: cameraid = NULL||strlen(cameraid) = 0||foo = NULL ");
        return VOXLANE_E_MISSING;
    }
    // The claimed word goes into the record as m_nActivity, which is how FileConnectInfo and
    // GetTalkCamID tell this talk's session from those of another activity.
    const int32_t nActivity = ClaimRunStatus(1);
    if (nActivity < 0) return VOXLANE_E_STATE;

    // One snapshot serves both the record and the request, so a change of the defaults in between
    // cannot make them disagree.
    const MediaSettings media = CurrentMedia();
    // Made before the request, so that a session once opened always gets its record; its start
    // time is read once the request has returned.
    tesk::TeskRefPtr<TalkConnectInfo> pInfo =
        MakeConnectInfo(streamtype, callbackstate, cameraid, foo, pUser, 0, media, nActivity);
    if (!pInfo) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StartTalk failed,reason: out of memory");
        ReleaseRunStatus(nActivity);
        return VOXLANE_E_STATE;
    }
    // Opens a bracket that must be closed on each path: EndRefusedStart closes it when the
    // platform refuses, FileConnectInfo calls EndStart on each of its returns.
    BeginStart();
    const int32_t nSessionId = m_plexaRealInterface->StartTalk(cameraid, streamtype, media.nAudioType, media.nBitsPerSam,
                                                               media.nSamPerSec, media.nProtocol, foo, pUser, 0, 0);
    // Has to come before FileConnectInfo, whose DueIndex call files a running session under its
    // start time.
    pInfo->m_nStartTime = Plexa::PlexaTime::GetTime();
    if (nSessionId < 0) {
        EndRefusedStart();
        ReleaseRunStatus(nActivity);
    } else if (!FileConnectInfo(pInfo.get(), nSessionId, streamtype)) {
        // Out of memory: the session was stopped again.
        ReleaseRunStatus(nActivity);
        return VOXLANE_E_STATE;
    }
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave StartTalk,return : sessionid = %d ", nSessionId);
    return nSessionId;
}

// Stops the first session of the camera, in session id order, that is not stopping yet. With
// sessions 4 and 9 on one camera, the first call stops 4 and marks it, and a second call then
// reaches 9. An accepted stop leaves the record in the table until its result comes; a refused one
// removes it here and returns the platform's negative code.
int CVoxlane::StopTalk(const char* cameraid, int streamtype) {
    constexpr const char* kFn = "Orvo::CVoxlane::StopTalk";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter StopTalk,cameraid = %s", LogText(cameraid));
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StopTalk failed,reason: m_plexaRealInterface = NULL ");
        return VOXLANE_E_MISSING;
    }
    if (cameraid == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StopTalk failed,reason: cameraid = NULL ");
        return VOXLANE_E_MISSING;
    }

    // Held across the platform call, so whoever takes this lock next finds the record either
    // marked as stopping or gone, not in between.
    TeskMutexGuard guard(&m_ConnectMutex);
    // A session whose stop is already under way is not stopped twice.
    TalkConnectInfo* pMatch = FindActiveRecord(cameraid);
    if (pMatch == nullptr || pMatch->m_nSessionId < 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StopTalk failed,reason: sessionid < 0 ");
        return VOXLANE_E_STATE;
    }
    // A reference of its own: DelConnectInfo drops the table's, and ReleaseFor still reads the
    // record afterwards.
    const tesk::TeskRefPtr<TalkConnectInfo> pInfo(pMatch);
    const int32_t nSessionId = pInfo->m_nSessionId;
    const int nRes = m_plexaRealInterface->StopTalk(cameraid, streamtype, nSessionId);
    if (nRes < 0) {
        // No stop result will come: the session ends here.
        DelConnectInfo(nSessionId);
        ReleaseFor(*pInfo);
    } else {
        MarkStopping(*pInfo);
    }
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave StopTalk,return : nRes = %d", nRes);
    return nRes;
}

// Passes the id straight to the platform: neither the connection table nor the run status is
// consulted or changed, so an unknown id is the platform's to answer.
int CVoxlane::PauseTalk(int sessionId) {
    constexpr const char* kFn = "Orvo::CVoxlane::PauseTalk";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter PauseTalk,sessionId = %d", sessionId);
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "PauseTalk failed,reason: m_plexaRealInterface = NULL ");
        return VOXLANE_E_MISSING;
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
        return VOXLANE_E_MISSING;
    }
    const int nRes = m_plexaRealInterface->ResumeTalk(sessionId);
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave ResumeTalk,return: nRes = %d", nRes);
    return nRes;
}

// Gives the camera of the running single talk, or an empty string when the status is not 1, no
// record is filed for it yet, or the match is not unique.
std::string CVoxlane::GetTalkCamID() {
    TeskMutexGuard guard(&m_ConnectMutex);
    const int32_t nWord = m_nRunStatus.load();
    if (StatusOf(nWord) != 1) return std::string();
    // The one session of the single talk that holds the run status.
    const TalkConnectInfo* pTalk = nullptr;
    for (const auto& entry : m_mapConnectInfo) {
        const TalkConnectInfo& info = *entry.second;
        // Compares the whole word, not just its status: a record of an earlier talk still waiting
        // for its stop result may share the table.
        if (info.m_nActivity != nWord) continue;
        // A second record of the same activity, or a device-to-device leg, means there is no
        // single camera to name.
        if (pTalk != nullptr || info.m_bDevToDev) return std::string();
        pTalk = &info;
    }
    return pTalk != nullptr ? pTalk->m_strCameraId : std::string();
}

// Reads the four settings under one lock and returns them by value, so the caller needs no lock to
// use them.
CVoxlane::MediaSettings CVoxlane::CurrentMedia() const {
    tesk::TeskStdGuard guard(&m_MediaMutex);
    return MediaSettings{m_DefaultMediaProtocol, m_DefaultAudioType, m_nBitsPerSam, m_nSamPerSec};
}

// Takes the record from the caller, else from the pool, else from the heap, and returns null only
// when memory runs out. pszCameraId must not be null, as it is assigned to a std::string.
tesk::TeskRefPtr<TalkConnectInfo> CVoxlane::MakeConnectInfo(int32_t nStreamType, int32_t nCallbackState,
                                                            const char* pszCameraId, intptr_t foo, intptr_t pUser,
                                                            int64_t nStartTime, const MediaSettings& media,
                                                            int32_t nActivity,
                                                            tesk::TeskRefPtr<TalkConnectInfo> pRecord) const {
    // A recycled record comes back as it was left: every field is set here.
    tesk::TeskRefPtr<TalkConnectInfo> pInfo(std::move(pRecord));
    if (!pInfo && m_pRecords) pInfo = m_pRecords->Take();
    try {
        if (!pInfo) pInfo = new TalkConnectInfo();
        // Inside the try because a long id may need to allocate, even for a recycled record.
        pInfo->m_strCameraId = pszCameraId;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    pInfo->m_bConfirmed = 0;
    pInfo->m_bDevToDev = 0;
    pInfo->m_bStopping = 0;
    pInfo->m_nStopTime = 0;
    // The record must have left the due index before it gets here: clearing the flag takes no
    // entry out of the set. m_DuePlace is not reset, as it counts only while the flag is set.
    pInfo->m_bDueIndexed = 0;
    pInfo->m_nDueFrom = 0;
    // Negative means no session yet; FileConnectInfo puts in the real id.
    pInfo->m_nSessionId = -1;
    pInfo->m_nStreamType = nStreamType;
    pInfo->m_nMediaProtocol = media.nProtocol;
    pInfo->m_nAudioType = media.nAudioType;
    pInfo->m_nCallbackState = nCallbackState;
    pInfo->m_nStartTime = nStartTime;
    pInfo->m_nFoo = foo;
    pInfo->m_nUser = pUser;
    pInfo->m_nActivity = nActivity;
    return pInfo;
}

// Enters an opened session in the table, the session index and the due index. True means it is
// filed and its activity still runs. False means the caller must treat the start as failed: either
// nothing was filed, or the record was filed as stopping and waits there for its stop result.
bool CVoxlane::FileConnectInfo(TalkConnectInfo* pInfo, int32_t nSessionId, int32_t nStopType) {
    pInfo->m_nSessionId = nSessionId;
    TeskMutexGuard guard(&m_ConnectMutex);
    const bool bActive = m_nRunStatus.load() == pInfo->m_nActivity;
    if (!bActive) {
        // Its activity ended while the platform opened the session (a broadcast stopped, the other
        // leg of a device-to-device talk failed): it is stopped again at once and ends like the
        // sessions stopped with it.
        if (m_plexaRealInterface->StopTalk(pInfo->m_strCameraId.c_str(), nStopType, nSessionId) < 0) {
            // The stop was refused, so no result will come for a record to wait for, and none is
            // filed.
            EndStart();
            return false;
        }
        MarkStopping(*pInfo);
    }
    try {
        // Room in the index comes first: if this throws, the table has not been touched.
        m_SessionIndex.ReserveOneMore();
        // Session ids mostly grow: a record then goes at the end without a search. Replacing a
        // record filed under the same session id releases the old one.
        if (m_mapConnectInfo.empty() || m_mapConnectInfo.rbegin()->first < nSessionId) {
            // With sessions 3 and 7 filed, 8 is appended here, while 5 or a repeated 7 takes the
            // other branch. The index stores the map iterator, which stays valid as other records
            // come and go.
            m_SessionIndex.Put(nSessionId, m_mapConnectInfo.emplace_hint(m_mapConnectInfo.end(), nSessionId, pInfo));
        } else {
            const auto filed = m_mapConnectInfo.try_emplace(nSessionId);
            if (filed.second) m_SessionIndex.Put(nSessionId, filed.first);
            tesk::TeskRefPtr<TalkConnectInfo>& pFiled = filed.first->second;
            // Due entries hold plain pointers, so the old record must leave that index before the
            // assignment below drops the table's reference to it.
            if (pFiled && pFiled.get() != pInfo) DueUnindex(*pFiled);
            pFiled = pInfo;
        }
    } catch (const std::bad_alloc&) {
        // MarkStopping above may have indexed the record already; its entry must not outlive it.
        DueUnindex(*pInfo);
        VOXLANE_LOG(VOXLANE_LOG_ERROR, "Orvo::CVoxlane::StartTalk", "StartTalk failed,reason: out of memory");
        // A session whose activity had ended was already stopped above, so only a live one is
        // stopped here.
        if (bActive) m_plexaRealInterface->StopTalk(pInfo->m_strCameraId.c_str(), nStopType, nSessionId);
        EndStart();
        return false;
    }
    DueIndex(*pInfo);
    // Results of the session that reached the worker before this record are replayed behind it.
    if (HasHeld(nSessionId)) PushMsg(pInfo);
    EndStart();
    return bActive;
}

void CVoxlane::OnTalkConnect(tesk::TeskMessage* pMsg) {
    AssertOnWorker();
    auto* pInfo = static_cast<TalkConnectInfo*>(pMsg);
    TeskMutexGuard guard(&m_ConnectMutex);
    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    ReplayHeld(pInfo->m_nSessionId);
}

void CVoxlane::DelConnectInfo(int32_t sessionId) {
    m_ConnectMutex.AssertHeld();
    auto it = FindRecord(sessionId);
    if (it != m_mapConnectInfo.end()) EraseRecord(it);
}

// Looks the id up in the session index instead of searching the map; end() stands for an id that
// is not filed.
CVoxlane::ConnectTable::iterator CVoxlane::FindRecord(int32_t nSessionId) {
    ConnectTable::iterator* pIt = m_SessionIndex.Find(nSessionId);
    return pIt != nullptr ? *pIt : m_mapConnectInfo.end();
}

TalkConnectInfo* CVoxlane::FindActiveRecord(const char* pszDevice) const {
    m_ConnectMutex.AssertHeld();
    for (const auto& entry : m_mapConnectInfo) {
        TalkConnectInfo& info = *entry.second;
        if (!info.m_bStopping && info.m_strCameraId == pszDevice) return &info;
    }
    return nullptr;
}

void CVoxlane::MarkStopping(TalkConnectInfo& info) {
    m_ConnectMutex.AssertHeld();
    info.m_bStopping = 1;
    info.m_nStopTime = Plexa::PlexaTime::GetTime();
    DueIndex(info);
}

}  // namespace Orvo
