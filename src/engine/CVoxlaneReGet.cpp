// The re-get watchdog: a periodic timer posts a message to the worker, which stops and drops
// every talk session still unconfirmed 10000 platform clock units after its start, and ends
// every session whose accepted stop got no result within as long. The pass finds them at the
// front of the due index (CVoxlaneDueIndex.cpp) and costs what is overdue, not what is filed.
#include <new>

#include "CVoxlane.h"
#include "VoxlaneLimits.h"
#include "VoxlaneLog.h"
#include "plexa/PlexaTime.h"
#include "voxlane/VoxlaneResult.h"

namespace Orvo {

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
    AssertOnWorker();
    // A tick from now on pushes the next pass.
    m_bReGetPending = false;
    const int64_t nNow = Plexa::PlexaTime::GetTime();
    // Nothing overdue, nothing held: no lock is taken, no application thread waits on the pass.
    const int64_t nEarliest = m_nEarliestDue.load();
    const bool bOverdue = nEarliest != INT64_MAX && nNow - nEarliest >= kConfirmTimeout;
    if (!bOverdue && !m_bAnyHeld.load()) return;
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    TeskMutexGuard listenerGuard(&m_ListenerMutex);
    DropStaleHeld(nNow);
    CollectOverdue(nNow);
    if (m_vecDueScratch.empty()) return;

    // The overdue records, in ascending session id; the room for them is kept for the next pass.
    std::vector<tesk::TeskRefPtr<TalkConnectInfo>> vecOverdue;
    vecOverdue.swap(m_vecDueScratch);
    std::vector<int32_t> vecEndedTalks;  // device-to-device talks that lost a leg
    // Every record of every activity times out alike: a record of an ended activity as well.
    for (const tesk::TeskRefPtr<TalkConnectInfo>& pInfo : vecOverdue) {
        // A listener told of an earlier one may have ended or changed this one meanwhile.
        auto it = FindRecord(pInfo->m_nSessionId);
        if (it == m_mapConnectInfo.end() || it->second != pInfo) continue;
        const TalkConnectInfo& info = *pInfo;
        const bool bStopUnanswered = info.m_bStopping && nNow - info.m_nStopTime >= kConfirmTimeout;
        const bool bStartUnanswered = !info.m_bStopping && info.m_nStartTime != 0 && info.m_bConfirmed != 1 &&
                                      nNow - info.m_nStartTime >= kConfirmTimeout;
        if (!bStopUnanswered && !bStartUnanswered) continue;
        EraseRecord(it);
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
        if (m_bReleasing.load()) break;
    }
    vecOverdue.clear();
    if (m_vecDueScratch.capacity() < vecOverdue.capacity()) vecOverdue.swap(m_vecDueScratch);
    if (m_bReleasing.load()) return;
    for (int32_t nActivity : vecEndedTalks) EndOtherLegs(nActivity);
}

}  // namespace Orvo
