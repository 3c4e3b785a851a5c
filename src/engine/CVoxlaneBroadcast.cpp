// Broadcast: the list of cameras, and one talk session per listed camera while it is on.
#include <algorithm>
#include <string_view>
#include <utility>

#include "CVoxlane.h"
#include "VoxlaneLog.h"
#include "VoxlaneWarm.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

// The list changes only while no activity runs: decided under the broadcast lock, so an edit
// racing StartBroadCast either comes before its list is read or is refused.
int CVoxlane::AddBroadCastCam(const char* strCamId, int nTalkType) {
    if (strCamId == nullptr || strCamId[0] == '\0') return VOXLANE_E_REFUSED;
    TeskMutexGuard guard(&m_BroadCastMutex);
    if (StatusOf(m_nRunStatus.load()) != 0) return VOXLANE_E_REFUSED;
    // Ids equal under TeskStr::strcmp (byte-wise) are listed once, with the first talk type: the
    // camera goes last in the list at once, and the index drops it again when it settles, should
    // the id be listed before it (see SettleBroadCastList).
    const uint32_t nHash = m_BroadCastIndex.Hash(std::string_view(strCamId));
    // Room first: once the camera is in the list, its indexing cannot fail.
    m_BroadCastIndex.ReserveOneMore();
    const auto itCam = m_lstBroadCastCam.insert(m_lstBroadCastCam.end(), BroadCastCamInfo{strCamId, nTalkType, -1});
    m_BroadCastIndex.PutLater(nHash, itCam);
    return VOXLANE_OK;
}

void CVoxlane::SettleBroadCastList() {
    // Settle calls back here, with the broadcast lock held.
    m_BroadCastIndex.Settle(
        [this](BroadCastList::iterator itCam) TESK_NO_THREAD_SAFETY_ANALYSIS { m_lstBroadCastCam.erase(itCam); });
}

int CVoxlane::DelBroadCastCam(const char* strCamId) {
    if (strCamId == nullptr) return VOXLANE_E_REFUSED;
    TeskMutexGuard guard(&m_BroadCastMutex);
    if (StatusOf(m_nRunStatus.load()) != 0) return VOXLANE_E_REFUSED;
    SettleBroadCastList();
    const std::string_view strId(strCamId);
    BroadCastList::iterator itCam;
    if (m_BroadCastIndex.Erase(strId, m_BroadCastIndex.Hash(strId), &itCam)) m_lstBroadCastCam.erase(itCam);
    return VOXLANE_OK;
}

int CVoxlane::ClearBroadCastCam() {
    TeskMutexGuard guard(&m_BroadCastMutex);
    if (StatusOf(m_nRunStatus.load()) != 0) return VOXLANE_E_REFUSED;
    ClearBroadCastList();
    return VOXLANE_OK;
}

void CVoxlane::ClearBroadCastList() {
    if ((m_BroadCastIndex.Size() + m_BroadCastIndex.Pending()) * 16 < m_BroadCastIndex.Slots()) {
        // A short list in an index grown for a long one: its ids are taken out one by one rather
        // than the whole room cleared (those still pending were never filed).
        m_BroadCastIndex.DropPending();
        BroadCastList::iterator itCam;
        for (const BroadCastCamInfo& cam : m_lstBroadCastCam) {
            m_BroadCastIndex.Erase(cam.strCamId, m_BroadCastIndex.Hash(cam.strCamId), &itCam);
        }
    } else {
        m_BroadCastIndex.Clear();
    }
    m_lstBroadCastCam.clear();
}

void CVoxlane::NoteBroadCastSession(BroadCastList::iterator itCam, int32_t nActivity,
                                    int32_t nSessionId) {
    TeskMutexGuard guard(&m_BroadCastMutex);
    // The list stays as it was while its broadcast holds the run status: only StopBroadCast,
    // under this lock, clears it and releases the status.
    if (m_nRunStatus.load() == nActivity) itCam->nSessionId = nSessionId;
}

