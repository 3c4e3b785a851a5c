// The re-get watchdog: a periodic timer posts a message to the worker, which stops and drops
// every talk session still unconfirmed 10000 platform clock units after its start.
#include <new>

#include "engine/CVoxlane.h"
#include "engine/VoxlaneLog.h"
#include "plexa/PlexaTime.h"

namespace Orvo {

namespace {
constexpr int64_t kConfirmTimeout = 10000;
}

int CVoxlane::SetReGetStreamTime(int time) {
    constexpr const char* kFn = "Orvo::CVoxlane::SetReGetStreamTime";
    VOXLANE_LOG(VOXLANE_LOG_TRACE, kFn, "Enter SetReGetStreamTime ,time = %d", time);
    if (time <= 0) {
        VOXLANE_LOG(VOXLANE_LOG_ERROR, kFn, "SetReGetStreamTime failed,reason: time<= 0");
        return -7002;
    }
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
    tesk::TeskRefPtr<tesk::TeskMessage> pMsg(new (std::nothrow) tesk::TeskMessage(VOXLANE_MSG_REGET_STREAM));
    if (pMsg) PushMsg(pMsg.get());
}

void CVoxlane::OnReGetStream(tesk::TeskMessage* /*pMsg*/) {
    TeskMutexGuard connectGuard(&m_ConnectMutex);
    if (m_mapConnectInfo.empty() || m_nRunStatus.load() != 1) return;

    bool bIdle = false;
    // The walk goes by key: a listener may change the table while it is told.
    for (auto it = m_mapConnectInfo.begin(); it != m_mapConnectInfo.end();) {
        const int32_t nKey = it->first;
        const TalkConnectInfo& info = *it->second;
        const int64_t nNow = Plexa::PlexaTime::GetTime();
        if (info.m_nStartTime == 0 || info.m_bConfirmed == 1 || nNow - info.m_nStartTime < kConfirmTimeout) {
            ++it;
            continue;
        }
        const tesk::TeskRefPtr<TalkConnectInfo> pInfo = it->second;
        MakeIdleOnce(bIdle);
        if (m_plexaRealInterface != nullptr) {
            m_plexaRealInterface->StopTalk(pInfo->m_strCameraId.c_str(), pInfo->m_nStreamType, pInfo->m_nSessionId);
        }
        {
            TeskMutexGuard listenerGuard(&m_ListenerMutex);
            for (const ListenerCall& call : MatchingListeners(pInfo->m_nCallbackState)) {
                call.first->OnTalkTimeout(pInfo->m_nSessionId, pInfo->m_strCameraId.c_str(), pInfo->m_nCallbackState);
            }
        }
        auto itNow = m_mapConnectInfo.find(nKey);
        if (itNow != m_mapConnectInfo.end() && itNow->second == pInfo) m_mapConnectInfo.erase(itNow);
        it = m_mapConnectInfo.upper_bound(nKey);
    }
}

}  // namespace Orvo
