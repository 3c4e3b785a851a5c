// The platform's start and stop results, talk exceptions and stream disconnects: they settle
// the connection table, the run status and the sound-talk results, and reach the listeners.
// Worker thread only.
#include "engine/CVoxlane.h"
#include "engine/VoxlaneLog.h"

namespace Orvo {

namespace {

template <class T>
const T* PlatformCopy(tesk::TeskMessage* pMsg) {
    auto* pInfo = dynamic_cast<TalkCallbackInfo*>(pMsg);
    return pInfo ? dynamic_cast<const T*>(pInfo->m_pCBMessage) : nullptr;
}

}  // namespace

void CVoxlane::MakeIdleOnce(bool& bDone) {
    // Once per event and before any listener is told: a listener may start the next talk, whose
    // claim must survive the rest of the event.
    if (!bDone) ReleaseRunStatus(1);
    bDone = true;
}

void CVoxlane::OnStartTalkResult(tesk::TeskMessage* pMsg) {
    const auto* pStart = PlatformCopy<Plexa::StartTalkMsg>(pMsg);
    if (pStart == nullptr) return;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnStartTalkResult",
                "Enter OnStartTalkResult,m_retVal =%d,m_cmd = %d,sessionId = %d", pStart->m_retVal, pStart->m_cmd,
                pStart->m_sequence);

    TeskMutexGuard connectGuard(&m_ConnectMutex);
    auto it = m_mapConnectInfo.find(pStart->m_sequence);
    if (it == m_mapConnectInfo.end()) return;
    const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
    if (pStart->m_retVal != 0) {
        m_mapConnectInfo.erase(it);
        ReleaseRunStatus(1);
        // Recorded once, whoever listens, before any listener can ask for it.
        m_mapSoundTalkResult[pInfo->m_nSessionId] = pStart->m_retVal;
    } else {
        pInfo->m_bConfirmed = 1;
    }

    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    for (const ListenerCall& call : MatchingListeners(pInfo->m_nCallbackState)) {
        call.first->OnTalkStartResult(pStart->m_retVal, pInfo->m_strCameraId.c_str(), pInfo->m_nSessionId,
                                      pStart->m_nAudioType, pStart->m_nBitsPerSam, pStart->m_nSamPerSec,
                                      pInfo->m_nCallbackState);
    }
}

void CVoxlane::OnStopTalkResult(tesk::TeskMessage* pMsg) {
    const auto* pStop = PlatformCopy<Plexa::StopTalkMsg>(pMsg);
    if (pStop == nullptr) return;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnStopTalkResult", "Enter OnStopTalkResult,m_retVal =%d,m_cmd = %d",
                pStop->m_retVal, pStop->m_cmd);
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnStopTalkResult",
                "Enter OnStopTalkResult,m_retVal =%d,m_cmd = %d,sessionId = %d", pStop->m_retVal, pStop->m_cmd,
                pStop->sessionId);

    // The connection lock is held throughout, as in every handler, so the worker always takes
    // the connection lock before the listener lock, also when a listener calls back in.
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    auto it = m_mapConnectInfo.find(pStop->sessionId);
    if (it == m_mapConnectInfo.end()) return;
    const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
    m_mapConnectInfo.erase(it);  // a refused stop ends the record as well
    // Idle before anyone is told, so a listener may start the next talk.
    ReleaseRunStatus(1);
    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    for (const ListenerCall& call : MatchingListeners(pInfo->m_nCallbackState)) {
        call.first->OnTalkStopResult(pStop->m_retVal, pInfo->m_strCameraId.c_str(), call.second);
    }
}

void CVoxlane::OnTalkException(tesk::TeskMessage* pMsg) {
    const auto* pException = PlatformCopy<Plexa::TalkExpctionMsg>(pMsg);
    if (pException == nullptr) return;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnTalkException", "Enter OnTalkException,m_retVal =%d,m_cmd = %d",
                pException->m_retVal, pException->m_cmd);

    TeskMutexGuard connectGuard(&m_ConnectMutex);
    bool bIdle = false;
    // The walk goes by key: a listener may change the table while it is told.
    for (auto it = m_mapConnectInfo.begin(); it != m_mapConnectInfo.end();) {
        const int32_t nKey = it->first;
        if (pException->m_nScope != 0 && nKey != pException->sessionId) {
            ++it;
            continue;
        }
        const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
        m_mapConnectInfo.erase(it);
        MakeIdleOnce(bIdle);
        {
            TeskMutexGuard listenerGuard(&m_ListenerMutex);
            for (const ListenerCall& call : MatchingListeners(pInfo->m_nCallbackState)) {
                call.first->OnTalkInterrupted(pException->m_retVal, pInfo->m_nSessionId, pInfo->m_strCameraId.c_str(),
                                              call.second);
            }
        }
        it = m_mapConnectInfo.upper_bound(nKey);
    }
}

void CVoxlane::OnRTSPCutNotify(tesk::TeskMessage* pMsg) {
    const auto* pCut = PlatformCopy<Plexa::SessionNotfiyMsg>(pMsg);
    if (pCut == nullptr) return;
    VOXLANE_LOG(VOXLANE_LOG_TRACE, "Orvo::CVoxlane::OnRTSPCutNotify", "Enter OnRTSPCutNotify,m_retVal =%d,m_cmd = %d",
                pCut->m_retVal, pCut->m_cmd);

    TeskMutexGuard connectGuard(&m_ConnectMutex);
    bool bIdle = false;
    for (auto it = m_mapConnectInfo.begin(); it != m_mapConnectInfo.end();) {
        const int32_t nKey = it->first;
        if (nKey != pCut->sessionId) {
            ++it;
            continue;
        }
        const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
        m_mapConnectInfo.erase(it);
        // One stop per session, before anyone is told.
        if (m_plexaRealInterface != nullptr) {
            m_plexaRealInterface->StopTalk(pInfo->m_strCameraId.c_str(), pInfo->m_nStreamType, pInfo->m_nSessionId);
        }
        MakeIdleOnce(bIdle);
        {
            TeskMutexGuard listenerGuard(&m_ListenerMutex);
            for (const ListenerCall& call : MatchingListeners(pInfo->m_nCallbackState)) {
                call.first->OnTalkInterrupted(pCut->m_retVal, pInfo->m_nSessionId, pInfo->m_strCameraId.c_str(),
                                              call.second);
            }
        }
        it = m_mapConnectInfo.upper_bound(nKey);
    }
}

}  // namespace Orvo
