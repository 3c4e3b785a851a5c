// Broadcast: the list of cameras, and one talk session per listed camera while it is on.
#include "engine/CVoxlane.h"
#include "engine/VoxlaneLog.h"

namespace Orvo {

int CVoxlane::AddBroadCastCam(const char* strCamId, int nTalkType) {
    if (strCamId == nullptr || strCamId[0] == '\0') return -1;
    if (m_nRunStatus.load() != 0) return -1;
    TeskMutexGuard guard(&m_BroadCastMutex);
    // Ids equal under TeskStr::strcmp (byte-wise) are listed once, with the first talk type.
    if (m_mapBroadCastIndex.count(strCamId) != 0) return 0;
    auto it = m_lstBroadCastCam.insert(m_lstBroadCastCam.end(), BroadCastCamInfo{strCamId, nTalkType, -1});
    m_mapBroadCastIndex.emplace(it->strCamId, it);
    return 0;
}

int CVoxlane::DelBroadCastCam(const char* strCamId) {
    if (strCamId == nullptr) return -1;
    if (m_nRunStatus.load() != 0) return -1;
    TeskMutexGuard guard(&m_BroadCastMutex);
    auto itIndex = m_mapBroadCastIndex.find(strCamId);
    if (itIndex != m_mapBroadCastIndex.end()) {
        m_lstBroadCastCam.erase(itIndex->second);
        m_mapBroadCastIndex.erase(itIndex);
    }
    return 0;
}

int CVoxlane::ClearBroadCastCam() {
    if (m_nRunStatus.load() != 0) return -1;
    TeskMutexGuard guard(&m_BroadCastMutex);
    ClearBroadCastList();
    return 0;
}

void CVoxlane::ClearBroadCastList() {
    m_mapBroadCastIndex.clear();
    m_lstBroadCastCam.clear();
}

int CVoxlane::StartBroadCast(intptr_t foo, intptr_t pUser, int callbackstate) {
    constexpr const char* kFn = "Orvo::CVoxlane::StartBroadCast";
    if (!ClaimRunStatus(2)) return -7002;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter StartBroadCast, callbackstate = %d", callbackstate);
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StartBroadCast failed,reason: m_plexaRealInterface = NULL ");
        ReleaseRunStatus(2);
        return -7001;
    }

    TeskMutexGuard guard(&m_BroadCastMutex);
    const MediaSettings media = CurrentMedia();
    for (BroadCastCamInfo& cam : m_lstBroadCastCam) {
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn,
                    "Enter StartBroadCast, StartTalk ,strCamId = %s,nTalkType = %d,m_DefaultAudioType = %d,"
                    "m_nBitsPerSam = %d,m_nSamPerSec = %d,m_DefaultMediaProtocol = %d",
                    cam.strCamId.c_str(), cam.nTalkType, media.nAudioType, media.nBitsPerSam, media.nSamPerSec,
                    media.nProtocol);
        const int32_t nSessionId =
            m_plexaRealInterface->StartTalk(cam.strCamId.c_str(), cam.nTalkType, media.nAudioType, media.nBitsPerSam,
                                            media.nSamPerSec, media.nProtocol, foo, pUser, 0, 0);
        if (nSessionId < 0) continue;  // refused at once: no record, nobody is told
        // No start time: a broadcast session is never timed out.
        PushConnectInfo(nSessionId, cam.nTalkType, callbackstate, cam.strCamId.c_str(), foo, pUser, 0, media);
        cam.nSessionId = nSessionId;
    }
    return 0;
}

int CVoxlane::StopBroadCast() {
    constexpr const char* kFn = "Orvo::CVoxlane::StopBroadCast";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter StopBroadCast");
    if (m_nRunStatus.load() != 2) return -7002;
    if (m_plexaRealInterface == nullptr) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "StopBroadCast failed,reason: m_plexaRealInterface = NULL ");
        return -7001;
    }

    std::vector<int32_t> vecRefused;
    {
        TeskMutexGuard guard(&m_BroadCastMutex);
        for (const BroadCastCamInfo& cam : m_lstBroadCastCam) {
            if (cam.nSessionId < 0) continue;
            if (m_plexaRealInterface->StopTalk(cam.strCamId.c_str(), cam.nTalkType, cam.nSessionId) < 0) {
                vecRefused.push_back(cam.nSessionId);
            }
        }
        ClearBroadCastList();
        VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Leave StopBroadCast");
        m_nRunStatus = 0;
    }
    // No stop result will come for a refused stop: its record goes now. Taken after the
    // broadcast lock is released, so a listener may call StopBroadCast while the worker holds
    // the connection lock without a lock-order cycle.
    if (!vecRefused.empty()) {
        TeskMutexGuard connectGuard(&m_ConnectMutex);
        for (int32_t nSessionId : vecRefused) DelConnectInfo(nSessionId);
    }
    return 0;
}

}  // namespace Orvo
