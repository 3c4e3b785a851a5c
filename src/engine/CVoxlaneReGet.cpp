// The re-get watchdog: a periodic timer posts a message to the worker, which stops and drops
// every talk session still unconfirmed 10000 platform clock units after its start, and ends
// every session whose accepted stop got no result within as long.
#include <new>

#include "engine/CVoxlane.h"
#include "engine/VoxlaneLog.h"
#include "plexa/PlexaTime.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

namespace {
constexpr int64_t kConfirmTimeout = 10000;
}

int CVoxlane::SetReGetStreamTime(int time) {
    constexpr const char* kFn = "Orvo::CVoxlane::SetReGetStreamTime";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter SetReGetStreamTime ,time = %d", time);
    if (time <= 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "SetReGetStreamTime failed,reason: time<= 0");
        return VOXLANE_E_STATE;
    }
    // Calls on several threads re-arm one after the other: the period set last is the one that runs.
    tesk::TeskStdGuard guard(&m_TimerMutex);
    m_nRegetStreamTime = time;
    const int32_t nTimer = m_nRegetStreamtimerID.load();
    if (nTimer >= 0) {
        // Re-arm: a destroyed timer's id is spent, so a new one is made.
        if (m_TimerMgr.DestroyTimer(static_cast<uint32_t>(nTimer)) == -1) {
            m_nRegetStreamtimerID = static_cast<int32_t>(m_TimerMgr.CreateTimer(this));
        }
        m_TimerMgr.StartTimer(static_cast<uint32_t>(m_nRegetStreamtimerID.load()), time);
    }
    return 0;
}

void CVoxlane::OnTimer(uint32_t nTimerId) {
    if (static_cast<int32_t>(nTimerId) != m_nRegetStreamtimerID.load()) return;
    // One pass pending is enough: it looks at the clock when it runs.
    if (!m_pReGetMsgs || m_bReGetPending.exchange(true)) return;
    TalkReGetMsg* pMsg = m_pReGetMsgs->Take();
    if (pMsg == nullptr || PushMsg(pMsg) != 0) m_bReGetPending = false;
}

void CVoxlane::OnReGetStream(tesk::TeskMessage* /*pMsg*/) {
    // A tick from now on pushes the next pass.
    m_bReGetPending = false;
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    const int64_t nNow = Plexa::PlexaTime::GetTime();
    DropStaleHeld(nNow);
    if (m_mapConnectInfo.empty()) return;

    std::vector<int32_t> vecEndedTalks;  // device-to-device talks that lost a leg
    // The walk goes by key: a listener may change the table while it is told. Every record of
    // every activity is looked at: a record of an ended activity times out like any other.
    for (auto it = m_mapConnectInfo.begin(); it != m_mapConnectInfo.end();) {
        const int32_t nKey = it->first;
        const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
        const TalkConnectInfo& info = *pInfo;
        const bool bStopUnanswered = info.m_bStopping && nNow - info.m_nStopTime >= kConfirmTimeout;
        const bool bStartUnanswered = !info.m_bStopping && info.m_nStartTime != 0 && info.m_bConfirmed != 1 &&
                                      nNow - info.m_nStartTime >= kConfirmTimeout;
        if (!bStopUnanswered && !bStartUnanswered) {
            ++it;
            continue;
        }
        m_mapConnectInfo.erase(it);
        ReleaseFor(info);
        if (info.m_bDevToDev) vecEndedTalks.push_back(info.m_nActivity);
        if (bStopUnanswered) {
            // The platform accepted the stop and never answered: the session ends here.
            TellListeners(info.m_nCallbackState, [&](IVoxlaneListener* pListener, int32_t nState) {
                pListener->OnTalkStopResult(VOXLANE_E_NO_ANSWER, info.m_strCameraId.c_str(), nState);
            });
        } else {
            if (m_plexaRealInterface != nullptr) {
                m_plexaRealInterface->StopTalk(info.m_strCameraId.c_str(), info.m_nStreamType, info.m_nSessionId);
            }
            TellListeners(info.m_nCallbackState, [&](IVoxlaneListener* pListener, int32_t) {
                pListener->OnTalkTimeout(info.m_nSessionId, info.m_strCameraId.c_str(), info.m_nCallbackState);
            });
        }
        if (m_bReleasing.load()) return;
        it = m_mapConnectInfo.upper_bound(nKey);
    }
    for (int32_t nActivity : vecEndedTalks) EndOtherLegs(nActivity);
}

}  // namespace Orvo