int CVoxlane::StartBroadCast(intptr_t foo, intptr_t pUser, int callbackstate) {
    constexpr const char* kFn = "Orvo::CVoxlane::StartBroadCast";
    const int32_t nActivity = ClaimRunStatus(2);
    if (nActivity < 0) return VOXLANE_E_STATE;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter StartBroadCast, callbackstate = %d", callbackstate);
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StartBroadCast failed,reason: m_plexaRealInterface = NULL ");
        ReleaseRunStatus(nActivity);
        return VOXLANE_E_MISSING;
    }

    // The list cannot change while the broadcast holds the status (only StopBroadCast clears it),
    // so a copy taken while it still holds it is the list the cameras are started from. The
    // requests are made without the broadcast lock: each record is filed under the connection
    // lock, which must not be taken under the broadcast lock.
    struct Cam {
        std::string strCamId;
        int32_t nTalkType;
        BroadCastList::iterator it;  // its element, valid while the broadcast holds the status
        tesk::TeskRefPtr<TalkConnectInfo> pRecord;  // its record, lent by the shelf (or none), until made
    };
    std::vector<Cam> vecCams;
    {
        TeskMutexGuard guard(&m_BroadCastMutex);
        // A StopBroadCast may have ended this broadcast since the claim, and the list may have
        // been edited for the next one since: a broadcast ended before it read its list starts
        // nothing (StopBroadCast releases, and list edits check, under this lock).
        if (m_nRunStatus.load() != nActivity) return VOXLANE_OK;
        SettleBroadCastList();
        vecCams.reserve(m_lstBroadCastCam.size());
        for (auto it = m_lstBroadCastCam.begin(); it != m_lstBroadCastCam.end(); ++it) {
            vecCams.push_back(Cam{it->strCamId, it->nTalkType, it, nullptr});
        }
        // The cameras' sessions are given out in list order: their records, in address order.
        size_t nLent = 0;
        m_RecordShelf.Lend(vecCams.size(), m_pRecords.get(),
                           [&](TalkConnectInfo* pRecord) { vecCams[nLent++].pRecord = pRecord; });
    }
    // Every camera's start result, and later its stop result, may come at once: their messages
    // are made ready now (the pools keep them), so that a broadcast of a size seen before makes
    // none while its results come in. A little room over, for messages on their way back (no more
    // than the list again: a broadcast of a few cameras asks for no more than the pools hold).
    const size_t nCams = vecCams.size();
    const uint32_t nReady = static_cast<uint32_t>(nCams + nCams / 8 + std::min<size_t>(nCams, 512));
    if (m_pStartResults) m_pStartResults->Reserve(nReady);
    if (m_pStopResults) m_pStopResults->Reserve(nReady);
    Reserve(2 * nReady);  // the queue's room for both
    const MediaSettings media = CurrentMedia();
    constexpr size_t kWarmAhead = 8;
    for (size_t nCam = 0; nCam < nCams; ++nCam) {
        const Cam& cam = vecCams[nCam];
        // The list element a camera's session is noted in was read long before: warmed a few
        // cameras ahead.
        if (nCam + kWarmAhead < nCams) WarmLines(&*vecCams[nCam + kWarmAhead].it);
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn,
                    "Enter StartBroadCast, StartTalk ,strCamId = %s,nTalkType = %d,m_DefaultAudioType = %d,"
                    "m_nBitsPerSam = %d,m_nSamPerSec = %d,m_DefaultMediaProtocol = %d",
                    cam.strCamId.c_str(), cam.nTalkType, media.nAudioType, media.nBitsPerSam, media.nSamPerSec,
                    media.nProtocol);
        // No start time: a broadcast session is never timed out.
        tesk::TeskRefPtr<TalkConnectInfo> pInfo =
            MakeConnectInfo(cam.nTalkType, callbackstate, cam.strCamId.c_str(), foo, pUser, 0, media, nActivity,
                            std::move(cam.pRecord));
        if (!pInfo) {
            VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StartBroadCast failed,reason: out of memory, strCamId = %s",
                        cam.strCamId.c_str());
            continue;  // this camera is left out
        }
        BeginStart();
        const int32_t nSessionId =
            m_plexaRealInterface->StartTalk(cam.strCamId.c_str(), cam.nTalkType, media.nAudioType, media.nBitsPerSam,
                                            media.nSamPerSec, media.nProtocol, foo, pUser, 0, 0);
        if (nSessionId < 0) {
            EndRefusedStart();
            continue;  // refused at once: no record, nobody is told
        }
        TeskMutexGuard connectGuard(&m_ConnectMutex);
        if (!FileConnectInfo(pInfo.get(), nSessionId, cam.nTalkType)) {
            if (m_nRunStatus.load() != nActivity) break;  // stopped meanwhile: the rest is not started
            continue;
        }
        NoteBroadCastSession(cam.it, nActivity, nSessionId);
    }
    return VOXLANE_OK;
}

int CVoxlane::StopBroadCast() {
    constexpr const char* kFn = "Orvo::CVoxlane::StopBroadCast";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter StopBroadCast");
    if (StatusOf(m_nRunStatus.load()) != 2) return VOXLANE_E_STATE;
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StopBroadCast failed,reason: m_plexaRealInterface = NULL ");
        return VOXLANE_E_MISSING;
    }

    // Decided under both locks: the broadcast seen here is the one stopped and released, and a
    // camera StartBroadCast is filing meanwhile is either in the list now or finds it ended.
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    TeskMutexGuard guard(&m_BroadCastMutex);
    const int32_t nActivity = m_nRunStatus.load();
    if (StatusOf(nActivity) != 2) return VOXLANE_E_STATE;
    // The cameras were started in list order, so their sessions mostly come in ascending order:
    // the records a few cameras on are warmed while this one is stopped.
    for (const BroadCastCamInfo& cam : m_lstBroadCastCam) {
        if (cam.nSessionId < 0) continue;
        const auto it = FindRecord(cam.nSessionId);
        WarmRecordsAfter(cam.nSessionId);
        const bool bFiled = it != m_mapConnectInfo.end() && it->second->m_nActivity == nActivity;
        if (m_plexaRealInterface->StopTalk(cam.strCamId.c_str(), cam.nTalkType, cam.nSessionId) < 0) {
            // No stop result will come for a refused stop: its record goes now.
            if (bFiled) EraseRecord(it);
        } else if (bFiled) {
            MarkStopping(*it->second);  // kept until its stop result
        }
    }
    ClearBroadCastList();
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave StopBroadCast");
    ReleaseRunStatus(nActivity);
    return VOXLANE_OK;
}

}  // namespace Orvo
